// SPDX-License-Identifier: MIT
#include "srif/program.h"

#include "common/check.h"
#include "common/config.h"
#include "common/keyword_table.h"
#include "common/log.h"
#include "common/values.h"
#include "srif/responder_config.h"

const ProgramInfo kSrifProgramInfo = {"tulix-srif",
                                      "Usage: tulix-srif [options] -s <SRIF file>",
                                      "/etc/fido/tulix/srif.cfg",
                                      SrifOption::kRequired,
                                      LogLocking::kPlain,
                                      UnknownWord::kSetting,
                                      LogFailure::kConsole,
                                      "tulix-srif(1), srif.cfg(5)"};

namespace {

// The settings that name a path warn of a relative one once it is taken.
bool HandleSrifLogFile(ResponderState& state, TokenList& tokens, int lineNumber) {
  return HandleLogFile(tokens, lineNumber) && WarnOfRelativePath(state, state.logPath, lineNumber);
}

bool HandleSrifIndex(ResponderState& state, TokenList& tokens, int lineNumber) {
  return HandleIndex(state, tokens, lineNumber) &&
         WarnOfRelativePath(state, state.indexes.back().base, lineNumber);
}

bool HandleSrifMailDir(ResponderState& state, TokenList& tokens, int lineNumber) {
  return HandleMailDir(state, tokens, lineNumber) &&
         WarnOfRelativePath(state, *state.mailDir, lineNumber);
}

bool HandleSrifHistory(ResponderState& state, TokenList& tokens, int lineNumber) {
  return HandleHistory(state, tokens, lineNumber) &&
         WarnOfRelativePath(state, *state.historyPath, lineNumber);
}

constexpr KeywordRow<ResponderState> kSettings[] = {
    {"LogFile", HandleSrifLogFile},
    {"SetMode", HandleSetMode},
    {"Address", HandleAddress},
    {"Index", HandleSrifIndex},
    {"MailDir", HandleSrifMailDir},
    {"MailHeader", HandleMailHeader},
    {"MailFooter", HandleMailFooter},
    {"Limit", HandleLimit},
    {"MaxRequests", HandleMaxRequests},
    {"History", HandleSrifHistory},
    {"HistoryKeep", HandleHistoryKeep},
    {"MailKeep", HandleMailKeep},
    {"PacketPassword", HandlePacketPassword},
};

}  // namespace

bool HandleSrifSetting(ResponderState& state, TokenList& tokens, int lineNumber) {
  return DispatchKeyword(kSettings, state, tokens, lineNumber);
}

bool WarnOfRelativePath(ResponderState& state, const std::string& path, int lineNumber) {
  if (path.empty() || path.starts_with('/')) return true;
  for (const std::string& warned : state.relativePaths) {
    if (warned == path) return true;
  }
  state.relativePaths.push_back(path);
  const std::string used = PathFromWorkDir(state.workDir, path);
  if (state.checkOnly) {
    CheckWarning(state,
                 "relative path in cfg file line %d (%s) is used as %s here; the mailer starts "
                 "tulix-srif in a directory of its own.",
                 lineNumber, path.c_str(), used.c_str());
  } else {
    LogMessage(kLogNote,
               "Relative path in cfg file line %d (%s) is used as %s; the mailer starts "
               "tulix-srif in a directory of its own.",
               lineNumber, path.c_str(), used.c_str());
  }
  return true;
}
