#include "srif/program.h"

#include "common/config.h"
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

constexpr const char* kKeywords[] = {"LogFile",    "SetMode",    "Address", "Index",      "MailDir",
                                     "MailHeader", "MailFooter", "Limit",   "MaxRequests", "History",
                                     "HistoryKeep"};

}  // namespace

bool HandleSrifSetting(ResponderState& state, TokenList& tokens, int lineNumber) {
  switch (FindKeyword(kKeywords, tokens.front().text)) {
    case 1:
      return HandleLogFile(tokens, lineNumber);
    case 2:
      return HandleSetMode(state, tokens, lineNumber);
    case 3:
      return HandleAddress(state, tokens, lineNumber);
    case 4:
      return HandleIndex(state, tokens, lineNumber);
    case 5:
      return HandleMailDir(state, tokens, lineNumber);
    case 6:
    case 7:
      return HandleMailText(state, tokens, lineNumber);
    case 8:
      return HandleLimit(state, tokens, lineNumber);
    case 9:
      return HandleMaxRequests(state, tokens, lineNumber);
    case 10:
      return HandleHistory(state, tokens, lineNumber);
    case 11:
      return HandleHistoryKeep(state, tokens, lineNumber);
    default:
      return UnknownKeyword(lineNumber, tokens.front().text);
  }
}
