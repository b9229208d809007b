// SPDX-License-Identifier: MIT
// The frame every program runs through: set-up, command line, run information,
// log file, configuration, the program's work, end line, exit status.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "common/check.h"
#include "common/config.h"
#include "common/file.h"
#include "common/log.h"

inline constexpr const char* kVersion = "v3.05";

// The common head of every program's run-state record. A program's own record
// derives from it. One record per process, made by the program's entry.
struct RunHead : CheckRun {
  std::string configPath;      // from -c, else the program's default
  std::string logPath;         // from -l or the LogFile setting; empty when none
  bool logFromOption = false;  // -l gave logPath: it wins over a LogFile line
  int logLine = 0;             // the LogFile line that gave logPath
  // workDir and the check findings: CheckRun.
  std::string runAs;  // the RunAs user of the configuration; empty when none
  int runAsLine = 0;  // its configuration line
  pid_t pid = 0;
  File logFile;                   // the log file while open
  bool running = true;            // cleared by a help request: nothing but the help is done
  bool checkOnly = false;         // -t: check the configuration and what it names, change nothing
  bool messagesToStderr = false;  // messages without a log file go to standard error
  bool logFailed = false;         // the log could not be opened: the run goes on, and fails
  // The run prints its answer on standard output: its messages go to standard
  // error, it opens no log and gives no warning of running as root (set by a
  // program's option check: tulix-srif --try, --stats).
  bool answerOnOutput = false;
};

// Is the log file locked, so that a second instance on the same log fails?
enum class LogLocking { kPlain, kLocked };
// What a log file that cannot be opened does to the run: stop it, or let it
// go on with the messages on standard error and fail it at the end (the
// responder: a caller must not go unanswered because of a log's permissions).
enum class LogFailure { kStop, kConsole };

// What differs between the three programs.
struct ProgramInfo {
  const char* name;           // "tulix-srif"
  const char* usageLine;      // "Usage: tulix-srif [options] -s <SRIF file>", lines of it
  const char* defaultConfig;  // "/etc/fido/tulix/srif.cfg"
  const char* optionHelp;     // the help's lines of the program's own options; nullptr: none
  LogLocking logLocking;
  UnknownWord unknownWord;
  LogFailure logFailure = LogFailure::kStop;
  const char* manPages = nullptr;  // "tulix-srif(1), srif.cfg(5)", named by the help
};

// What a program's own option did with the command line.
enum class OptionStep {
  kNext,    // the reading goes on with the next word
  kLast,    // the option took the rest of the command line
  kFailed,  // a fault, logged: the command line is refused
};

// What a program says of its command line once every option was read.
enum class OptionCheck {
  kGood,
  kRefused,           // logged; the hint to run -h follows
  kRefusedWithUsage,  // logged; the usage follows on standard error
};

// A program's own command line options, beside those every program takes
// (-h, -V, -c, -l, -t). Empty for a program without any.
struct ProgramOptions {
  std::span<const char* const> words;  // the option words, searched ignoring case
  // The field that option `option` (1-based position in `words`) fills with
  // its value, the next word or "--word=VALUE"; nullptr when it takes none.
  std::function<std::string*(int option)> valueOf;
  // An option that takes no value, at argv[at]; it may take the words after
  // it, moving `at` to the last one it took.
  std::function<OptionStep(int option, int argc, char** argv, int& at)> take;
  // After the last option, unless a fault or a help request ended the reading.
  std::function<OptionCheck()> check;
};

// The program's own parts of the run.
struct ProgramHooks {
  SettingHandler handleSetting;     // the dispatcher of configuration lines
  std::function<bool()> work;       // after the configuration was read (responder); may be empty
  std::function<void()> beforeEnd;  // before the end line (list generator); may be empty
  ProgramOptions options;           // the program's own command line options
};

// The program entry: runs the whole frame and returns the exit status, 0 on
// success (a help request included), 1 on any failure. Out of memory anywhere
// writes "No memory!" and exits 1 at once, without end line.
int RunProgram(int argc, char** argv, const ProgramInfo& info, RunHead& head,
               const ProgramHooks& hooks);

// The steps of RunProgram, for tests and for the programs' own Parts.
bool SetUpRun(RunHead& head, const ProgramInfo& info);
void TearDownRun();
[[nodiscard]] bool ParseOptions(int argc, char** argv, const ProgramOptions& own = {});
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

// The run's configuration file, read for the run: RunAs lines are taken by
// the frame (the one the look-ahead of TakeRunAsUser found is passed over, a
// second is refused), every other line goes to `handleSetting`.
[[nodiscard]] bool ReadRunConfig(const SettingHandler& handleSetting);

// The `LogFile` setting, first keyword of every program's table. A log named
// with -l wins: the line is then only checked for its form. A second LogFile
// line is refused. The log is opened at once (OpenRunLog).
bool HandleLogFile(TokenList& tokens, const ConfigLine& at);

// Opens the run's log at -l or a LogFile line: under -t checks the path
// instead, for a run whose answer goes to standard output opens nothing; a
// program with LogFailure::kConsole goes on without it. False when the run
// must stop.
[[nodiscard]] bool OpenRunLog();

// The run being executed, and its program; nullptr outside SetUpRun..TearDownRun.
RunHead* CurrentRun();
const ProgramInfo* CurrentProgram();
