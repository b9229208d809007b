// SPDX-License-Identifier: MIT
// tulix-srif: the program entry.
#include "common/frame.h"
#include "srif/program.h"
#include "srif/responder.h"
#include "srif/responder_state.h"

int main(int argc, char** argv) {
  ResponderState state;
  SrifReading reading;
  const ProgramHooks hooks = {[&state, &reading](TokenList& tokens, int lineNumber) {
                                return HandleSrifSetting(state, reading, tokens, lineNumber);
                              },
                              [&state] { return RunResponder(state); },
                              {}};
  return RunProgram(argc, argv, kSrifProgramInfo, state, hooks);
}
