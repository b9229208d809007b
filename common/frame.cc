// SPDX-License-Identifier: MIT
#include "common/frame.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "common/check.h"
#include "common/lock.h"
#include "common/log.h"
#include "common/tokens.h"
#include "common/values.h"

namespace {

RunHead* currentRun = nullptr;
const ProgramInfo* currentProgram = nullptr;

// Positions of the option table, searched ignoring case.
constexpr const char* kOptions[] = {"-h",      "-?",          "-c",          "-l",      "-s",
                                    "-t",      "--help",      "--version",   "-V",      "--try",
                                    "--stats", "--stats-csv", "--stats-svg", "--binkd", "--config",
                                    "--log",   "--check",     "--srif"};
enum Option {
  kNoOption = 0,
  kHelp = 1,
  kQuestion = 2,
  kConfig = 3,
  kLog = 4,
  kSrif = 5,
  kCheck = 6,
  kLongHelp = 7,
  kVersionOption = 8,
  kShortVersion = 9,
  kTry = 10,
  kStats = 11,
  kStatsCsv = 12,
  kStatsSvg = 13,
  kBinkd = 14,
  kLongConfig = 15,
  kLongLog = 16,
  kLongCheck = 17,
  kLongSrif = 18,
};

// The long form of an option as its short one.
int ShortForm(int option) {
  switch (option) {
    case kLongConfig:
      return kConfig;
    case kLongLog:
      return kLog;
    case kLongCheck:
      return kCheck;
    case kLongSrif:
      return kSrif;
    default:
      return option;
  }
}

// The lines of --version after the program's name and version.
constexpr const char* kCopyrightLines =
    "Copyright (C) 2026-2027 the tulix developers.\n"
    "License MIT (Expat): you may use, copy, change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

std::string* OptionField(RunHead& run, int option) {
  switch (option) {
    case kConfig:
      return &run.configPath;
    case kLog:
      return &run.logPath;
    case kSrif:
      return &run.srifPath;
    case kBinkd:
      return &run.binkdConfig;
    default:
      return nullptr;
  }
}

std::string WorkingDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

void EndRun(bool succeeded, const ProgramHooks& hooks) {
  RunHead* run = CurrentRun();
  if (run == nullptr) return;
  if (hooks.beforeEnd) hooks.beforeEnd();
  if (run->running && !run->checkOnly) {
    if (succeeded) {
      LogMessage(kLogNote, "%s %s ended.", currentProgram->name, kVersion);
    } else {
      LogMessage(kLogNote, "%s %s ended with error!", currentProgram->name, kVersion);
    }
  }
  if (run->logFile) {
    if (currentProgram->logLocking == LogLocking::kLocked) UnlockFile(run->logFile.get());
    run->logFile.reset();
  }
}

}  // namespace

RunHead* CurrentRun() { return currentRun; }
const ProgramInfo* CurrentProgram() { return currentProgram; }

bool SetUpRun(RunHead& head, const ProgramInfo& info) {
  currentRun = &head;
  currentProgram = &info;
  head.running = true;
  SetLogTarget({&head.logFile, &head.pid, &head.messagesToStderr});
  return true;
}

void TearDownRun() {
  SetLogTarget({});
  currentRun = nullptr;
  currentProgram = nullptr;
}

void PrintUsage(std::FILE* out) {
  if (currentProgram == nullptr || out == nullptr) return;
  const bool responder = currentProgram->srifOption == SrifOption::kRequired;
  std::fprintf(out, "%s %s\n", currentProgram->name, kVersion);
  std::fprintf(out, "%s\n", currentProgram->usageLine);
  if (responder) {
    std::fprintf(out, "       %s [options] --try <address> <request line> ...\n",
                 currentProgram->name);
  }
  std::fprintf(out, "Options:\n");
  std::fprintf(out, "  -h, -?, --help         Print this brief help.\n");
  std::fprintf(out, "  -V, --version          Print the version and the licence.\n");
  std::fprintf(out, "  -c, --config <file>    Use specified configuration file.\n");
  std::fprintf(out, "  -l, --log <file>       Use specified log file, not the LogFile setting.\n");
  std::fprintf(out,
               "  -t, --check            Check the configuration and what it names; change "
               "nothing.\n");
  if (responder) {
    std::fprintf(out, "  -s, --srif <file>      Answer the request this SRIF file describes.\n");
    std::fprintf(out,
                 "  --try <address> ...    Answer the request lines as if <address> sent them;\n");
    std::fprintf(out, "                         print the answer, write nothing.\n");
    std::fprintf(out,
                 "  --stats [days]         Print statistics of the request history (default %d\n",
                 kDefaultStatsDays);
    std::fprintf(out, "                         days); --stats-csv [days] as one CSV table.\n");
    std::fprintf(out, "  --stats-svg <file> [days]\n");
    std::fprintf(out, "                         Write them as an SVG chart to <file>.\n");
    std::fprintf(out,
                 "  --binkd <binkd.cfg>    With -t: check this binkd configuration (default\n");
    std::fprintf(out, "                         /etc/binkd/binkd.cfg).\n");
  }
  std::fprintf(out, "Default configuration file: %s\n", currentProgram->defaultConfig);
  if (currentProgram->manPages != nullptr) {
    std::fprintf(out, "See the manual pages %s.\n", currentProgram->manPages);
  }
  std::fflush(out);
}

