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
#include "common/config.h"
#include "common/lock.h"
#include "common/log.h"
#include "common/tokens.h"
#include "common/values.h"

namespace {

// Both point to objects owned by the caller of RunProgram() and are set and cleared together, so
// code that has found a run may use the program without asking again.
RunHead* currentRun = nullptr;
const ProgramInfo* currentProgram = nullptr;

// Positions of the option table of every program, searched ignoring case.
constexpr const char* kOptions[] = {"-h",        "-?", "-c",       "-l",    "-t",     "--help",
                                    "--version", "-V", "--config", "--log", "--check"};
enum Option {
  kNoOption = 0,
  kHelp = 1,
  kQuestion = 2,
  kConfig = 3,
  kLog = 4,
  kCheck = 5,
  kLongHelp = 6,
  kVersionOption = 7,
  kShortVersion = 8,
  kLongConfig = 9,
  kLongLog = 10,
  kLongCheck = 11,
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
    default:
      return nullptr;
  }
}

std::string WorkingDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    // ERANGE means that the buffer is too small, so it is doubled: a path of 300 characters fails
    // with 256 and fits in 512. On any other error the result is empty, which InitRunInfo() takes
    // as a failure.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// The hook runs first, while the log is still open, and also after help or a command line error.
// The end line is left out for those that only asked for help or the version, and for a check.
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
    // The lock belongs to the open file, so it is released while the stream still exists.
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
  // The log gets the addresses of these fields, so opening the log file or changing
  // `messagesToStderr` later takes effect without another call. The head must therefore live until
  // TearDownRun().
  SetLogTarget({&head.logFile, &head.pid, &head.messagesToStderr});
  return true;
}

void TearDownRun() {
  // The log lets go of the addresses within the head first, as the head may be gone once the
  // caller returns.
  SetLogTarget({});
  currentRun = nullptr;
  currentProgram = nullptr;
}

void PrintUsage(std::FILE* out) {
  if (currentProgram == nullptr || out == nullptr) return;
  std::fprintf(out, "%s %s\n", currentProgram->name, kVersion);
  std::fprintf(out, "%s\n", currentProgram->usageLine);
  std::fprintf(out, "Options:\n");
  std::fprintf(out, "  -h, -?, --help         Print this brief help.\n");
  std::fprintf(out, "  -V, --version          Print the version and the licence.\n");
  std::fprintf(out, "  -c, --config <file>    Use specified configuration file.\n");
  std::fprintf(out, "  -l, --log <file>       Use specified log file, not the LogFile setting.\n");
  std::fprintf(out,
               "  -t, --check            Check the configuration and what it names; change "
               "nothing.\n");
  if (currentProgram->optionHelp != nullptr) std::fputs(currentProgram->optionHelp, out);
  std::fprintf(out, "Default configuration file: %s\n", currentProgram->defaultConfig);
  if (currentProgram->manPages != nullptr) {
    std::fprintf(out, "See the manual pages %s.\n", currentProgram->manPages);
  }
  std::fflush(out);
}

