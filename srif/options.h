// SPDX-License-Identifier: MIT
// The command line options of tulix-srif beside those of every program: the
// SRIF file (-s), a trial answer (--try), the statistics (--stats...) and
// the binkd configuration that -t checks (--binkd).
#pragma once

#include "common/frame.h"
#include "srif/responder_state.h"

// The lines of the help for these options.
extern const char* const kSrifOptionHelp;

// The options, filling `state`.
ProgramOptions SrifOptions(ResponderState& state);
