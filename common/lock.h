// SPDX-License-Identifier: MIT
// Advisory, non-blocking lockf locks: the single-instance guard of the indexer
// and the list generator, and the locks on the files they write.
#pragma once

#include <cstdio>

// Locks from the stream's position to any length (F_TLOCK). Refused or failed:
// logs "Couldn't lock file (%s)!" when `name` is given; false.
[[nodiscard]] bool LockFile(std::FILE* file, const char* name);

// Releases the lock (F_ULOCK); logs "File unlock error!" when that fails.
void UnlockFile(std::FILE* file);

// An exclusive flock on a file opened for reading only, taken without
// waiting: the lock of a file that is replaced by a rename rather than
// written (files.bbs). False, errno set, when another process holds it.
[[nodiscard]] bool LockForRewrite(int fd);

// Holds a granted lock for a scope.
class LockGuard {
 public:
  explicit LockGuard(std::FILE* file) : file_(file) {}
  ~LockGuard() { UnlockFile(file_); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  std::FILE* file_;
};