namespace {

// One word of the command line; "--config=FILE" holds its value.
struct OptionWord {
  std::string_view name;
  std::optional<std::string> joinedValue;
};

OptionWord SplitOptionWord(std::string_view word) {
  if (word.starts_with("--")) {
    const std::size_t equals = word.find('=');
    if (equals != std::string_view::npos) {
      return {word.substr(0, equals), std::string(word.substr(equals + 1))};
    }
  }
  return {word, std::nullopt};
}

// An option word as found: in the table of every program, or in the
// program's own, and the field its value fills, if it takes one.
struct FoundOption {
  int common = kNoOption;
  int own = 0;
  std::string* field = nullptr;
};

FoundOption FindOption(RunHead& run, const ProgramOptions& own, std::string_view name) {
  FoundOption found;
  found.common = ShortForm(FindKeyword(kOptions, name));
  if (found.common != kNoOption) {
    found.field = OptionField(run, found.common);
  } else {
    found.own = FindKeyword(own.words, name);
    if (found.own != 0 && own.valueOf) found.field = own.valueOf(found.own);
  }
  return found;
}

// Stores an option's value in its field.
void SetOptionValue(RunHead& run, std::string* field, std::string value) {
  *field = std::move(value);
  if (field == &run.logPath) run.logFromOption = true;
}

// -h and -V: the help or the version, and nothing else of the run.
void PrintVersion() {
  std::printf("%s %s\n%s", currentProgram->name, kVersion, kCopyrightLines);
  std::fflush(stdout);
}

// Reads the options word by word; false, logged, on a fault. A help or
// version request, or an option that takes the rest of the line, ends the
// reading.
bool ReadOptionWords(RunHead& run, const ProgramOptions& own, int argc, char** argv) {
  std::string* pending = nullptr;  // the field of an option whose value is the next word
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (pending != nullptr) {
      SetOptionValue(run, pending, argv[i]);
      pending = nullptr;
      continue;
    }
    OptionWord word = SplitOptionWord(argv[i]);
    const FoundOption option = FindOption(run, own, word.name);
    if ((option.common == kNoOption && option.own == 0) ||
        (word.joinedValue && option.field == nullptr)) {
      LogMessage(kLogError, "Unknown option \"%s\"!", argv[i]);
      return false;
    }
    if (option.common == kHelp || option.common == kQuestion || option.common == kLongHelp) {
      run.running = false;
      PrintUsage();
      return true;
    }
    if (option.common == kVersionOption || option.common == kShortVersion) {
      run.running = false;
      PrintVersion();
      return true;
    }
    if (option.common == kCheck) {
      run.checkOnly = true;
    } else if (option.field != nullptr) {
      if (word.joinedValue) {
        SetOptionValue(run, option.field, std::move(*word.joinedValue));
      } else {
        pending = option.field;
      }
    } else {
      const OptionStep step = own.take(option.own, argc, argv, i);
      if (step == OptionStep::kFailed) return false;
      if (step == OptionStep::kLast) return true;
    }
  }
  if (pending != nullptr) {
    LogMessage(kLogError, "Missing argument!");
    return false;
  }
  return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, const ProgramOptions& own) {
  RunHead* run = CurrentRun();
  if (run == nullptr || argc <= 0 || argv == nullptr) return false;
  // Errors of the command line, the hint and the end line after them go to
  // standard error; nothing of the run has started.
  run->messagesToStderr = true;
  bool result = ReadOptionWords(*run, own, argc, argv);
  OptionCheck check = result ? OptionCheck::kGood : OptionCheck::kRefused;
  if (result && run->running && own.check) check = own.check();
  if (check != OptionCheck::kGood) {
    // Neither a check nor a try was started: the run ends as any other.
    run->checkOnly = false;
    run->answerOnOutput = false;
    if (check == OptionCheck::kRefusedWithUsage) {
      PrintUsage(stderr);
    } else {
      LogMessage(kLogError, "Please run %s -h!", currentProgram->name);
    }
    return false;
  }
  if (run->configPath.empty()) run->configPath = currentProgram->defaultConfig;
  // Standard output holds the answer: the messages go to standard error.
  run->messagesToStderr = run->answerOnOutput;
  return true;
}

namespace {

// The log file of the run, locked when the program runs as a single
// instance, with the program's start line: also when the open or the lock
// failed, so that the failed start is seen where the messages go.
bool OpenProgramLog() {
  const std::string& path = currentRun->logPath;
  if (path.empty()) return false;
  bool opened = OpenLogFile(path);
  if (opened && currentProgram->logLocking == LogLocking::kLocked &&
      !LockFile(currentRun->logFile.get(), path.c_str())) {
    LogMessage(kLogError, "Couldn't lock logfile!");
    LogMessage(kLogError, "Another instance of %s might be running.", currentProgram->name);
    opened = false;
  }
  LogMessage(kLogNote, "%s %s started.", currentProgram->name, kVersion);
  return opened;
}

}  // namespace

