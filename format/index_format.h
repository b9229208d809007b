// SPDX-License-Identifier: MIT
// The four files of one index, the only contract between tulix-index, which
// writes them, and tulix-srif, which reads them. Header-only, so that srif/
// includes it without linking anything of index/.
//
// An index is named by its base path B (the argument of an `Index` line):
//
//   B.data    one line per requestable entry, sorted byte-wise (stable) by name:
//               name US path LF   or   name US path US password LF   (US = 0x1F)
//             the path field is a directory "/srv/files/docs/" (add the name),
//             an alias "%20%/" (alias line at byte 20, "/", the name), or a
//             full path "/srv/files/allfiles.zip" (magic and AutoMagic entries).
//               readme.txt\x1f%20%/\n
//   B.lookup  one line per distinct first byte, in data order: letter, byte
//             position of its first data line, first and last ordinal:
//               r 66 4 4\n
//   B.alias   directory paths without trailing "/", one per scanned directory:
//               /srv/files/docs\n
//   B.offset  binary: the data-line positions as 32-bit little-endian values,
//             4 x (k - 1) for ordinal k; empty unless built with BinarySearch.
//
// Every text line holds at most 4094 bytes, LF included. Positions are 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char kUnitSeparator = '\x1f';
inline constexpr char kAliasMark = '%';
inline constexpr std::size_t kMaxIndexLine = 4094;  // LF included
inline constexpr std::uint32_t kMaxIndexEntries = 999999;
inline constexpr std::uint32_t kMaxAliases = 10000;
inline constexpr std::size_t kOffsetRecordSize = 4;
// Data-file positions are signed 32-bit in the lookup file: the start of the
// last data line must not lie beyond this.
inline constexpr std::uint64_t kMaxDataPosition = INT32_MAX;

enum class IndexFile { kData, kLookup, kAlias, kOffset };

inline std::string IndexFileName(const std::string& base, IndexFile file) {
  switch (file) {
    case IndexFile::kData:
      return base + ".data";
    case IndexFile::kLookup:
      return base + ".lookup";
    case IndexFile::kAlias:
      return base + ".alias";
    case IndexFile::kOffset:
      return base + ".offset";
  }
  return base;
}

// One line of a lookup file: "%c %ld %u %u\n".
struct LookupEntry {
  unsigned char letter = 0;  // first byte of the names of this run
  std::int32_t offset = 0;   // data-file position of the run's first line, >= 0
  std::uint32_t first = 0;   // ordinal of that line, >= 1
  std::uint32_t last = 0;    // ordinal of the run's last line, >= first
};

// Offset-file records are little-endian whatever the host is.
inline void EncodeOffset(std::uint32_t value, unsigned char out[kOffsetRecordSize]) {
  for (std::size_t i = 0; i < kOffsetRecordSize; ++i)
    out[i] = static_cast<unsigned char>(value >> (8 * i));
}
inline std::uint32_t DecodeOffset(const unsigned char in[kOffsetRecordSize]) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < kOffsetRecordSize; ++i)
    value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return value;
}
