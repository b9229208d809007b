// SPDX-License-Identifier: MIT
#include "srif/response_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/log.h"
#include "common/values.h"

namespace {

// The response list, written line by line straight to its descriptor, so
// that the bytes on disk are known at every moment.
class ResponseFile {
 public:
  explicit ResponseFile(const std::string& path)
      : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}
  ~ResponseFile() {
    if (fd_ >= 0) close(fd_);
  }
  ResponseFile(const ResponseFile&) = delete;
  ResponseFile& operator=(const ResponseFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  bool WriteLine(char mark, const std::string& path) {
    std::string line;
    line.reserve(path.size() + 2);
    line += mark;
    line += path;
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t wrote = write(fd_, line.data() + done, line.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        error_ = wrote < 0 ? errno : ENOSPC;
        // The mailer sends every path the list names: a line cut by a full
        // disk would name another file (or, on an "=" line, have one
        // deleted). Only the whole lines before it stay.
        const int truncated = ftruncate(fd_, whole_);  // nothing more to do if even that fails
        static_cast<void>(truncated);
        return false;
      }
      done += static_cast<std::size_t>(wrote);
    }
    whole_ += static_cast<off_t>(line.size());
    return true;
  }

  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) == 0) return true;
    if (error_ == 0) error_ = errno;
    return false;
  }

  // The system's reason of the first failed write or close.
  int Error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  off_t whole_ = 0;  // bytes of the lines written whole
};

}  // namespace

bool WriteResponseList(const ResponderState& state) {
  if (!state.responseListPath) return false;
  const std::string& path = *state.responseListPath;
  ResponseFile file(path);
  if (!file.IsOpen()) {
    LogMessage(kLogError, "Couldn't open response file (%s)! (%s)", EscapeControls(path).c_str(),
               std::strerror(errno));
    LogMessage(kLogError, "Couldn't create response file!");
    return false;
  }
  bool written = true;
  for (const RequestEntry& request : state.requests) {
    for (const FoundFile& found : request.found) {
      if (written && (found.flags & kFoundSend)) written = file.WriteLine('+', found.path);
    }
  }
  if (written && !state.netmailPath.empty()) written = file.WriteLine('=', state.netmailPath);
  if (written && !state.textmailPath.empty()) written = file.WriteLine('=', state.textmailPath);
  if (!file.Close()) written = false;
  if (!written) {
    LogMessage(kLogError, "Write error for response file (%s)! (%s)", EscapeControls(path).c_str(),
               std::strerror(file.Error()));
    LogMessage(kLogError, "Couldn't create response file!");
  }
  return written;
}
