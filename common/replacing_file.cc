// SPDX-License-Identifier: MIT
#include "common/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Keeps its progress in three members that the destructor relies on. An empty temporary_ means
// mkstemp created nothing, and committed_ means the rename succeeded; otherwise the temporary is
// unlinked. Commit closes the stream whatever the outcome, so a second call returns false.
ReplacingFile::ReplacingFile(std::string target)
    : target_(std::move(target)), temporary_(target_ + ".XXXXXX") {
  const int fd = mkstemp(temporary_.data());
  if (fd < 0) {
    reason_ = std::strerror(errno);
    temporary_.clear();
    return;
  }
  // The umask can only be read by setting it, hence the second call.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) == 0) stream_.reset(fdopen(fd, "w"));
  if (!stream_) {
    reason_ = std::strerror(errno);
    close(fd);
  }
}

ReplacingFile::~ReplacingFile() {
  stream_.reset();
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

int ReplacingFile::fd() const { return stream_ ? fileno(stream_.get()) : -1; }

bool ReplacingFile::Commit() {
  if (!stream_) return false;
  // The flush comes first because fsync sees only what has left the stdio buffer.
  bool written = std::fflush(stream_.get()) == 0 && !std::ferror(stream_.get()) &&
                 fsync(fileno(stream_.get())) == 0;
  if (!written) reason_ = std::strerror(errno);
  if (!CloseFile(stream_) && written) {
    reason_ = std::strerror(errno);
    written = false;
  }
  if (written && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    reason_ = std::strerror(errno);
    written = false;
  }
  committed_ = written;
  return written;
}
