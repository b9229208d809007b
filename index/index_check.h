// SPDX-License-Identifier: MIT
// The check mode of tulix-index (option -t): each command of the script
// checks what it names instead of acting, and writes nothing. Every function
// gives its findings (common/check.h) and returns true, so that the check
// goes on to the end of the script; a syntax error still stops it.
#pragma once

#include <string>

#include "index/indexer_state.h"

// A FileArea: the directory, and its subdirectories down to `depth`, can be
// read; a warning when it lies under /home.
void CheckFileArea(IndexerState& state, const std::string& directory, int depth);

// A Magic line: the file to send, or for a pattern at least one regular file
// that matches it, can be read.
void CheckMagic(IndexerState& state, const std::string& name, const std::string& file);

// A MagicPath: the directory, and every magic file in it, can be read.
void CheckMagicPath(IndexerState& state, const std::string& directory);

// An Index: the four files can be opened for writing (to be locked) or
// created, and the generation file, and with it the temporaries and the
// renames, can be made in their directory.
void CheckIndex(IndexerState& state, const std::string& base);
