// SPDX-License-Identifier: MIT
#include "common/check.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/log.h"
#include "common/values.h"

namespace {

// Tells the sysop whether the paths a configuration names would serve a run, by asking the system
// about them without opening them. The path helpers take stat first, then the file type, then the
// access rights, and stop at the first fault, so one line names the most basic cause. Findings end
// in PrintFinding, which counts them by kind in the caller's RunHead and prints them. FinishCheck
// turns those counts into the exit status, so it has to run last and on the same RunHead.
enum class Kind { kOk, kFailed, kWarning };

void PrintFinding(RunHead& head, Kind kind, const char* format, std::va_list arguments) {
  char text[kLogLineSize];
  // A longer text is cut to kLogLineSize - 1 characters; vsnprintf still ends it with a null.
  std::vsnprintf(text, sizeof text, format, arguments);
  const char* label = "ok";
  switch (kind) {
    case Kind::kOk:
      ++head.checksPassed;
      break;
    case Kind::kFailed:
      ++head.checksFailed;
      label = "FAILED";
      break;
    case Kind::kWarning:
      ++head.checksWarned;
      label = "warning";
      break;
  }
  // The finished text goes through %s, so a percent sign in a path is not taken for a conversion.
  std::printf("%s: %s\n", label, text);
  std::fflush(stdout);
}

// Declared apart from its body because GCC takes no attribute after the head of a definition.
// Counting from 1, the format is argument 3 and its values start at 4.
void Finding(RunHead& head, Kind kind, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void Finding(RunHead& head, Kind kind, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  PrintFinding(head, kind, format, arguments);
  va_end(arguments);
}

// access(2) for the effective user, as the program itself would be checked.
bool Accessible(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// The directory a file path lies in, as the system resolves it.
std::string ParentDirectory(const std::string& path) {
  // "x.log" gives ".", "/x.log" gives "/" and "/a/x.log" gives "/a". Without the case for slash 0,
  // "/x.log" would give an empty name.
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Callers pass errno as `error`, so it is read before EscapeControls or the printing can change
// it. The result is false in every case, which lets a check report and return in one statement.
bool Fail(RunHead& head, const char* what, const std::string& path, const char* text, int error) {
  Finding(head, Kind::kFailed, "%s (%s) %s! (%s)", what, EscapeControls(path).c_str(), text,
          std::strerror(error));
  return false;
}

bool FailPlain(RunHead& head, const char* what, const std::string& path, const char* text) {
  Finding(head, Kind::kFailed, "%s (%s) %s!", what, EscapeControls(path).c_str(), text);
  return false;
}

bool Pass(RunHead& head, const char* what, const std::string& path, const char* text) {
  Finding(head, Kind::kOk, "%s (%s) %s.", what, EscapeControls(path).c_str(), text);
  return true;
}

// A directory into which a file can be created (or renamed).
bool CreatableIn(RunHead& head, const std::string& directory, const char* what,
                 const std::string& path, const char* passText) {
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) {
    // Saved first, since the calls that build the arguments below may change errno.
    const int error = errno;
    Finding(head, Kind::kFailed, "%s (%s) can't be created: no directory (%s)! (%s)", what,
            EscapeControls(path).c_str(), EscapeControls(directory).c_str(), std::strerror(error));
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    Finding(head, Kind::kFailed, "%s (%s) can't be created: not a directory (%s)!", what,
            EscapeControls(path).c_str(), EscapeControls(directory).c_str());
    return false;
  }
  // Adding or renaming an entry needs both write and search permission on the directory; the mode
  // of the file itself plays no part.
  if (!Accessible(directory, W_OK | X_OK)) {
    const int error = errno;
    Finding(head, Kind::kFailed, "%s (%s) can't be created in directory (%s)! (%s)", what,
            EscapeControls(path).c_str(), EscapeControls(directory).c_str(), std::strerror(error));
    return false;
  }
  return Pass(head, what, path, passText);
}

std::string UserName(uid_t uid) {
  // getpwuid returns static storage that a later call may overwrite, so the name is copied out at
  // once: CheckWritablePath asks for two users in one statement.
  if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
  return std::to_string(uid);
}

// Compares whole path components, so "/home" and "/home/x" match while "/home2/x" doesn't. A
// relative path gives false.
bool UnderHome(const std::filesystem::path& path) {
  auto part = path.begin();
  if (part == path.end() || *part != "/") return false;
  ++part;
  return part != path.end() && *part == "home";
}

}  // namespace

void CheckFinding(RunHead& head, bool ok, const char* format, ...) {
  if (format == nullptr) return;
  std::va_list arguments;
  va_start(arguments, format);
  PrintFinding(head, ok ? Kind::kOk : Kind::kFailed, format, arguments);
  va_end(arguments);
}

void CheckWarning(RunHead& head, const char* format, ...) {
  if (format == nullptr) return;
  std::va_list arguments;
  va_start(arguments, format);
  PrintFinding(head, Kind::kWarning, format, arguments);
  va_end(arguments);
}

bool CheckReadableDirectory(RunHead& head, const std::string& path, const char* what) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return Fail(head, what, path, "can't be found", errno);
  if (!S_ISDIR(status.st_mode)) return FailPlain(head, what, path, "is not a directory");
  if (!Accessible(path, R_OK | X_OK)) return Fail(head, what, path, "can't be read", errno);
  return Pass(head, what, path, "can be read");
}

bool CheckReadableFile(RunHead& head, const std::string& path, const char* what) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return Fail(head, what, path, "can't be found", errno);
  if (S_ISDIR(status.st_mode)) return FailPlain(head, what, path, "is a directory");
  if (!S_ISREG(status.st_mode)) return FailPlain(head, what, path, "is not a regular file");
  if (!Accessible(path, R_OK)) return Fail(head, what, path, "can't be read", errno);
  return Pass(head, what, path, "can be read");
}

bool CheckWritablePath(RunHead& head, const std::string& path, const char* what, WriteWay way) {
  if (path.empty()) return FailPlain(head, what, path, "is empty");
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    const int error = errno;
    // Only a missing name leads on to the parent directory. For "file.txt/x.log", with file.txt a
    // regular file, stat gives ENOTDIR, which is reported as it is.
    if (error != ENOENT) return Fail(head, what, path, "can't be looked at", error);
    return CreatableIn(head, ParentDirectory(path), what, path, "can be created");
  }
  if (S_ISDIR(status.st_mode)) return FailPlain(head, what, path, "is a directory");
  // Character devices pass on to the access test below, so /dev/null can serve as a log file.
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    return FailPlain(head, what, path, "is not a regular file");
  }
  if (way == WriteWay::kReplace && S_ISREG(status.st_mode)) {
    // Replaced, the file would belong to this run's user: a file of another
    // user (one that root wrote, say) is a fault for the runs of its owner.
    const std::string directory = ParentDirectory(path);
    // When the directory can't be written, the owner is passed over and CreatableIn reports the
    // directory instead. Example: user 0 replacing a file of user 1000 in a writable directory
    // fails here.
    if (const uid_t user = geteuid();
        status.st_uid != user && Accessible(directory, W_OK | X_OK)) {
      Finding(head, Kind::kFailed, "%s (%s) belongs to %s, not to %s, the user this run is!", what,
              path.c_str(), UserName(status.st_uid).c_str(), UserName(user).c_str());
      return false;
    }
    return CreatableIn(head, directory, what, path, "can be replaced");
  }
  if (!Accessible(path, W_OK)) return Fail(head, what, path, "can't be written", errno);
  return Pass(head, what, path, "can be written");
}

bool CheckWritableDirectory(RunHead& head, const std::string& path, const char* what) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return Fail(head, what, path, "can't be found", errno);
  if (!S_ISDIR(status.st_mode)) return FailPlain(head, what, path, "is not a directory");
  if (!Accessible(path, W_OK | X_OK)) return Fail(head, what, path, "can't be written", errno);
  return Pass(head, what, path, "can be written");
}

bool WarnIfUnderHome(RunHead& head, const std::string& path, const char* what) {
  if (path.empty()) return false;
  std::filesystem::path absolute(path);
  // Relative paths count from head.workDir, not from the current directory of the check.
  if (absolute.is_relative()) absolute = std::filesystem::path(head.workDir) / absolute;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  // Two views are tried: the text with ".." folded, and the place the symbolic links lead to. If
  // resolving fails, the text alone decides.
  if (!UnderHome(absolute.lexically_normal()) && (error || !UnderHome(resolved))) return false;
  CheckWarning(head,
               "%s (%s) lies under /home, which the mailer's service can't see (ProtectHome=yes).",
               what, EscapeControls(path).c_str());
  return true;
}

int FinishCheck(RunHead& head, bool configRead) {
  std::printf("Check: %d ok, %d failed, %d warnings.\n", head.checksPassed, head.checksFailed,
              head.checksWarned);
  std::fflush(stdout);
  // Warnings don't touch the status; an unread configuration gives 1 even with no failed finding.
  return configRead && head.checksFailed == 0 ? 0 : 1;
}
