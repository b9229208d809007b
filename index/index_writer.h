// Writing one index: the data, lookup, alias and offset files of a base path.
#pragma once

#include <string>

#include "common/tokens.h"
#include "index/indexer_state.h"

// Orders the collected entries by name, stably and byte-wise (see IndexEntries::Sort).
void SortEntries(IndexerState& state);

// Carries out an Index line ("Index <base path>", the last pair counting):
// sorts what was collected and writes "<base>.data", ".lookup", ".alias" and
// ".offset" together, the offset file only in mode BinarySearch.
//
// The previous index stays exactly as it was unless all four files could be
// opened and locked: they are opened without emptying, locked without
// waiting, and emptied only then. It also stays when there is nothing to
// write (no message) or more than kMaxIndexEntries entries ("Fileindex
// overrun (%s)!"). Once emptied, a failed write, flush or close of a file
// ("Write error for index data file (%s)!" and its kin) leaves the index
// incomplete. On success logs "Processed %ld files for index \"%s\"." when the
// base path has a last component, and resets `fileCount`.
//
// Entries and aliases are emptied whatever the outcome; modes and excludes stay.
[[nodiscard]] bool WriteIndex(IndexerState& state, TokenList& tokens, int lineNumber);
