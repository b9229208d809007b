// SPDX-License-Identifier: MIT
// A file that replaces another only once it is written whole: it is written
// under a temporary name beside the target, synced, closed and renamed over
// it. Until Commit succeeds the target is untouched, and a file that is not
// committed leaves no temporary behind.
#pragma once

#include <cstdio>
#include <string>

#include "common/file.h"

class ReplacingFile {
 public:
  // Creates the temporary "target.XXXXXX", with the permission bits a new
  // file gets under the umask. On failure ok() is false and reason() says why.
  explicit ReplacingFile(std::string target);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool ok() const { return stream_ != nullptr; }
  std::FILE* stream() const { return stream_.get(); }
  int fd() const;
  const std::string& target() const { return target_; }
  // Why the last step failed: strerror of its errno.
  const std::string& reason() const { return reason_; }

  // Flushes, syncs and closes the temporary and renames it over the target.
  [[nodiscard]] bool Commit();

 private:
  std::string target_;
  std::string temporary_;
  std::string reason_;
  File stream_;
  bool committed_ = false;
};
