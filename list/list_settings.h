// SPDX-License-Identifier: MIT
// The settings of tulix-list. The configuration is a script: each handler
// acts when its line is read, and a false result ends the script.
#pragma once

#include "common/config.h"
#include "common/tokens.h"
#include "list/file_list.h"
#include "list/lister_state.h"

bool HandleExclude(ListerState& state, TokenList& tokens, const ConfigLine& at);
bool HandleInfoMode(ListerState& state, TokenList& tokens, const ConfigLine& at);
bool HandleFileList(ListerState& state, TokenList& tokens, const ConfigLine& at);
bool HandleAddText(ListerState& state, TokenList& tokens, const ConfigLine& at);
// FileArea <title> Path <directory> [Info <text>] [Depth <0..10>], in any
// order. A depth that is not a number from 0 to 10 logs "Invalid recursion
// depth in cfg line %d!" and the area is read with depth 0, as the indexer
// does. Fails without a message of its own, reading nothing, while no list is
// open.
bool HandleFileArea(ListerState& state, TokenList& tokens, const ConfigLine& at);
bool HandleReset(ListerState& state, TokenList& tokens, const ConfigLine& at);

// The end of a script: closes a list still open, which replaces the old
// list only when the script ran through (kComplete). False when its close
// found a write error, or an area had a fault that cost only itself (an area
// left out, a files.bbs line that did not fit or not read to its end, an
// Update that could not write).
bool FinishFileList(ListerState& state, ListEnd end);

// The Define setting: "Define files.bbs ..." or "Define Filelist ..." sets
// the lister's layout of that kind (DefineBbsLayout, DefineListLayout in
// layout.h).
bool DefineLayout(ListerState& state, TokenList& tokens, const ConfigLine& at);