bool ParseOptions(int argc, char** argv) {
  RunHead* run = CurrentRun();
  if (run == nullptr || argc <= 0 || argv == nullptr) return false;
  const bool responder = currentProgram->srifOption == SrifOption::kRequired;
  // Errors of the command line, the hint and the end line after them go to
  // standard error; nothing of the run has started.
  run->messagesToStderr = true;

  bool result = true;
  bool missingSrif = false;  // the usage follows the message
  int pending = kNoOption;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (pending != kNoOption) {
      *OptionField(*run, pending) = argv[i];
      if (pending == kLog) run->logFromOption = true;
      pending = kNoOption;
      continue;
    }
    std::string_view word = argv[i];
    // --config=FILE, --log=FILE, --srif=FILE: the value in the same word.
    std::optional<std::string> joinedValue;
    if (word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      if (equals != std::string_view::npos) {
        joinedValue = std::string(word.substr(equals + 1));
        word = word.substr(0, equals);
      }
    }
    int option = ShortForm(FindKeyword(kOptions, word));
    if (joinedValue && option != kConfig && option != kLog && option != kSrif && option != kBinkd) {
      option = kNoOption;
    }
    if ((option == kSrif || option == kTry || option == kStats || option == kStatsCsv ||
         option == kStatsSvg || option == kBinkd) &&
        !responder) {
      option = kNoOption;
    }
    if (option == kNoOption) {
      LogMessage(kLogError, "Unknown option \"%s\"!", argv[i]);
      result = false;
      break;
    }
    if (option == kHelp || option == kQuestion || option == kLongHelp) {
      run->running = false;
      PrintUsage();
      break;
    }
    if (option == kVersionOption || option == kShortVersion) {
      run->running = false;
      std::printf("%s %s\n%s", currentProgram->name, kVersion, kCopyrightLines);
      std::fflush(stdout);
      break;
    }
    if (option == kCheck) {
      run->checkOnly = true;
      continue;
    }
    if (option == kStats || option == kStatsCsv || option == kStatsSvg) {
      // The chart's file, then an optional number of days.
      if (option == kStatsSvg) {
        if (i + 1 >= argc || argv[i + 1] == nullptr) {
          LogMessage(kLogError, "Missing argument!");
          result = false;
          break;
        }
        run->statsSvgPath = argv[++i];
      }
      run->statsDays = kDefaultStatsDays;
      run->statsCsv = option == kStatsCsv;
      if (i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '-') {
        run->statsDays = ParseNumber(argv[++i]);
        if (run->statsDays < 1) {
          LogMessage(kLogError, "Bad number of days (%s)!", argv[i]);
          result = false;
          break;
        }
      }
      continue;
    }
    if (option == kTry) {
      // The address and every argument after it: the request lines.
      run->tryMode = true;
      run->tryArgs.assign(argv + i + 1, argv + argc);
      if (run->tryArgs.size() < 2) {
        LogMessage(kLogError, "Missing argument!");
        result = false;
      }
      break;
    }
    if (joinedValue) {
      *OptionField(*run, option) = std::move(*joinedValue);
      if (option == kLog) run->logFromOption = true;
      continue;
    }
    pending = option;
  }
  if (result && pending != kNoOption) {
    LogMessage(kLogError, "Missing argument!");
    result = false;
  }
  if (result && run->running && run->checkOnly && run->tryMode) {
    LogMessage(kLogError, "Options -t and --try exclude each other!");
    result = false;
  }
  if (result) {
    if (responder && run->running && !run->checkOnly && !run->tryMode && run->statsDays == 0 &&
        run->srifPath.empty()) {
      LogMessage(kLogError, "Missing SRIF filepath!");
      missingSrif = true;
      result = false;
    }
    if (run->configPath.empty()) run->configPath = currentProgram->defaultConfig;
  }
  if (!result) {
    // Neither a check nor a try was started: the run ends as any other.
    run->checkOnly = false;
    run->tryMode = false;
    run->statsDays = 0;
    if (missingSrif) {
      PrintUsage(stderr);
    } else {
      LogMessage(kLogError, "Please run %s -h!", currentProgram->name);
    }
  } else {
    // --try, --stats: standard output holds the answer
    run->messagesToStderr = run->tryMode || run->statsDays > 0;
  }
  return result;
}

namespace {

// The log file of the run, with the program's start line.
bool OpenProgramLog() {
  const std::string startLine = std::string(currentProgram->name) + " " + kVersion + " started.";
  return OpenLogFile(currentRun->logPath, currentProgram->logLocking, currentProgram->name,
                     startLine);
}

}  // namespace

