// SPDX-License-Identifier: MIT
#include "srif/msgid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/values.h"
#include "srif/mail_dir.h"

namespace {

// Gives out rising MSGID serials, with one small file in the mail directory as the memory that
// processes share. NextMsgidSerial opens and checks the file, locks it, gets the last serial from
// ReadSerial and stores the new one before returning it. A failed step goes through Failed, which
// logs the reason and falls back on RandomSerial.
constexpr std::size_t kSerialText = 9;  // eight hex digits and a line feed

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);  // the lock goes with it
  }
};

std::uint32_t RandomSerial(std::time_t now) {
  std::uint32_t serial = 0;
  if (getrandom(&serial, sizeof serial, GRND_NONBLOCK) != sizeof serial) {
    serial = static_cast<std::uint32_t>(now) ^ (static_cast<std::uint32_t>(getpid()) << 16);
  }
  return serial;
}

std::uint32_t Failed(const std::string& path, const char* reason, std::time_t now) {
  LogMessage(kLogError, "Couldn't keep the MSGID serial (%s)! (%s)", EscapeControls(path).c_str(),
             reason);
  return RandomSerial(now);
}

// Reads the last serial; false when the file holds none (a new file).
bool ReadSerial(int fd, std::uint32_t& serial) {
  char text[kSerialText + 1] = {};
  const ssize_t got = pread(fd, text, kSerialText, 0);
  if (got < 8) return false;
  text[8] = '\0';
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 16);
  // All eight characters must be used up as a number; "garbage\n" stops strtoul at its first
  // letter and counts as no serial.
  if (end != text + 8) return false;
  serial = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

std::uint32_t NextMsgidSerial(const std::string& mailDir, std::time_t now) {
  const std::string path = MsgidSerialPath(mailDir);
  Descriptor file;
  file.fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (file.fd < 0) return Failed(path, std::strerror(errno), now);
  struct stat status {};
  if (fstat(file.fd, &status) != 0) return Failed(path, std::strerror(errno), now);
  if (!S_ISREG(status.st_mode)) return Failed(path, "not a regular file", now);
  // In a shared MailDir another user may have made it: its serials are not ours.
  if (status.st_uid != geteuid()) return Failed(path, "owned by another user", now);
  if (status.st_nlink != 1) return Failed(path, "more than one name", now);
  // The lock must come before the read and last past the write, or two processes could read the
  // same last serial and both give out the next one.
  if (lockf(file.fd, F_LOCK, 0) != 0) return Failed(path, std::strerror(errno), now);
  const std::uint32_t clock = static_cast<std::uint32_t>(now);
  std::uint32_t serial = clock;
  std::uint32_t last = 0;
  // With a last serial of 1800000001 and a clock of 1800000000 the result is 1800000002; once the
  // clock is past that, the clock wins.
  if (ReadSerial(file.fd, last) && last + 1 > clock) serial = last + 1;
  char text[kSerialText + 1];
  std::snprintf(text, sizeof text, "%08x\n", static_cast<unsigned>(serial));
  // The write replaces the first nine bytes in place, and ftruncate then cuts off what a longer
  // old content leaves behind.
  if (pwrite(file.fd, text, kSerialText, 0) != static_cast<ssize_t>(kSerialText) ||
      ftruncate(file.fd, kSerialText) != 0) {
    return Failed(path, std::strerror(errno), now);
  }
  return serial;
}
