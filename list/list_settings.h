// The settings of tulix-list. The configuration is a script: each handler
// acts when its line is read, and a false result ends the script.
#pragma once

#include "common/tokens.h"
#include "list/lister_state.h"

bool HandleExclude(ListerState& state, TokenList& tokens, int lineNumber);
bool HandleInfoMode(ListerState& state, TokenList& tokens, int lineNumber);
bool HandleFileList(ListerState& state, TokenList& tokens, int lineNumber);
bool HandleAddText(ListerState& state, TokenList& tokens, int lineNumber);
// Fails without a message of its own, reading nothing, while no list is open.
bool HandleFileArea(ListerState& state, TokenList& tokens, int lineNumber);
bool HandleReset(ListerState& state, TokenList& tokens, int lineNumber);

// The end of a script that ran through: closes a list still open. False when
// its close found a write error.
bool FinishFileList(ListerState& state);
