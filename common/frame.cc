#include "common/frame.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "common/check.h"
#include "common/lock.h"
#include "common/log.h"
#include "common/tokens.h"

namespace {

RunHead* currentRun = nullptr;
const ProgramInfo* currentProgram = nullptr;

// Positions of the option table, searched ignoring case.
constexpr const char* kOptions[] = {"-h", "-?", "-c", "-l", "-s", "-t"};
enum Option {
  kNoOption = 0,
  kHelp = 1,
  kQuestion = 2,
  kConfig = 3,
  kLog = 4,
  kSrif = 5,
  kCheck = 6
};

std::string* OptionField(RunHead& run, int option) {
  switch (option) {
    case kConfig:
      return &run.configPath;
    case kLog:
      return &run.logPath;
    case kSrif:
      return &run.srifPath;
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
  return true;
}

void TearDownRun() {
  currentRun = nullptr;
  currentProgram = nullptr;
}

void PrintUsage() {
  if (currentProgram == nullptr) return;
  std::printf("%s %s\n", currentProgram->name, kVersion);
  std::printf("%s\n", currentProgram->usageLine);
  std::printf("Options:\n");
  std::printf("  -h, -?                 Print this brief help.\n");
  std::printf("  -c <config file>       Use specified configuration file.\n");
  std::printf("  -l <log file>          Use specified log file.\n");
  std::printf(
      "  -t                     Check the configuration and what it names; change nothing.\n");
  std::fflush(stdout);
}

bool ParseOptions(int argc, char** argv) {
  RunHead* run = CurrentRun();
  if (run == nullptr || argc <= 0 || argv == nullptr) return false;
  const bool takesSrif = currentProgram->srifOption == SrifOption::kRequired;

  bool result = true;
  int pending = kNoOption;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (pending != kNoOption) {
      *OptionField(*run, pending) = argv[i];
      pending = kNoOption;
      continue;
    }
    int option = FindKeyword(kOptions, argv[i]);
    if (option == kSrif && !takesSrif) option = kNoOption;
    if (option == kNoOption) {
      LogMessage(kLogError, "Unknown option \"%s\"!", argv[i]);
      result = false;
      break;
    }
    if (option == kHelp || option == kQuestion) {
      run->running = false;
      PrintUsage();
      break;
    }
    if (option == kCheck) {
      run->checkOnly = true;
      continue;
    }
    pending = option;
  }
  if (result && pending != kNoOption) {
    LogMessage(kLogError, "Missing argument!");
    result = false;
  }
  if (result) {
    if (takesSrif && run->running && !run->checkOnly && run->srifPath.empty()) {
      LogMessage(kLogError, "Missing SRIF filepath!");
      result = false;
    }
    if (run->configPath.empty()) run->configPath = currentProgram->defaultConfig;
  }
  if (!result) LogMessage(kLogError, "Please run %s -h!", currentProgram->name);
  return result;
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
        succeeded = InitRunInfo();
        if (succeeded && !head.logPath.empty()) {
          // A check goes on past a log file it could not write: that is one finding.
          if (head.checkOnly) {
            CheckWritablePath(head, head.logPath, "log file");
          } else {
            succeeded = OpenLogFile();
          }
        }
      }
      if (succeeded && head.running) {
        succeeded = ReadConfig(hooks.handleSetting);
        if (head.checkOnly) {
          CheckFinding(head, succeeded, "configuration file (%s) %s.", head.configPath.c_str(),
                       succeeded ? "was read" : "could not be read through");
        }
        if (succeeded && hooks.work) succeeded = hooks.work();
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