bool OpenRunLog() {
  RunHead* run = CurrentRun();
  if (run == nullptr || currentProgram == nullptr) return false;
  if (run->checkOnly) {
    CheckWritablePath(*run, run->logPath, "log file");  // a finding; the check goes on
    return true;
  }
  if (run->answerOnOutput) return true;  // nothing but the answer is written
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

namespace {

constexpr const char* kRunAsKeyword = "RunAs";

ConfigContext RunConfig(const RunHead& run) {
  return {run.configPath, currentProgram->unknownWord};
}

bool IsRunAsLine(const TokenList& tokens) {
  const char* const table[] = {kRunAsKeyword};
  return !tokens.empty() && FindKeyword(table, tokens.front().text) != 0;
}

// RunAs USER: the user must exist; the line that the look-ahead took (the
// same line read again) is passed over, a second one is refused.
bool HandleRunAs(RunHead& run, TokenList& tokens, const ConfigLine& at) {
  if (run.runAsLine == at.number) return true;
  if (run.runAsLine != 0) return AlreadySet(at, kRunAsKeyword, run.runAsLine);
  std::optional<std::string> user = TakeOneValue(tokens, at);
  if (!user) return false;
  errno = 0;
  if (getpwnam(user->c_str()) == nullptr) {
    const int error = errno;
    if (error != 0) {
      return SyntaxError(at, "user \"%s\" can't be looked up: %s", user->c_str(),
                         std::strerror(error));
    }
    return SyntaxError(at, "no user \"%s\" on this system", user->c_str());
  }
  run.runAs = std::move(*user);
  run.runAsLine = at.number;
  return true;
}

}  // namespace

bool ReadRunConfig(const SettingHandler& handleSetting) {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  return ReadConfig(RunConfig(*run), [&](TokenList& tokens, const ConfigLine& at) {
    return IsRunAsLine(tokens) ? HandleRunAs(*run, tokens, at) : handleSetting(tokens, at);
  });
}

bool HandleLogFile(TokenList& tokens, const ConfigLine& at) {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  std::optional<std::string> path = TakeOneValue(tokens, at);
  if (!path) return false;
  if (run->logFromOption) return true;  // -l wins over the setting
  if (run->logLine != 0) return AlreadySet(at, "LogFile", run->logLine);
  run->logPath = std::move(*path);
  run->logLine = at.number;
  return OpenRunLog();
}

bool TakeRunAsUser() {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  // RunAs USER, looked for in the whole configuration before anything else is opened.
  if (!LookAheadConfig(RunConfig(*run), kRunAsKeyword,
                       [run](TokenList& tokens, const ConfigLine& at) {
                         return HandleRunAs(*run, tokens, at);
                       })) {
    return false;
  }
  const uid_t started = geteuid();
  if (run->runAs.empty()) {
    if (started != 0) return true;
    if (run->checkOnly) {
      CheckWarning(*run, "running as root without RunAs: what a run writes will belong to root.");
    } else if (!run->answerOnOutput && isatty(STDERR_FILENO) == 1) {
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
  return !run->workDir.empty() && run->pid > 0;
}

int RunProgram(int argc, char** argv, const ProgramInfo& info, RunHead& head,
               const ProgramHooks& hooks) {
  if (argc <= 0 || argv == nullptr) return 1;
  bool succeeded = false;
  try {
    if (SetUpRun(head, info)) {
      succeeded = ParseOptions(argc, argv, hooks.options);
      if (succeeded && head.running) {
        succeeded = InitRunInfo() && TakeRunAsUser();
        if (succeeded && !head.logPath.empty()) {
          succeeded = OpenRunLog();
        }
      }
      if (succeeded && head.running) {
        succeeded = ReadRunConfig(hooks.handleSetting);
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
