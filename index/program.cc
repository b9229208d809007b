// SPDX-License-Identifier: MIT
#include "index/program.h"

#include "common/config.h"
#include "index/index_config.h"

const ProgramInfo kIndexProgramInfo = {"tulix-index",
                                       "Usage: tulix-index [options]",
                                       "/etc/fido/tulix/index.cfg",
                                       SrifOption::kNone,
                                       LogLocking::kLocked,
                                       UnknownWord::kCommand,
                                       LogFailure::kStop,
                                       "tulix-index(1), index.cfg(5)"};

namespace {

constexpr const char* kCommands[] = {"LogFile",   "SetMode", "Reset",    "Magic",
                                     "MagicPath", "Exclude", "FileArea", "Index"};

}  // namespace

bool HandleIndexCommand(IndexerState& state, TokenList& tokens, int lineNumber) {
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
      return UnknownKeyword(lineNumber, tokens.front().text, kCommands);
  }
}
