// SPDX-License-Identifier: MIT
// tulix-list: the program entry.
#include "common/frame.h"
#include "list/list_settings.h"
#include "list/lister_state.h"
#include "list/program.h"

int main(int argc, char** argv) {
  // A script that ran through closes its list as its last step, so a write
  // error found by that close still fails the run; after a failed line the
  // list is closed before the end line, and the old list is kept.
  ListerState state;
  const ProgramHooks hooks = {
      [&state](TokenList& tokens, const ConfigLine& at) {
        return HandleListSetting(state, tokens, at);
      },
      [&state] { return FinishFileList(state, ListEnd::kComplete); },
      [&state] { static_cast<void>(FinishFileList(state, ListEnd::kCutShort)); },
      {}};
  return RunProgram(argc, argv, kListProgramInfo, state, hooks);
}
