// tulix-index: the program entry and its command table.
#include "common/config.h"
#include "common/frame.h"
#include "common/tokens.h"
#include "index/index_config.h"
#include "index/indexer_state.h"

namespace {

const ProgramInfo kProgram = {"tulix-index",
                              "Usage: tulix-index [options]",
                              "/etc/fido/tulix/index.cfg",
                              SrifOption::kNone,
                              LogLocking::kLocked,
                              UnknownWord::kCommand};

constexpr const char* kCommands[] = {"LogFile",   "SetMode", "Reset",    "Magic",
                                     "MagicPath", "Exclude", "FileArea", "Index"};

bool HandleCommand(IndexerState& state, TokenList& tokens, int lineNumber) {
  switch (FindKeyword(kCommands, tokens.front().text)) {
    case 1:
      return HandleLogFile(tokens, lineNumber);
    case 2:
      return HandleSetMode(state, tokens, lineNumber);
    case 3:
      return HandleReset(state, tokens, lineNumber);
    case 4:
      return HandleMagic(state, tokens, lineNumber);
    case 5:
      return HandleMagicPath(state, tokens, lineNumber);
    case 6:
      return HandleExclude(state, tokens, lineNumber);
    case 7:
      return HandleFileArea(state, tokens, lineNumber);
    case 8:
      return HandleIndex(state, tokens, lineNumber);
    default:
      return UnknownKeyword(lineNumber, tokens.front().text);
  }
}

}  // namespace

// All the work happens while the script runs: nothing follows the reading.
int main(int argc, char** argv) {
  IndexerState state;
  const SettingHandler handler = [&state](TokenList& tokens, int lineNumber) {
    return HandleCommand(state, tokens, lineNumber);
  };
  return RunProgram(argc, argv, kProgram, state, {handler, {}, {}});
}
