// SPDX-License-Identifier: MIT
// Descriptions from inside uploaded archives: the FILE_ID.DIZ, else the
// DESC.SDI, of a ZIP, 7z, RAR, LHA, CAB, tar (with its compressions) or any
// other format the system's libarchive reads. Uploads are hostile, so the
// reader works in memory within fixed bounds and never writes to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "list/lister_state.h"

// Entries looked at per archive before giving up.
inline constexpr std::size_t kDizMaxEntries = 1000;
// Bytes decompressed per archive in all, the description's own included: a
// solid or compressed archive is decompressed up to its description, and
// one entry can be terabytes of zeros.
inline constexpr std::uint64_t kDizUnpackBudget = 64u << 20;
// Bytes of the description that are read; the rest is left unread.
inline constexpr std::size_t kDizMaxBytes = 64u << 10;
// A description line is cut here, so that every line a files.bbs is written
// with reads back whole.
inline constexpr std::size_t kDizMaxLineLength = 1024;

// What reading an archive's description gave.
struct ArchiveDescription {
  std::vector<std::string> lines;  // CleanDescription of it; empty when there was none
  // Why none could be read (a broken or password-protected archive, a bound
  // reached); empty when the file is no archive or holds no description.
  std::string problem;
};

// The description inside the archive at `path`, or inside the archive
// `bytes` (the fuzz target's way in).
ArchiveDescription ReadDescriptionFromFile(const std::string& path);
ArchiveDescription ReadDescriptionFromMemory(std::string_view bytes);

// The lines of a description as a list and a files.bbs show them: line ends
// LF, CR LF or CR; ANSI escape sequences and control bytes taken out (a tab
// becomes a blank); blanks at both ends and empty lines dropped; every line
// cut at kDizMaxLineLength bytes. Bytes above 0x7F are kept as they are.
std::vector<std::string> CleanDescription(std::string_view text);

// InfoMode Diz: every listed file of the area that its files.bbs does not
// describe takes the description inside it. A file whose description cannot
// be read logs "No description from %s: %s!" and is listed without one.
void AddArchiveDescriptions(ListerState& state, const std::string& directory);
