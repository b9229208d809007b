// SPDX-License-Identifier: MIT
#include "common/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Builds each message as one line in a stack buffer and writes it with a single fwrite, to the log
// file if one is open, else to stdout or stderr. The target is shared by all calls and holds
// pointers, so what they point to must outlive the logging. Until its file holder is set,
// LogMessage returns at once and OpenLogFile fails.
LogTarget target;

// Builds "%F %T [pid]: " at the start of `line`; returns its length.
std::size_t WritePrefix(char* line, pid_t pid) {
  std::size_t length = 0;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local) != nullptr) {
    length = std::strftime(line, kTimeStampRoom, "%F %T", &local);
  }
  const int written =
      std::snprintf(line + length, kLogTextRoom - length, " [%d]: ", static_cast<int>(pid));
  if (written > 0) length += static_cast<std::size_t>(written);
  // snprintf returns the length it wanted, not what fitted, so a cut prefix is clamped to the
  // terminator's index.
  return length < kLogTextRoom ? length : kLogTextRoom - 1;
}

}  // namespace

void SetLogTarget(const LogTarget& newTarget) { target = newTarget; }

void LogMessage(int level, const char* format, ...) {
  if (format == nullptr || target.file == nullptr) return;

  char line[kLogLineSize];
  std::size_t length = 0;
  std::FILE* logFile = target.file->get();
  if (logFile != nullptr) length = WritePrefix(line, target.pid != nullptr ? *target.pid : 0);

  std::va_list arguments;
  va_start(arguments, format);
  const int formatted = std::vsnprintf(line + length, kLogTextRoom - length, format, arguments);
  va_end(arguments);
  if (formatted > 0) {
    // One byte is left for the terminator: with 10 bytes free, a 20-byte message adds 9.
    const std::size_t room = kLogTextRoom - length - 1;
    length +=
        static_cast<std::size_t>(formatted) < room ? static_cast<std::size_t>(formatted) : room;
  }
  // The length is at most kLogTextRoom - 1 here, so kLogLineSize must exceed kLogTextRoom to hold
  // both bytes.
  line[length++] = '\n';
  line[length] = '\0';

  std::FILE* out = logFile;
  if (out == nullptr) {
    const bool toStderr = target.toStderr != nullptr && *target.toStderr;
    out = level == kLogFatal || toStderr ? stderr : stdout;
  }
  std::fwrite(line, 1, length, out);
  std::fflush(out);
  // _Exit flushes no streams and runs no destructors, so the fflush has to come first.
  if (level == kLogFatal) std::_Exit(1);
}

bool OpenLogFile(const std::string& path) {
  if (target.file == nullptr || path.empty()) return false;
  File& file = *target.file;
  file.reset(std::fopen(path.c_str(), "a"));
  if (file) return true;
  const int error = errno;
  // The holder is empty now, so this message goes to stdout or stderr.
  LogMessage(kLogError, "Couldn't open logfile (%s)! (%s)", path.c_str(), std::strerror(error));
  return false;
}
