// SPDX-License-Identifier: MIT
// Test helper: writes the four files of an index by hand, as tulix-index
// lays them out, so that tests of the responder control every byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/index_format.h"
#include "tests/testing.h"

struct TestEntry {
  std::string name;
  std::string pathField;  // "/dir/", "%0%/", "/full/path"
  std::optional<std::string> password;
};

enum class OffsetFile {
  kWritten,
  kEmpty,      // as built without BinarySearch
  kShifted,    // damaged: every value one byte into its line
  kTruncated,  // damaged: only the first half of the values
};

// Sorts the entries by name (byte-wise, stable) and writes base.data,
// base.lookup, base.alias (the given directory lines) and base.offset.
inline void WriteTestIndex(const std::string& base, std::vector<TestEntry> entries,
                           const std::vector<std::string>& aliases = {},
                           OffsetFile offsets = OffsetFile::kWritten) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TestEntry& a, const TestEntry& b) { return a.name < b.name; });
  std::string data, lookup, offset, alias;
  std::uint32_t ordinal = 0;
  struct Run {
    char letter;
    std::size_t offset;
    std::uint32_t first, last;
  };
  std::vector<Run> runs;
  for (const TestEntry& entry : entries) {
    ++ordinal;
    unsigned char record[kOffsetRecordSize];
    EncodeOffset(static_cast<std::uint32_t>(data.size() + (offsets == OffsetFile::kShifted)),
                 record);
    offset.append(reinterpret_cast<const char*>(record), kOffsetRecordSize);
    if (!entry.name.empty()) {
      if (runs.empty() || runs.back().letter != entry.name[0]) {
        runs.push_back({entry.name[0], data.size(), ordinal, ordinal});
      }
      runs.back().last = ordinal;
    }
    data += entry.name + kUnitSeparator + entry.pathField;
    if (entry.password) data += kUnitSeparator + *entry.password;
    data += '\n';
  }
  for (const Run& run : runs) {
    lookup += std::string(1, run.letter) + " " + std::to_string(run.offset) + " " +
              std::to_string(run.first) + " " + std::to_string(run.last) + "\n";
  }
  for (const std::string& line : aliases) alias += line + "\n";
  WriteFile(IndexFileName(base, IndexFile::kData), data);
  WriteFile(IndexFileName(base, IndexFile::kLookup), lookup);
  WriteFile(IndexFileName(base, IndexFile::kAlias), alias);
  if (offsets == OffsetFile::kEmpty) offset.clear();
  if (offsets == OffsetFile::kTruncated) offset.resize(offset.size() / 8 * kOffsetRecordSize);
  WriteFile(IndexFileName(base, IndexFile::kOffset), offset);
}
