// Logging and console output: the one channel of every message.
//
// While a log file is open every message is a line "%F %T [pid]: message" in
// it, flushed at once. Before that (or without a log file) the bare message
// goes to standard output, and a fatal one to standard error. Outside the run
// (before SetUpRun, after TearDownRun) messages vanish.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

constexpr int kLogNote = 1;   // start and end lines, progress, statistics
constexpr int kLogError = 3;  // every failure
constexpr int kLogFatal = 4;  // out of memory only: the process ends with status 1

constexpr std::size_t kLogLineSize = 4096;  // one log line, line feed and terminator included
constexpr std::size_t kLogTextRoom = 4094;  // prefix + message, terminator included
constexpr std::size_t kTimeStampRoom = 22;  // "%F %T", terminator included

// Formats one message printf-style. Outside text (a path, a name, a line read
// from a file) is only ever an argument, never the format. A message longer
// than the room is cut; the line always ends with exactly one line feed.
void LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Opens the run's `logPath` for appending and writes the start line. The
// responder opens it plainly; the indexer and the list generator also lock it,
// so a second instance on the same log file fails (see lock.h). False when no
// path is set (silently), the open failed or the lock was refused.
[[nodiscard]] bool OpenLogFile();

// A copy of `text`, none for none. Kept for the places that copy a C string of
// the command line into the run record.
std::optional<std::string> CopyString(const char* text);
