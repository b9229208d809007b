// SPDX-License-Identifier: MIT
#include "common/lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"

// Takes and releases whole-file advisory locks without waiting. The lockf locks belong to the
// process, so a second LockFile by the holder succeeds too.
bool LockFile(std::FILE* file, const char* name) {
  if (file == nullptr) return false;
  if (lockf(fileno(file), F_TLOCK, 0) == 0) return true;
  const int error = errno;
  if (name != nullptr)
    LogMessage(kLogError, "Couldn't lock file (%s)! (%s)", name, std::strerror(error));
  return false;
}

void UnlockFile(std::FILE* file) {
  if (file == nullptr) return;
  // Releases from the descriptor's current position onward; bytes locked before it stay locked.
  if (lockf(fileno(file), F_ULOCK, 0) != 0) {
    const int error = errno;
    LogMessage(kLogError, "File unlock error! (%s)", std::strerror(error));
  }
}

bool LockForRewrite(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }
