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

// Bytes of lines gathered before they are written: one write for a few
// hundred lines.
constexpr std::size_t kResponseBlock = 64 * 1024;

// The response list, written in blocks of whole lines straight to its
// descriptor. After a failed write the file holds the whole lines written
// before the failure and nothing of the line it cut.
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

  bool WriteLine(char mark, std::string_view path) {
    pending_ += mark;
    pending_ += path;
    pending_ += '\n';
    return pending_.size() < kResponseBlock || Flush();
  }

  bool Close() {
    const bool flushed = Flush();
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) == 0) return flushed;
    if (error_ == 0) error_ = errno;
    return false;
  }

  // The system's reason of the first failed write or close.
  int Error() const { return error_; }

 private:
  // Writes the lines gathered; false, with the file cut back to whole lines,
  // when not all of them could be written.
  bool Flush() {
    if (error_ != 0) return false;
    std::size_t done = 0;
    while (done < pending_.size()) {
      const ssize_t wrote = write(fd_, pending_.data() + done, pending_.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        error_ = wrote < 0 ? errno : ENOSPC;
        // The mailer sends every path the list names: a line cut by a full
        // disk would name another file (or, on an "=" line, have one
        // deleted). Only the whole lines before it stay.
        std::size_t kept = 0;
        if (done > 0) {
          const std::size_t end = pending_.rfind('\n', done - 1);
          if (end != std::string::npos) kept = end + 1;
        }
        // Nothing more to do if even that fails.
        const int truncated = ftruncate(fd_, whole_ + static_cast<off_t>(kept));
        static_cast<void>(truncated);
        return false;
      }
      done += static_cast<std::size_t>(wrote);
    }
    whole_ += static_cast<off_t>(pending_.size());
    pending_.clear();
    return true;
  }

  int fd_;
  int error_ = 0;
  off_t whole_ = 0;      // bytes of the lines written whole
  std::string pending_;  // whole lines not written yet
};

}  // namespace

bool WriteResponseList(const ResponderState& state) {
  if (!state.session.responseListPath) return false;
  const std::string& path = *state.session.responseListPath;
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
