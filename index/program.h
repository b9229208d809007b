// SPDX-License-Identifier: MIT
// tulix-index as a program: its identity for the frame and the dispatcher of
// the commands of its script.
#pragma once

#include "common/frame.h"
#include "common/tokens.h"
#include "index/indexer_state.h"

extern const ProgramInfo kIndexProgramInfo;

// One line of the script, its first word the command as written; it acts at
// once. An unknown command logs "Unknown command in cfg file line %d (%s)!".
// False stops the script.
bool HandleIndexCommand(IndexerState& state, TokenList& tokens, const ConfigLine& at);