bool OpenRunLog() {
  RunHead* run = CurrentRun();
  if (run == nullptr || currentProgram == nullptr) return false;
  if (run->checkOnly) {
    CheckWritablePath(*run, run->logPath, "log file");  // a finding; the check goes on
    return true;
  }
  if (run->tryMode || run->statsDays > 0)
    return true;  // a try writes no log line, nor do statistics
  if (currentProgram->logFailure == LogFailure::kStop) return OpenProgramLog();
  // Without its log the run goes on, its messages in the form they take
  // without a log file on standard error, and fails at its end.
  const bool toStderr = run->messagesToStderr;
  run->messagesToStderr = true;
  if (OpenProgramLog()) {
    run->messagesToStderr = toStderr;
    return true;
  }
  run->logFailed = true;
  return true;
}

namespace {

std::string UserName(uid_t uid) {
  if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
  return std::to_string(uid);
}

// Takes the groups and ids of `user` for good; false, logged, when any step
// fails or root could be taken back.
bool SwitchToUser(const RunHead& run, const passwd& user) {
  const char* name = run.runAs.c_str();
  if (initgroups(user.pw_name, user.pw_gid) != 0 || setgid(user.pw_gid) != 0 ||
      setuid(user.pw_uid) != 0) {
    const int error = errno;
    LogMessage(kLogError, "Couldn't run as user %s (cfg file %s, line %d)! (%s)", name,
               run.configPath.c_str(), run.runAsLine, std::strerror(error));
    return false;
  }
  if (user.pw_uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
    LogMessage(kLogError, "Couldn't give up root for user %s (cfg file %s, line %d)!", name,
               run.configPath.c_str(), run.runAsLine);
    return false;
  }
  return true;
}

}  // namespace

bool TakeRunAsUser() {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  if (!FindRunAs()) return false;
  const uid_t started = geteuid();
  if (run->runAs.empty()) {
    if (started != 0) return true;
    if (run->checkOnly) {
      CheckWarning(*run, "running as root without RunAs: what a run writes will belong to root.");
    } else if (!run->tryMode && run->statsDays == 0 && isatty(STDERR_FILENO) == 1) {
      // Said to the sysop at the terminal; the units and binkd run as ftn.
      std::fprintf(stderr,
                   "%s: running as root without RunAs: what this run writes belongs to root.\n",
                   currentProgram->name);
      std::fflush(stderr);
    }
    return true;
  }
  errno = 0;
  const passwd* entry = getpwnam(run->runAs.c_str());
  if (entry == nullptr) {  // gone since the look-ahead
    LogMessage(kLogError, "Couldn't run as user %s (cfg file %s, line %d)! (no such user)",
               run->runAs.c_str(), run->configPath.c_str(), run->runAsLine);
    return false;
  }
  const passwd user = *entry;
  if (started != 0) {
    if (run->checkOnly && user.pw_uid != started) {
      CheckWarning(*run,
                   "RunAs %s (line %d) is passed over: started as %s, not root; the checks are "
                   "made as %s.",
                   run->runAs.c_str(), run->runAsLine, UserName(started).c_str(),
                   UserName(started).c_str());
    }
    return true;
  }
  if (!SwitchToUser(*run, user)) return false;
  if (run->checkOnly) {
    CheckFinding(*run, true, "runs as user %s (RunAs, line %d); the checks are made as %s.",
                 run->runAs.c_str(), run->runAsLine, run->runAs.c_str());
  }
  return true;
}

bool InitRunInfo() {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  run->workDir = WorkingDirectory();
  run->pid = getpid();
  if (run->workDir.empty() || run->pid <= 0) return false;
  if (currentProgram->srifOption == SrifOption::kRequired) {
    run->startTime = std::time(nullptr);
    if (run->startTime == static_cast<std::time_t>(-1)) return false;
    if (localtime_r(&run->startTime, &run->startTm) == nullptr) return false;
  }
  return true;
}

int RunProgram(int argc, char** argv, const ProgramInfo& info, RunHead& head,
               const ProgramHooks& hooks) {
  if (argc <= 0 || argv == nullptr) return 1;
  bool succeeded = false;
  try {
    if (SetUpRun(head, info)) {
      succeeded = ParseOptions(argc, argv);
      if (succeeded && head.running) {
        succeeded = InitRunInfo() && TakeRunAsUser();
        if (succeeded && !head.logPath.empty()) {
          succeeded = OpenRunLog();
        }
      }
      if (succeeded && head.running) {
        succeeded = ReadConfig(hooks.handleSetting);
        if (head.checkOnly) {
          CheckFinding(head, succeeded, "configuration file (%s) %s.", head.configPath.c_str(),
                       succeeded ? "was read" : "could not be read through");
        }
        if (succeeded && hooks.work) succeeded = hooks.work();
        if (head.logFailed) succeeded = false;
      }
      EndRun(succeeded, hooks);
      if (head.checkOnly && head.running) {
        const int status = FinishCheck(head, succeeded);
        TearDownRun();
        return status;
      }
    }
  } catch (const std::bad_alloc&) {
    LogMessage(kLogFatal, "No memory!\n");
  }
  TearDownRun();
  return succeeded ? 0 : 1;
}
