// SPDX-License-Identifier: MIT
// Request lines that need no search of their own: lines with the words of an
// earlier line are not searched at all, and lines that ask for the same name
// pattern (only their password or update words differ) share one search of
// each index, the first line recording what it found for the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "srif/file_access.h"
#include "srif/index_open.h"
#include "srif/responder_state.h"

// The distinct name patterns of the lines to search: `of[i]` is the number
// of request i's pattern, kNoPattern for a line that is not searched, and
// `count` how many there are.
struct PatternGroups {
  static constexpr std::uint32_t kNoPattern = UINT32_MAX;
  std::vector<std::uint32_t> of;
  std::size_t count = 0;
};

// Lines beyond the MaxRequests ceiling, and lines with the same words as an
// earlier one, are not searched; the others are grouped by their pattern,
// for the search they share in every index. The earlier lines are found
// through tables of request numbers open at their hash (linear probing, at
// most half full): one hash of each name, two allocations for a list of any
// length, none per line.
PatternGroups MarkUnsearched(ResponderState& state);

// The matches one search of a name pattern found in an index, kept for the
// later lines of the list that ask for the same pattern with other password
// or update words: they share the search, and a match they cannot take
// costs a few comparisons instead of a scan, an alias and a file opened.
struct Recorded {
  std::size_t start = 0;  // the data line, in Recording::lines
  std::uint16_t nameLength = 0;
  std::uint16_t lineLength = 0;
  bool pathMade = false;
  bool unresolved = false;       // its alias did not resolve: `path` is the text
  bool carriable = true;         // no blank or control byte in `path`
  std::string path;              // as AcceptMatch is given it, once made
  ExaminedFile* exam = nullptr;  // once examined in this index
};
struct Recording {
  std::string lines;
  std::vector<Recorded> matches;
  std::vector<std::size_t> passStarts;  // the first match of each pass
  std::size_t bytes = 0;
  bool usable = true;  // every pass ran to its end, and the room sufficed
};

// The lines of one pattern in the index being searched. Its recording lies
// apart: of a list of thousands of patterns few have a later line.
struct PatternSearch {
  std::size_t remaining = 0;             // lines not yet searched
  std::unique_ptr<Recording> recording;  // made by the first line that searched
};

// Keeps a match of the search that `recording` records: its data line of
// which the first `nameLength` bytes are the name, and its path as far as
// AcceptMatch is given it (`made`). A recording that outgrows the room all
// recordings of one answer may take (`recordedBytes`, of all of them) is
// dropped: the later lines of its pattern search on their own.
void RecordMatch(Recording& recording, std::string_view line, std::size_t nameLength,
                 const std::string& path, MatchPath made, std::size_t& recordedBytes);

// Empties `recording`, gives its room back to `recordedBytes` and marks it
// unusable: the later lines, if any, search on their own.
void DropRecording(Recording& recording, std::size_t& recordedBytes);

// A later line of a pattern whose matches were recorded: each match is
// decided as a scan would hand it to AcceptMatch, in the same order. Once
// the answer keeps no more refusals, a match that can only be refused (a
// password that does not fit, a file sent already, not available, held back
// by the update word) is counted here as AcceptMatch would count it; the
// others go to AcceptMatch.
void ReplayRecording(ResponderState& state, OpenIndex& index, RequestEntry& request,
                     Recording& recording);
