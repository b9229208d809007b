// SPDX-License-Identifier: MIT
#include "format/index_writing.h"

#include <cstdio>

void EndLookup(std::vector<LookupEntry>& lookup, std::uint32_t count) {
  // NoteDataLine leaves the newest run's last ordinal at 0 until another run starts, so the final
  // run is closed here; without any run there is nothing to close.
  if (!lookup.empty()) lookup.back().last = count;
}

std::string FormatLookupLine(const LookupEntry& entry) {
  char line[kMaxIndexLine + 1];
  const int length = std::snprintf(line, sizeof line, "%c %ld %u %u\n", entry.letter,
                                   static_cast<long>(entry.offset), entry.first, entry.last);
  return length > 0 ? std::string(line, static_cast<std::size_t>(length)) : std::string();
}
