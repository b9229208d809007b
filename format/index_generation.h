// SPDX-License-Identifier: MIT
// The generation file of an index: "BASE.gen", beside the four files of the
// index, written last by tulix-index and checked by tulix-srif.
//
// The indexer replaces the four files by renaming, one after another. A
// reader that opens them in the middle would pair files of two builds (the
// new data file with the old alias file, a password line of one build read
// at an offset of the other). The generation file names what each of the
// four files of one complete build is: its inode number, size and
// modification time. A reader whose open files all agree with it holds one
// whole generation; renaming changes none of these, writing or replacing a
// file changes at least one.
//
//   tulix-index-generation 2
//   data 1835014 66 1766651234.123456789
//   lookup 1835015 24 1766651234.124000312
//   alias 1835016 37 1766651234.124102500
//   offset 1835017 16 1766651234.124200077
//   area /srv/files/docs
//
// The first line is the format's word and version; then one line per file,
// always in this order, then one line per file area the index was built
// from: its directory as configured, made absolute. Every line ends in LF.
// Version 1 has no area lines (an index of an older indexer). An index
// without a generation file (an older indexer's still, or one made by hand)
// is read without check.
//
// What a file is: its size and its modification time to the nanosecond, so
// that a copy that keeps both (cp -a, rsync -a, a restore) is the same
// index. Where the time has no part below the second (a file system or a
// copy that keeps whole seconds), its inode number counts too.
//
// While the indexer replaces a generation, the files it replaces stay linked
// aside under PreviousFileName until the new generation file is in place: a
// reader that finds the four files mixed reads those, which the generation
// file still describes.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kGenerationWord = "tulix-index-generation";
inline constexpr int kGenerationVersion = 2;
inline constexpr int kFirstGenerationVersion = 1;   // no area lines
inline constexpr std::size_t kGenerationFiles = 4;  // data, lookup, alias, offset
// Room for a few thousand file areas of long paths.
inline constexpr std::size_t kMaxGenerationFileSize = 4 * 1024 * 1024;
inline constexpr const char* kGenerationSuffix = ".gen";

// What a file of a generation must be.
struct FileIdentity {
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;  // 0..999,999,999
};

// The four files, in the order data, lookup, alias, offset, and the file
// areas of the index.
struct IndexGeneration {
  std::array<FileIdentity, kGenerationFiles> files;
  bool areasRecorded = true;       // false: version 1, the areas are not known
  std::vector<std::string> areas;  // absolute directories as configured, no LF
};

inline std::string GenerationFileName(const std::string& base) { return base + kGenerationSuffix; }

// Where the indexer keeps the file under `path` linked aside while a new one
// takes its place: beside the file itself, the target of a symbolic link
// `path` may be (which stays).
std::string PreviousFileName(const std::string& path);
// The same for `target`, the file itself, not a link to it: "<target>.previous".
std::string AsideFileName(const std::string& target);
// Temporary files of a rebuild: "<file>.tulix-new-XXXXXX" beside the file
// (its link target), so that a later run can tell what a killed one left.
// TemporaryPattern is the name as mkstemp wants it; IsTemporaryOf tells
// whether `name` (a name in a directory, no path) is one that mkstemp made
// from the pattern of a file named `fileName`.
std::string TemporaryPattern(const std::string& path);
bool IsTemporaryOf(std::string_view name, std::string_view fileName);
// The file of `path` itself: the target of a symbolic link, else `path`.
std::string LinkTargetOf(const std::string& path);

FileIdentity IdentityOf(const struct stat& status);
bool SameIdentity(const FileIdentity& expected, const struct stat& status);

// The text of a generation file, as in the example above.
std::string FormatGeneration(const IndexGeneration& generation);

// Reads the text of a generation file; none unless it is exactly in the
// format of version 1 or 2 above.
std::optional<IndexGeneration> ParseGeneration(std::string_view text);

// What reading "BASE.gen" found.
enum class GenerationStatus {
  kNone,      // there is no generation file: the index is read without check
  kRead,      // `generation` holds it
  kUnusable,  // it exists but cannot be read or is not in the format
};
struct GenerationRead {
  GenerationStatus status = GenerationStatus::kNone;
  IndexGeneration generation;
  int error = 0;  // errno of a failed open or read, 0 for a malformed file
};
GenerationRead ReadGenerationFile(const std::string& path);
