// SPDX-License-Identifier: MIT
// Fuzz entry of tulix-index: a whole script, run in a sandbox.
#include <filesystem>

#include "common/config.h"
#include "common/frame.h"
#include "fuzz/entries/fuzz_entries.h"
#include "fuzz/entries/index_contract.h"
#include "fuzz/entries/sandbox.h"
#include "index/indexer_state.h"
#include "index/program.h"

void FuzzIndexScript(const std::uint8_t* data, std::size_t size) {
  Sandbox sandbox;
  IndexerState state;
  SetUpRun(state, kIndexProgramInfo);
  state.configPath = sandbox / ".cfg/index.cfg";
  state.workDir = sandbox.path();
  WriteBytes(state.configPath, AsText(data, size));
  static_cast<void>(ReadRunConfig([&state](TokenList& tokens, const ConfigLine& at) {
    NeutralizePaths(tokens);
    return HandleIndexCommand(state, tokens, at);
  }));
  TearDownRun();
  // Whatever the script did, every index it wrote must be searchable.
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.path())) {
    if (entry.path().extension() == ".lookup") {
      CheckIndexContract(entry.path().parent_path() / entry.path().stem());
    }
  }
}
