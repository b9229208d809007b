// SPDX-License-Identifier: MIT
// tulix-srif as a program: its identity for the frame and the dispatcher of
// srif.cfg lines.
#pragma once

#include <string>
#include <vector>

#include "common/frame.h"
#include "common/tokens.h"
#include "srif/responder_state.h"

extern const ProgramInfo kSrifProgramInfo;

// What the reading of srif.cfg keeps for itself, for one run.
struct SrifReading {
  std::vector<std::string> relativePaths;  // relative paths warned of, once each
};

// One line of srif.cfg, its first word the keyword as written; an unknown
// keyword logs "Unknown setting in cfg file line %d (%s)!". False stops the
// reading of the configuration.
bool HandleSrifSetting(ResponderState& state, SrifReading& reading, TokenList& tokens,
                       const ConfigLine& at);

// A path of srif.cfg that is relative depends on the directory the responder
// is started in, which the mailer chooses: logs (under -t: warns) once per
// path and run which path it stands for now. Always true.
bool WarnOfRelativePath(ResponderState& state, SrifReading& reading, const std::string& path,
                        const ConfigLine& at);
