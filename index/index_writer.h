// SPDX-License-Identifier: MIT
// Writing one index: the data, lookup, alias and offset files of a base path.
#pragma once

#include <string>

#include "common/config.h"
#include "common/tokens.h"
#include "index/indexer_state.h"

// Orders the collected entries by name, stably and byte-wise (see IndexEntries::Sort).
void SortEntries(IndexerState& state);

// Carries out an Index line ("Index <base path>", the last pair counting):
// sorts what was collected and writes the data, lookup, alias and offset
// files of the base path together (format/index_format.h), the offset file
// only in mode BinarySearch.
//
// The four files are opened without emptying and locked without waiting,
// the new ones written beside them, and renamed over them as a whole new
// generation, its generation file last (see format/index_generation.h).
// The previous generation stays exactly as it was, and answering, when a
// file cannot be opened or locked ("Can't open index files (%s)! (reason)",
// "Can't lock index files (%s)! (reason)"), when there are more than
// kMaxIndexEntries entries ("Fileindex overrun (%s)!"), and when any write,
// flush, close or rename fails ("Write error for index data file (%s)!
// (reason)" and its kin, "Write error for index generation file (%s)!
// (reason)"): the previous files are kept linked aside until the new
// generation is complete, and put back.
//
// With nothing collected, an existing index (its data file is there) stays
// as it was ("No files for index (%s), the existing index is kept."), and
// where there is none an empty one is written ("No files for index (%s), an
// empty index is written."); either way the command succeeds. On success
// logs "Processed %ld files for index \"%s\"." when the base path has a last
// component; `fileCount` starts again from 0 after every Index.
//
// Entries and aliases are emptied whatever the outcome; modes and excludes stay.
[[nodiscard]] bool WriteIndex(IndexerState& state, TokenList& tokens, const ConfigLine& at);
