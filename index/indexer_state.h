// SPDX-License-Identifier: MIT
// The run-state record of tulix-index. Its configuration is a script: the
// commands that collect (FileArea, Magic, MagicPath) fill `indexEntries` and
// `pathAliases` under the modes and excludes in force at their line, and each
// Index command writes what was collected and empties both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/frame.h"
#include "common/values.h"
#include "index/index_entries.h"

// Bits of `modeFlags`, turned on by SetMode and cleared together by Reset SetMode.
inline constexpr std::uint16_t kModeBinarySearch = 1;  // Index fills the offset file
inline constexpr std::uint16_t kModePathAliases = 2;   // area scans give their directories aliases

// Where the scans take the type of a directory entry from: the directory
// itself (readdir's d_type), examining with fstatat only the entries a file
// system leaves untyped; or every entry examined, as on a file system that
// types none (for tests of that path).
enum class EntryTypes { kFromDirectory, kExamined };

// One directory an area scan entered while PathAliases was on; its files name
// it as "%position%/" instead of repeating the path.
struct PathAlias {
  std::uint32_t number = 0;   // 1..kMaxAliases within one index
  std::string path;           // absolute, as scanned, without a trailing "/"
  std::int32_t position = 0;  // byte position of its line in the alias file
};

struct IndexerState : RunHead {
  std::uint16_t modeFlags = 0;
  EntryTypes entryTypes = EntryTypes::kFromDirectory;
  IndexEntries indexEntries;           // collected since the last Index, in collection order
  std::vector<PathAlias> pathAliases;  // made since the last Index, in scan order
  // The directories of the FileArea lines since the last Index, absolute as
  // configured: the responder opens their files without following a link
  // below them.
  std::vector<std::string> areaDirectories;
  ExcludeList excludes;       // from Exclude lines, in file order
  bool magicLeftOut = false;  // a Magic line's file was not there: the run fails
  std::int32_t fileCount =
      0;  // files collected since the last Index: not AutoMagic names, nor left out ones
};
