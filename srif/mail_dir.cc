// SPDX-License-Identifier: MIT
#include "srif/mail_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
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

// Names, creates and clears out report files in a mail directory that other users may write to.
// MakeReport takes the naming rules of a kind from FormOf, has CreateReportFile claim a free name
// through CreateExclusive, then fills and closes the file. RemoveOldReports goes the other way: it
// reads the directory, sorts the entries with ReportKindOf and deletes the old ones that pass its
// checks. The name makers and ReportKindOf must agree on the forms, or reports would stay behind
// for good.
constexpr std::size_t kNameRoom = 4095;  // a report's path, terminator included

std::string TextmailName(const std::string& mailDir, std::uint32_t serial) {
  char name[kNameRoom + 1];
  // "%04x" sets only a minimum width, so the mask is what holds the serial to four digits: 0x1abcd
  // gives resp"abcd".txt, while five digits would make a name ReportKindOf does not know.
  std::snprintf(name, kNameRoom, "%s/resp%04x.txt", mailDir.c_str(),
                static_cast<unsigned>(serial & 0xFFFF));
  return name;
}

std::string PacketName(const std::string& mailDir, std::uint32_t serial) {
  char name[kNameRoom + 1];
  std::snprintf(name, kNameRoom, "%s/%08x.pkt", mailDir.c_str(), static_cast<unsigned>(serial));
  return name;
}

// How a report of one kind is named and what its messages call it.
struct ReportForm {
  std::uint64_t serials;  // the whole space of its names
  std::string (*name)(const std::string& mailDir, std::uint32_t serial);
  const char* filepath;  // in "Couldn't create usable %s filepath!"
  const char* file;      // in "Couldn't open %s (%s)! (%s)" and "Couldn't create %s!"
};

