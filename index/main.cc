// SPDX-License-Identifier: MIT
// tulix-index: the program entry.
#include "common/config.h"
#include "common/frame.h"
#include "index/indexer_state.h"
#include "index/program.h"

// All the work happens while the script runs; after it only the outcome of
// what it left out (a Magic line whose file was not there) is added.
int main(int argc, char** argv) {
  IndexerState state;
  const SettingHandler handler = [&state](TokenList& tokens, const ConfigLine& at) {
    return HandleIndexCommand(state, tokens, at);
  };
  return RunProgram(argc, argv, kIndexProgramInfo, state,
                    {handler, [&state] { return !state.magicLeftOut; }, {}, {}});
}
