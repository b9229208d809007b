// tulix-list: the program entry and its keyword table.
#include "common/config.h"
#include "common/frame.h"
#include "common/tokens.h"
#include "list/layout.h"
#include "list/list_settings.h"
#include "list/lister_state.h"

namespace {

const ProgramInfo kProgram = {
    "tulix-list",      "Usage: tulix-list [options]", "/etc/fido/tulix/list.cfg",
    SrifOption::kNone, LogLocking::kLocked,           UnknownWord::kSetting};

constexpr const char* kKeywords[] = {"LogFile",  "Exclude", "InfoMode", "Define",
                                     "FileList", "AddText", "FileArea", "Reset"};

bool HandleSetting(ListerState& state, TokenList& tokens, int lineNumber) {
  switch (FindKeyword(kKeywords, tokens.front().text)) {
    case 1:
      return HandleLogFile(tokens, lineNumber);
    case 2:
      return HandleExclude(state, tokens, lineNumber);
    case 3:
      return HandleInfoMode(state, tokens, lineNumber);
    case 4:
      return DefineLayout(state, tokens, lineNumber);
    case 5:
      return HandleFileList(state, tokens, lineNumber);
    case 6:
      return HandleAddText(state, tokens, lineNumber);
    case 7:
      return HandleFileArea(state, tokens, lineNumber);
    case 8:
      return HandleReset(state, tokens, lineNumber);
    default:
      return UnknownKeyword(lineNumber, tokens.front().text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A script that ran through closes its list as its last step, so a write
  // error found by that close still fails the run; after a failed line the
  // list is closed before the end line.
  ListerState state;
  const ProgramHooks hooks = {[&state](TokenList& tokens, int lineNumber) {
                                return HandleSetting(state, tokens, lineNumber);
                              },
                              [&state] { return FinishFileList(state); },
                              [&state] { static_cast<void>(FinishFileList(state)); }};
  return RunProgram(argc, argv, kProgram, state, hooks);
}
