// SPDX-License-Identifier: MIT
#include "srif/program.h"

#include "common/check.h"
#include "common/config.h"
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

constexpr const char* kKeywords[] = {
    "LogFile", "SetMode",     "Address", "Index",       "MailDir",  "MailHeader",    "MailFooter",
    "Limit",   "MaxRequests", "History", "HistoryKeep", "MailKeep", "PacketPassword"};

}  // namespace

bool HandleSrifSetting(ResponderState& state, SrifReading& reading, TokenList& tokens,
                       int lineNumber) {
  switch (FindKeyword(kKeywords, tokens.front().text)) {
    case 1:
      return HandleLogFile(tokens, lineNumber) &&
             WarnOfRelativePath(state, reading, state.logPath, lineNumber);
    case 2:
      return HandleSetMode(state, tokens, lineNumber);
    case 3:
      return HandleAddress(state, tokens, lineNumber);
    case 4:
      return HandleIndex(state, tokens, lineNumber) &&
             WarnOfRelativePath(state, reading, state.indexes.back().base, lineNumber);
    case 5:
      return HandleMailDir(state, tokens, lineNumber) &&
             WarnOfRelativePath(state, reading, *state.mailDir, lineNumber);
    case 6:
    case 7:
      return HandleMailText(state, tokens, lineNumber);
    case 8:
      return HandleLimit(state, tokens, lineNumber);
    case 9:
      return HandleMaxRequests(state, tokens, lineNumber);
    case 10:
      return HandleHistory(state, tokens, lineNumber) &&
             WarnOfRelativePath(state, reading, *state.historyPath, lineNumber);
    case 11:
      return HandleHistoryKeep(state, tokens, lineNumber);
    case 12:
      return HandleMailKeep(state, tokens, lineNumber);
    case 13:
      return HandlePacketPassword(state, tokens, lineNumber);
    default:
      return UnknownKeyword(lineNumber, tokens.front().text, kKeywords);
  }
}

bool WarnOfRelativePath(ResponderState& state, SrifReading& reading, const std::string& path,
                        int lineNumber) {
  if (path.empty() || path.starts_with('/')) return true;
  for (const std::string& warned : reading.relativePaths) {
    if (warned == path) return true;
  }
  reading.relativePaths.push_back(path);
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
