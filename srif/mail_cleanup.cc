// SPDX-License-Identifier: MIT
#include "srif/mail_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "common/file.h"
#include "common/log.h"
#include "common/values.h"

namespace {

// The closing blank ends the word, so a longer one that begins the same way does not match.
constexpr std::string_view kPidKludge = "\x01PID: tulix ";

// Closes the file on every return of IsOurPacket. It must not be copied, or both copies would
// close the same descriptor.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

bool IsLowerHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A packet must also show the PID kludge before it is removed; a textmail goes by name, type,
// owner and age.
enum class ReportKind { kNone, kPacket, kTextmail };

// The kind of report a name is, when it has a form the responder makes.
ReportKind KindOf(std::string_view name) {
  // The fixed size leaves room for nothing else: "0012ab9f.pkt" fits, "0012AB9F.pkt" does not.
  if (name.size() == 12 && name.ends_with(".pkt") && IsLowerHex(name.substr(0, 8))) {
    return ReportKind::kPacket;
  }
  if (name.size() == 12 && name.starts_with("resp") && name.ends_with(".txt") &&
      IsLowerHex(name.substr(4, 4))) {
    return ReportKind::kTextmail;
  }
  return ReportKind::kNone;
}

// Whether the packet `name` (already known as a regular file of ours) holds
// our PID kludge in its head. Opened without following a link, and the
// opened file must be the one looked at.
bool IsOurPacket(int dirFd, const char* name, const struct stat& looked) {
  Descriptor file;
  // O_NONBLOCK keeps the open from waiting if a FIFO has taken the name since it was looked at.
  file.fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) return false;
  struct stat opened {};
  if (fstat(file.fd, &opened) != 0 || opened.st_dev != looked.st_dev ||
      opened.st_ino != looked.st_ino) {
    return false;
  }
  std::string head(kPacketHeadScan, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    // One read may return less than asked, so it repeats until the head is full. End of file or an
    // error ends it, and what was read is still searched.
    const ssize_t n = read(file.fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return head.find(kPidKludge) != std::string::npos;
}

}  // namespace

bool RemoveOldReports(const ResponderState& state) {
  // Having nothing to clean counts as success.
  if (state.mailKeep <= 0 || !state.mailDir) return true;
  const std::string& mailDir = *state.mailDir;
  Directory dir(opendir(mailDir.c_str()));
  if (!dir) {
    // Saved first, as the calls that build the message may change errno.
    const int error = errno;
    LogMessage(kLogError, "Couldn't read mail directory (%s)! (%s)",
               EscapeControls(mailDir).c_str(), std::strerror(error));
    return false;
  }
  const int dirFd = dirfd(dir.get());
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // Widened before multiplying, so a large mailKeep does not overflow an int. A file dated exactly
  // at this moment is kept.
  const std::int64_t before = now - static_cast<std::int64_t>(state.mailKeep) * kSecondsPerDay;
  const uid_t self = geteuid();
  bool ok = true;
  while (const dirent* entry = readdir(dir.get())) {
    const ReportKind kind = KindOf(entry->d_name);
    if (kind == ReportKind::kNone) continue;
    struct stat status {};
    // A file that cannot be looked at, perhaps already gone, is passed over without making the
    // result false. A link is examined itself and then fails the regular file test.
    if (fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode) || status.st_uid != self) continue;
    if (static_cast<std::int64_t>(status.st_mtime) >= before) continue;
    // Tested last because it opens and reads the file.
    if (kind == ReportKind::kPacket && !IsOurPacket(dirFd, entry->d_name, status)) continue;
    const std::string path = mailDir + "/" + entry->d_name;
    // Removed relative to the directory being read; `path` serves only the log.
    if (unlinkat(dirFd, entry->d_name, 0) != 0) {
      const int error = errno;
      LogMessage(kLogError, "Couldn't remove old report (%s)! (%s)", EscapeControls(path).c_str(),
                 std::strerror(error));
      // One failure does not stop the rest, but the caller learns of it.
      ok = false;
      continue;
    }
    LogMessage(kLogNote, "Removed old report (%s).", EscapeControls(path).c_str());
  }
  return ok;
}
