// SPDX-License-Identifier: MIT
// Logging and console output: the one channel of every message.
//
// While a log file is open every message is a line "%F %T [pid]: message" in
// it, flushed at once. Before that (or without a log file) the bare message
// goes to standard output (standard error when the target says so), and a
// fatal one to standard error. Without a target (before the frame's SetUpRun,
// after its TearDownRun) messages vanish.
//
// The log depends on nothing above it: the frame hands it where to write
// (SetLogTarget), opens the log file with OpenLogFile and locks it itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "common/file.h"

constexpr int kLogNote = 1;   // start and end lines, progress, statistics
constexpr int kLogError = 3;  // every failure
constexpr int kLogFatal = 4;  // out of memory only: the process ends with status 1

constexpr std::size_t kLogLineSize = 4096;  // one log line, line feed and terminator included
constexpr std::size_t kLogTextRoom = 4094;  // prefix + message, terminator included
constexpr std::size_t kTimeStampRoom = 22;  // "%F %T", terminator included

// Where the messages of a run go; the fields point into the run's record,
// which owns them and outlives the target.
struct LogTarget {
  File* file = nullptr;            // the log file while open, else an empty handle
  const pid_t* pid = nullptr;      // written into every log file line
  const bool* toStderr = nullptr;  // without a log file: standard error, not output
};

// Sets the target of all later messages; an empty target makes them vanish.
void SetLogTarget(const LogTarget& target);

// Formats one message printf-style. Outside text (a path, a name, a line read
// from a file) is only ever an argument, never the format. A message longer
// than the room is cut; the line always ends with exactly one line feed.
void LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Opens `path` for appending into the target's file. False when no path or
// target is set (silently) or the open failed ("Couldn't open logfile (%s)!").
[[nodiscard]] bool OpenLogFile(const std::string& path);
