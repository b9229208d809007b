// SPDX-License-Identifier: MIT
// tulix-list as a program: its identity for the frame and the dispatcher of
// the settings of its script.
#pragma once

#include "common/frame.h"
#include "common/tokens.h"
#include "list/lister_state.h"

extern const ProgramInfo kListProgramInfo;

// One line of list.cfg, its first word the keyword as written; it acts at
// once. An unknown keyword logs "Unknown setting in cfg file line %d (%s)!".
// False stops the script.
bool HandleListSetting(ListerState& state, TokenList& tokens, const ConfigLine& at);
