// SPDX-License-Identifier: MIT
// The commands of the indexer's script, one handler per command word. Each
// takes the whole token list of its line (the command word first, in any
// letter case) and the line's place, and acts at once; false stops the script.
// A line that does not fit its command's grammar logs "Syntax error in cfg
// file, line %d!".
#pragma once

#include "common/config.h"
#include "common/tokens.h"
#include "index/indexer_state.h"

// SetMode [PathAliases] [BinarySearch] ...: turns modes on, word by word.
[[nodiscard]] bool HandleSetMode(IndexerState& state, TokenList& tokens, const ConfigLine& at);

// Reset [SetMode] [Excludes] ...: all modes off; the exclude list emptied.
[[nodiscard]] bool HandleReset(IndexerState& state, TokenList& tokens, const ConfigLine& at);

// Magic <name> File <path> [PW <password>]: one entry for a regular file,
// the path stored as written (a relative one checked against `workDir`).
[[nodiscard]] bool HandleMagic(IndexerState& state, TokenList& tokens, const ConfigLine& at);

// MagicPath <directory>: every magic file of the directory.
[[nodiscard]] bool HandleMagicPath(IndexerState& state, TokenList& tokens, const ConfigLine& at);

// Exclude <pattern>: keeps matching file names out of later scans.
[[nodiscard]] bool HandleExclude(IndexerState& state, TokenList& tokens, const ConfigLine& at);

// FileArea <directory> [AutoMagic] [Depth <0..10>] [PW <password>]: scans an
// area. A depth that is not a number from 0 to 10 logs "Invalid recursion
// depth in cfg line %d!" and the area is scanned with depth 0.
[[nodiscard]] bool HandleFileArea(IndexerState& state, TokenList& tokens, const ConfigLine& at);

// Index <base path>: writes the collected entries as one index.
[[nodiscard]] bool HandleIndex(IndexerState& state, TokenList& tokens, const ConfigLine& at);
