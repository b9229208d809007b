// SPDX-License-Identifier: MIT
// The primitives of writing an index (format/index_format.h): a data line, the
// lookup table that follows the data lines, a lookup line. The names of the
// files a rebuild keeps beside the index are the generation's
// (format/index_generation.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/index_format.h"

// Appends "name US path LF" or "name US path US password LF" to `out`, where
// the lines of a data file are gathered into blocks. Run once per entry, as
// NoteDataLine: both are inline.
inline void AppendDataLine(std::string& out, std::string_view name, std::string_view pathField,
                           std::optional<std::string_view> password) {
  out.append(name).push_back(kUnitSeparator);
  out.append(pathField);
  if (password) {
    out.push_back(kUnitSeparator);
    out.append(*password);
  }
  out.push_back('\n');
}

// Notes the data line with ordinal `ordinal` (from 1, in data order) at byte
// `position` in the lookup table: a name of another first byte than the one
// before starts a run. EndLookup closes the last run after `count` lines.
inline void NoteDataLine(std::vector<LookupEntry>& lookup, std::string_view name,
                         std::uint32_t position, std::uint32_t ordinal) {
  const unsigned char first = name.empty() ? '\0' : static_cast<unsigned char>(name.front());
  // Before the first run the letter is NUL, as no name begins with it.
  const unsigned char letter = lookup.empty() ? '\0' : lookup.back().letter;
  if (first == letter) return;
  if (!lookup.empty()) lookup.back().last = ordinal - 1;
  lookup.push_back({first, static_cast<std::int32_t>(position), ordinal, 0});
}

void EndLookup(std::vector<LookupEntry>& lookup, std::uint32_t count);

// One lookup line, "%c %ld %u %u\n".
std::string FormatLookupLine(const LookupEntry& entry);
