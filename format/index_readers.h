// SPDX-License-Identifier: MIT
// Reading the lookup, alias and offset files of an index (format/index_format.h);
// the data file has its own reader (format/data_reader.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/index_format.h"

// Reads a lookup file into `entries`. False when it cannot be opened, is
// empty, or holds a malformed line ("Syntax error in index lookup file (%s)!").
[[nodiscard]] bool ReadLookup(const std::string& path, std::vector<LookupEntry>& entries);
// The same for a lookup file that is open already; `path` names it in messages.
[[nodiscard]] bool ReadLookup(std::FILE* file, const std::string& path,
                              std::vector<LookupEntry>& entries);

// One lookup line as the indexer writes it, "%c %ld %u %u": the letter is the
// line's first byte, any byte at all (a blank, a tab, "#", a quote or a
// backslash included); one blank; then exactly three decimal numbers
// separated by blanks or tabs: an offset >= 0, a first ordinal >= 1 and a
// last ordinal >= first. Appends the entry when valid.
[[nodiscard]] bool ParseLookupLine(std::string_view line, std::vector<LookupEntry>& entries);

// The alias file of an index, read in blocks that stay in memory while the
// index is searched: an answer that names thousands of files in a few
// directories reads each block of the file once. At most kCachedBlocks
// blocks (2 MiB) are held, room for the aliases of any index the indexer
// writes unless their paths are very long; beyond that the block used
// longest ago makes room.
class AliasReader {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr std::size_t kCachedBlocks = 32;

  // Reads the open file `fd` (with pread: its offset is not used), which it
  // does not own.
  explicit AliasReader(int fd) : fd_(fd) { blocks_.reserve(kCachedBlocks); }

  // The alias line at byte `position`, as ReadAlias checks it; none when it
  // is not there or not in the format (not logged).
  std::optional<std::string> LineAt(std::int64_t position);

 private:
  struct Block {
    bool held = false;         // `bytes` hold the block `number`
    std::uint64_t number = 0;  // position / kBlockSize
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;  // below kBlockSize only for the file's last block
    std::uint64_t used = 0;
  };
  // The block `number`, read if it is not held; null after a read error.
  const Block* BlockAt(std::uint64_t number);

  int fd_;
  std::vector<Block> blocks_;
  std::uint64_t clock_ = 0;
};

// The path field of a data line in alias form, "%n%rest", as the directory
// of the alias line at byte n of the alias file followed by rest. None,
// logged ("Broken path alias at offset %ld!", "Path alias error for %s!"),
// when the field or the alias line is not in the format.
std::optional<std::string> ResolveAlias(AliasReader& alias, const std::string& text);

// The data-line position that the offset file open as `fd` records for
// ordinal `ordinal` (>= 1); none when the file does not hold it.
std::optional<std::uint32_t> ReadOffsetRecord(int fd, std::uint32_t ordinal);
