// SPDX-License-Identifier: MIT
#include "format/index_writing.h"

#include <cstdio>

void FormatDataLine(std::string& line, std::string_view name, std::string_view pathField,
                    std::optional<std::string_view> password) {
  line.assign(name).push_back(kUnitSeparator);
  line.append(pathField);
  if (password) {
    line.push_back(kUnitSeparator);
    line.append(*password);
  }
  line.push_back('\n');
}

void NoteDataLine(std::vector<LookupEntry>& lookup, std::string_view name, std::uint32_t position,
                  std::uint32_t ordinal) {
  const unsigned char first = name.empty() ? '\0' : static_cast<unsigned char>(name.front());
  // Before the first run the letter is NUL, as no name begins with it.
  const unsigned char letter = lookup.empty() ? '\0' : lookup.back().letter;
  if (first == letter) return;
  if (!lookup.empty()) lookup.back().last = ordinal - 1;
  lookup.push_back({first, static_cast<std::int32_t>(position), ordinal, 0});
}

void EndLookup(std::vector<LookupEntry>& lookup, std::uint32_t count) {
  if (!lookup.empty()) lookup.back().last = count;
}

std::string FormatLookupLine(const LookupEntry& entry) {
  char line[kMaxIndexLine + 1];
  const int length = std::snprintf(line, sizeof line, "%c %ld %u %u\n", entry.letter,
                                   static_cast<long>(entry.offset), entry.first, entry.last);
  return length > 0 ? std::string(line, static_cast<std::size_t>(length)) : std::string();
}