const ReportForm& FormOf(ReportKind kind) {
  static const ReportForm kPacketForm = {std::uint64_t{1} << 32, PacketName, "netmail",
                                         "netmail packet"};
  static const ReportForm kTextmailForm = {0x10000, TextmailName, "textmail", "textmail"};
  return kind == ReportKind::kPacket ? kPacketForm : kTextmailForm;
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// An empty text passes, so ReportKindOf checks the full length of a name before it cuts the digits
// out.
bool IsLowerHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Whether the packet `name` (already known as a regular file of ours) holds
// our PID kludge in its head. Opened without following a link, and the
// opened file must be the one looked at.
bool IsOurPacket(int dirFd, const char* name, const struct stat& looked) {
  Descriptor file;
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the caller looked at
  // it.
  file.fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) return false;
  struct stat opened {};
  // Device and inode number together identify a file, so a file swapped in under the same name is
  // turned down here.
  if (fstat(file.fd, &opened) != 0 || opened.st_dev != looked.st_dev ||
      opened.st_ino != looked.st_ino) {
    return false;
  }
  std::string head(kPacketHeadScan, '\0');
  std::size_t got = 0;
  // A read may return less than asked for: the loop ends when the head is full, the file ends or
  // an error comes, and what was read by then is still searched.
  while (got < head.size()) {
    const ssize_t n = read(file.fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return head.find("\x01" + std::string(kPidKludgeStart)) != std::string::npos;
}

}  // namespace

// IsOurPacket looks for the same start with a 0x01 byte before it, so after a change to
// kPidKludgeStart packets already made are no longer removed.
std::string PidKludge() { return std::string(kPidKludgeStart) + kVersion; }

std::string MsgidSerialPath(const std::string& mailDir) { return mailDir + "/" + kMsgidSerialFile; }

std::string ReportName(ReportKind kind, const std::string& mailDir, std::uint32_t serial) {
  return FormOf(kind).name(mailDir, serial);
}

std::optional<ReportKind> ReportKindOf(std::string_view name) {
  if (name.size() == 12 && name.ends_with(".pkt") && IsLowerHex(name.substr(0, 8))) {
    return ReportKind::kPacket;
  }
  if (name.size() == 12 && name.starts_with("resp") && name.ends_with(".txt") &&
      IsLowerHex(name.substr(4, 4))) {
    return ReportKind::kTextmail;
  }
  return std::nullopt;
}

std::optional<std::string> MakeReport(ReportKind kind, const std::string& mailDir,
                                      const std::function<bool(std::FILE*)>& write) {
  const ReportForm& form = FormOf(kind);
  File file;
  std::string path;
  const CreateResult created = CreateReportFile(form.serials, form.name, mailDir, file, path);
  if (created == CreateResult::kTaken) {
    LogMessage(kLogError, "Couldn't create usable %s filepath!", form.filepath);
    return std::nullopt;
  }
  bool written = false;
  if (created == CreateResult::kFailed) {
    LogMessage(kLogError, "Couldn't open %s (%s)! (%s)", form.file, EscapeControls(path).c_str(),
               std::strerror(errno));
  } else {
    written = write(file.get()) && !std::ferror(file.get());
    // CloseFile stands first so that it runs even after a failed write; buffered data may reach
    // the disk only then, so a full disk can show up as late as this.
    written = CloseFile(file) && written;
    if (!written) unlink(path.c_str());
  }
  if (!written) {
    LogMessage(kLogError, "Couldn't create %s!", form.file);
    return std::nullopt;
  }
  return path;
}

CreateResult CreateExclusive(const std::string& path, File& file) {
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  // The two results steer CreateReportFile: a taken name leads to the next serial, while any other
  // error ends the search, since a missing directory would fail for all 2^32 packet names alike.
  if (descriptor < 0) return errno == EEXIST ? CreateResult::kTaken : CreateResult::kFailed;
  file.reset(fdopen(descriptor, "w"));
  if (!file) {
    // close and unlink may change errno, which MakeReport logs as the reason.
    const int reason = errno;
    close(descriptor);
    unlink(path.c_str());
    errno = reason;
    return CreateResult::kFailed;
  }
  return CreateResult::kCreated;
}

CreateResult CreateReportFile(std::uint64_t serials,
                              std::string (*name)(const std::string& mailDir, std::uint32_t serial),
                              const std::string& mailDir, File& file, std::string& path) {
  std::uint64_t start = 0;
  // The start only spreads the answers apart, as O_EXCL decides who gets a name. Time and process
  // number therefore do when random bytes are not ready at once.
  if (getrandom(&start, sizeof start, GRND_NONBLOCK) != sizeof start) {
    start = static_cast<std::uint64_t>(std::time(nullptr)) ^
            (static_cast<std::uint64_t>(getpid()) << 20);
  }
  CreateResult created = CreateResult::kTaken;
  for (std::uint64_t tried = 0; tried < serials && created == CreateResult::kTaken; ++tried) {
    // The remainder wraps the search: with 65536 serials and a start of 65534, the names tried end
    // in fffe, ffff, 0000 and so on. Both report spaces are powers of two, so an overflow of the
    // 64-bit sum does not break the sequence.
    path = name(mailDir, static_cast<std::uint32_t>((start + tried) % serials));
    created = CreateExclusive(path, file);
  }
  return created;
}

// The sticky bit makes no difference: mode 1777 gives true, 0755 false. A directory that cannot be
// examined also gives false.
bool OthersCanWrite(const std::string& mailDir) {
  struct stat status {};
  return stat(mailDir.c_str(), &status) == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool RemoveOldReports(const ResponderConfig& config) {
  if (config.mailKeep <= 0 || !config.mailDir) return true;
  const std::string& mailDir = *config.mailDir;
  Directory dir(opendir(mailDir.c_str()));
  if (!dir) {
    // Saved at once, because EscapeControls may change errno before the message is put together.
    const int error = errno;
    LogMessage(kLogError, "Couldn't read mail directory (%s)! (%s)",
               EscapeControls(mailDir).c_str(), std::strerror(error));
    return false;
  }
  const int dirFd = dirfd(dir.get());
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // The cast comes before the multiplication because 24856 days are already 2147558400 seconds,
  // more than a 32-bit int holds.
  const std::int64_t before = now - static_cast<std::int64_t>(config.mailKeep) * kSecondsPerDay;
  const uid_t self = geteuid();
  bool ok = true;
  while (const dirent* entry = readdir(dir.get())) {
    const std::optional<ReportKind> kind = ReportKindOf(entry->d_name);
    if (!kind) continue;
    struct stat status {};
    // An entry may vanish between readdir and this call, for instance when the mailer deletes it,
    // so a failure here is no error.
    if (fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode) || status.st_uid != self) continue;
    // A report whose age is exactly mailKeep days stays; only a strictly older one goes on.
    if (static_cast<std::int64_t>(status.st_mtime) >= before) continue;
    // The costly check comes last, so only old packets of our own are opened. A textmail is judged
    // by name, type, owner and age alone.
    if (kind == ReportKind::kPacket && !IsOurPacket(dirFd, entry->d_name, status)) continue;
    const std::string path = mailDir + "/" + entry->d_name;
    if (unlinkat(dirFd, entry->d_name, 0) != 0) {
      const int error = errno;
      LogMessage(kLogError, "Couldn't remove old report (%s)! (%s)", EscapeControls(path).c_str(),
                 std::strerror(error));
      // One failure makes the result false, but the remaining reports still get their turn.
      ok = false;
      continue;
    }
    LogMessage(kLogNote, "Removed old report (%s).", EscapeControls(path).c_str());
  }
  return ok;
}
