// SPDX-License-Identifier: MIT
// The prefilter of a search: one pass over the names of an index that finds
// the request lines whose scans would find nothing.
#pragma once

#include <vector>

#include "srif/index_open.h"
#include "srif/responder_state.h"

// Requests that begin with a wildcard each read the whole data file, with no
// early stop: a list of thousands of them would read it thousands of times.
// So would thousands of requests whose scans are not bisected (without
// BinarySearch, or under AnyCase), each reading a letter's run. One pass
// first finds out which of these requests match any name of the index; the
// others need no scan, as theirs would find nothing and end normally. Marks
// those requests; empty when there are too few of them for the pass to pay,
// or when the pass did not reach the end of the file (a read error, an
// over-long line), so that such scans still run and report it.
//
// A name can only match a pattern when it holds each literal run of the
// pattern (the characters between its wildcards), and ends in the run that
// follows its last wildcard: each name is tried only on the patterns whose
// longest run it holds (at its end, when that run is the pattern's end; a
// plain name is a run of its own); patterns made of wildcards alone match
// by the length of the name.
std::vector<bool> FindUnmatched(const ResponderState& state, OpenIndex& index);
