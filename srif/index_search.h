// SPDX-License-Identifier: MIT
// Answering the requests from the indexes that tulix-index wrote: for every
// index in configuration order and every request in list order, find where
// the names that can match begin in the sorted data file, scan forward while
// the order allows a match, and hand every matching entry to AcceptMatch.
// The data file is read, never loaded: a scan costs the lines it passes.
#pragma once

#include "srif/responder_state.h"

// Searches every index for every request. False when no index could be used
// at all, when a scan ended on a read error or an over-long data line, or
// when the alias of a match did not resolve (never named: the index is
// damaged); a request that finds nothing is a normal answer. An index whose
// files cannot be opened, or whose lookup file is empty or malformed, is
// skipped with its message and the others are still searched. An index
// whose files are not the ones its generation file names, also when opened a
// second time, is damaged: nothing of it is searched, and the result is
// false. Lines beyond MaxRequests, lines with the words of an earlier line,
// and lines that could no longer change the answer are not searched: their
// `skipped` says why. Lines that ask for the same name pattern (only their
// password or update words differ) share one search of each index, and each
// file is opened once per answer; the answer is the same as if every line
// searched on its own (SharedSearch::kOff, for the tests that check it).
enum class SharedSearch { kOn, kOff };
[[nodiscard]] bool SearchIndexes(ResponderState& state, SharedSearch sharing = SharedSearch::kOn);
