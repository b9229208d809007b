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

// "name US path LF" or "name US path US password LF" into `line`.
void FormatDataLine(std::string& line, std::string_view name, std::string_view pathField,
                    std::optional<std::string_view> password);

// Notes the data line with ordinal `ordinal` (from 1, in data order) at byte
// `position` in the lookup table: a name of another first byte than the one
// before starts a run. EndLookup closes the last run after `count` lines.
void NoteDataLine(std::vector<LookupEntry>& lookup, std::string_view name, std::uint32_t position,
                  std::uint32_t ordinal);
void EndLookup(std::vector<LookupEntry>& lookup, std::uint32_t count);

// One lookup line, "%c %ld %u %u\n".
std::string FormatLookupLine(const LookupEntry& entry);
