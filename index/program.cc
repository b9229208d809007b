// SPDX-License-Identifier: MIT
#include "index/program.h"

#include "common/config.h"
#include "common/keyword_table.h"
#include "index/index_config.h"

// Looks up each script line's command in one table and runs its handler, with the run's state
// carrying what one line collects to the next.
const ProgramInfo kIndexProgramInfo = {"tulix-index",
                                       "Usage: tulix-index [options]",
                                       "/etc/fido/tulix/index.cfg",
                                       nullptr,
                                       LogLocking::kLocked,
                                       UnknownWord::kCommand,
                                       LogFailure::kStop,
                                       "tulix-index(1), index.cfg(5)"};

namespace {

// Drops the state, which the log file command does not need, so that the handler fits the table's
// row type.
bool HandleIndexLogFile(IndexerState&, TokenList& tokens, const ConfigLine& at) {
  return HandleLogFile(tokens, at);
}

constexpr KeywordRow<IndexerState> kCommands[] = {
    {"LogFile", HandleIndexLogFile}, {"SetMode", HandleSetMode},     {"Reset", HandleReset},
    {"Magic", HandleMagic},          {"MagicPath", HandleMagicPath}, {"Exclude", HandleExclude},
    {"FileArea", HandleFileArea},    {"Index", HandleIndex},
};

}  // namespace

// The state is passed by reference: entries a FileArea line adds are still there when a later
// Index line writes them.
bool HandleIndexCommand(IndexerState& state, TokenList& tokens, const ConfigLine& at) {
  return DispatchKeyword(kCommands, state, tokens, at);
}
