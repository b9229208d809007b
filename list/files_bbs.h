// Reading a file area: its directory, its files.bbs (one entry line per file,
// fields where the files.bbs layout says, continuation lines beginning with a
// blank) and the title line of its dir.bbs.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/file.h"
#include "list/lister_state.h"

constexpr std::size_t kPathRoom = 4096;  // built paths are cut at 4095 characters

// "dir/name", cut at 4095 characters.
std::string BuildPath(std::string_view directory, std::string_view name);

// Collects one entry per regular file of `directory` (by lstat: links,
// directories and devices are never listed, nor a file beyond 31 bits), marks
// excluded names, and counts every one of them into fileCount and byteCount.
// "Can't access directory: %s!" when it cannot be opened; false without a
// message when it holds no regular file.
[[nodiscard]] bool ScanAreaFiles(ListerState& state, const std::string& directory);

// Appends an entry (state none) and returns its index.
std::size_t AddAreaEntry(AreaEntries& area, std::string name, std::int64_t size, std::time_t time);
// The first entry of exactly this name (letter case counts), or none.
std::optional<std::size_t> FindAreaEntry(const AreaEntries& area, std::string_view name);

// Opens files.bbs, else FILES.BBS, of `directory` for reading; `path` is the
// one that opened (empty when neither did).
File OpenFilesBbs(const std::string& directory, std::string& path);

// Reads files.bbs (else FILES.BBS) of `directory` into the area's entries.
// Neither there: "Couldn't open neither files.bbs nor FILES.BBS!" and true,
// the area goes on without descriptions. False when a line fails.
[[nodiscard]] bool ReadFilesBbs(ListerState& state, const std::string& directory);

// One non-empty files.bbs line. `current` is the entry that continuation lines
// belong to; it moves with every accepted name.
[[nodiscard]] bool ParseBbsLine(ListerState& state, std::string_view line, int lineNumber,
                                std::optional<std::size_t>& current);

// The first line of dir.bbs (else DIR.BBS), or none when neither opens, the
// first line is empty or too long.
std::optional<std::string> ReadDirBbs(const std::string& directory);

// Year 0..69 is 2000..2069, 70..99 is 1970..1999, 1000 and above itself;
// month 1..12, day 1..31. `result` gets midnight of that day, no DST.
[[nodiscard]] bool ParseDate(const std::string& year, const std::string& month,
                             const std::string& day, std::tm& result);

// A size of a files.bbs line: a byte count with an optional unit ("12 kB"),
// or the single unit letter of a size column ("976k").
std::int64_t ParseBbsSize(const std::string& text);
