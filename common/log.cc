#include "common/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/frame.h"
#include "common/lock.h"

namespace {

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
  return length < kLogTextRoom ? length : kLogTextRoom - 1;
}

}  // namespace

void LogMessage(int level, const char* format, ...) {
  RunHead* run = CurrentRun();
  if (format == nullptr || run == nullptr) return;

  char line[kLogLineSize];
  std::size_t length = 0;
  std::FILE* logFile = run->logFile.get();
  if (logFile != nullptr) length = WritePrefix(line, run->pid);

  std::va_list arguments;
  va_start(arguments, format);
  const int formatted = std::vsnprintf(line + length, kLogTextRoom - length, format, arguments);
  va_end(arguments);
  if (formatted > 0) {
    const std::size_t room = kLogTextRoom - length - 1;
    length +=
        static_cast<std::size_t>(formatted) < room ? static_cast<std::size_t>(formatted) : room;
  }
  line[length++] = '\n';
  line[length] = '\0';

  std::FILE* out = logFile;
  if (out == nullptr) out = level == kLogFatal || run->messagesToStderr ? stderr : stdout;
  std::fwrite(line, 1, length, out);
  std::fflush(out);
  if (level == kLogFatal) std::_Exit(1);
}

bool OpenLogFile() {
  RunHead* run = CurrentRun();
  const ProgramInfo* program = CurrentProgram();
  if (run == nullptr || program == nullptr || run->logPath.empty()) return false;

  run->logFile.reset(std::fopen(run->logPath.c_str(), "a"));
  bool opened = run->logFile != nullptr;
  if (!opened) {
    const int error = errno;
    LogMessage(kLogError, "Couldn't open logfile (%s)! (%s)", run->logPath.c_str(),
               std::strerror(error));
  }
  if (opened && program->logLocking == LogLocking::kLocked &&
      !LockFile(run->logFile.get(), run->logPath.c_str())) {
    LogMessage(kLogError, "Couldn't lock logfile!");
    LogMessage(kLogError, "Another instance of %s might be running.", program->name);
    opened = false;
  }
  LogMessage(kLogNote, "%s %s started.", program->name, kVersion);
  return opened;
}

std::optional<std::string> CopyString(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}
