// SPDX-License-Identifier: MIT
// tulix-srif: the program entry.
#include "common/frame.h"
#include "srif/options.h"
#include "srif/program.h"
#include "srif/responder.h"
#include "srif/responder_state.h"

// Hands RunProgram the callbacks that take the settings and run the responder. Both capture
// `state` by reference, so what HandleSrifSetting stores there reaches RunResponder; the locals
// live until RunProgram returns the exit status.
int main(int argc, char** argv) {
  ResponderState state;
  SrifReading reading;
  const ProgramHooks hooks = {[&state, &reading](TokenList& tokens, const ConfigLine& at) {
                                return HandleSrifSetting(state, reading, tokens, at);
                              },
                              [&state] { return RunResponder(state); },
                              {},
                              SrifOptions(state)};
  return RunProgram(argc, argv, kSrifProgramInfo, state, hooks);
}
