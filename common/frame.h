// SPDX-License-Identifier: MIT
// The frame every program runs through: set-up, command line, run information,
// log file, configuration, the program's work, end line, exit status.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/file.h"
#include "common/log.h"

inline constexpr const char* kVersion = "v3.05";

// tulix-srif --stats without a number of days.
inline constexpr int kDefaultStatsDays = 30;

// The common head of every program's run-state record. A program's own record
// derives from it. One record per process, made by the program's entry.
struct RunHead {
  std::string configPath;      // from -c, else the program's default
  std::string logPath;         // from -l or the LogFile setting; empty when none
  bool logFromOption = false;  // -l gave logPath: it wins over a LogFile line
  int logLine = 0;             // the LogFile line that gave logPath
  std::string runAs;           // the RunAs user of the configuration; empty when none
  int runAsLine = 0;           // its configuration line
  std::string workDir;         // working directory at start
  pid_t pid = 0;
  File logFile;            // the log file while open
  bool running = true;     // cleared by a help request: nothing but the help is done
  bool checkOnly = false;  // -t: check the configuration and what it names, change nothing
  int checksPassed = 0;    // findings of the check run (common/check.h)
  int checksFailed = 0;
  int checksWarned = 0;
  bool messagesToStderr = false;  // messages without a log file go to standard error
  bool logFailed = false;         // the log could not be opened: the run goes on, and fails
  // Responder only.
  std::string srifPath;              // from -s
  std::string binkdConfig;           // --binkd: binkd's configuration that -t reads; empty: default
  bool tryMode = false;              // --try: answer the given lines, write nothing
  std::vector<std::string> tryArgs;  // after --try: the caller's address, then the lines
  int statsDays = 0;                 // --stats [DAYS], --stats-csv [DAYS]; 0: no statistics
  bool statsCsv = false;             // --stats-csv
  std::string statsSvgPath;          // --stats-svg FILE [DAYS]: the chart's file
  std::time_t startTime = 0;
  std::tm startTm{};
};

enum class SrifOption { kNone, kRequired };     // does the program take -s?
enum class UnknownWord { kSetting, kCommand };  // how the dispatcher names an unknown first word
// What a log file that cannot be opened does to the run: stop it, or let it
// go on with the messages on standard error and fail it at the end (the
// responder: a caller must not go unanswered because of a log's permissions).
enum class LogFailure { kStop, kConsole };

// What differs between the three programs.
struct ProgramInfo {
  const char* name;           // "tulix-srif"
  const char* usageLine;      // "Usage: tulix-srif [options] -s <SRIF file>"
  const char* defaultConfig;  // "/etc/fido/tulix/srif.cfg"
  SrifOption srifOption;
  LogLocking logLocking;
  UnknownWord unknownWord;
  LogFailure logFailure = LogFailure::kStop;
  const char* manPages = nullptr;  // "tulix-srif(1), srif.cfg(5)", named by the help
};

// The program's own parts of the run.
struct ProgramHooks {
  SettingHandler handleSetting;     // the dispatcher of configuration lines
  std::function<bool()> work;       // after the configuration was read (responder); may be empty
  std::function<void()> beforeEnd;  // before the end line (list generator); may be empty
};

// The program entry: runs the whole frame and returns the exit status, 0 on
// success (a help request included), 1 on any failure. Out of memory anywhere
// writes "No memory!" and exits 1 at once, without end line.
int RunProgram(int argc, char** argv, const ProgramInfo& info, RunHead& head,
               const ProgramHooks& hooks);

// The steps of RunProgram, for tests and for the programs' own Parts.
bool SetUpRun(RunHead& head, const ProgramInfo& info);
void TearDownRun();
[[nodiscard]] bool ParseOptions(int argc, char** argv);
void PrintUsage(std::FILE* out = stdout);
[[nodiscard]] bool InitRunInfo();

// RunAs USER, looked for in the whole configuration before anything else is
// opened: started as root, the run takes the user's groups and ids
// (initgroups, setgid, setuid) and makes sure it cannot become root again;
// started as root without it, a warning on standard error when that is a
// terminal (a finding under -t) says that what the run writes belongs to root; started as another
// user, RunAs is passed over (a warning under -t when it names another
// user). An unknown user, a bad or second RunAs line, or a failed switch
// is a configuration error. False when the run must stop.
[[nodiscard]] bool TakeRunAsUser();

// Opens the run's log at -l or a LogFile line: under -t checks the path
// instead, under --try opens nothing; a program with LogFailure::kConsole
// goes on without it. False when the run must stop.
[[nodiscard]] bool OpenRunLog();

// The run being executed, and its program; nullptr outside SetUpRun..TearDownRun.
RunHead* CurrentRun();
const ProgramInfo* CurrentProgram();
