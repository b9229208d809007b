// tulix-srif: the program entry and its keyword table.
#include "common/config.h"
#include "common/frame.h"
#include "common/tokens.h"
#include "srif/responder.h"
#include "srif/responder_config.h"
#include "srif/responder_state.h"

namespace {

const ProgramInfo kProgram = {"tulix-srif",
                              "Usage: tulix-srif [options] -s <SRIF file>",
                              "/etc/fido/tulix/srif.cfg",
                              SrifOption::kRequired,
                              LogLocking::kPlain,
                              UnknownWord::kSetting};

constexpr const char* kKeywords[] = {"LogFile", "SetMode",    "Address",    "Index",
                                     "MailDir", "MailHeader", "MailFooter", "Limit"};

bool HandleSetting(ResponderState& state, TokenList& tokens, int lineNumber) {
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
    default:
      return UnknownKeyword(lineNumber, tokens.front().text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ResponderState state;
  const ProgramHooks hooks = {[&state](TokenList& tokens, int lineNumber) {
                                return HandleSetting(state, tokens, lineNumber);
                              },
                              [&state] { return RunResponder(state); },
                              {}};
  return RunProgram(argc, argv, kProgram, state, hooks);
}
