// SPDX-License-Identifier: MIT
// Opening the files an answer names, each once.
//
// A file of a file area is opened beneath the area's directory, as the
// indexer recorded it, without following any symbolic link below it: an
// uploader who swaps a subdirectory for a link to a private place gets the
// file refused, not sent. The area's directory itself is opened as
// configured (it may be reached through a link) and only once per answer.
// A file that lies beneath no area (a magic name's) is opened as configured,
// only its last component not followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// What opening one file found.
struct ExaminedFile {
  // " (reason)" when not available: a literal, or bytes the FileAccess
  // keeps.
  std::string_view why;
  std::int64_t size = -1;
  std::int64_t modified = 0;  // seconds since the epoch
  // The area directory it was opened beneath (a key of
  // FileAccess::directories); none for none.
  const std::string* root = nullptr;
  // The request that took it in this answer (sent it, or left it to a quota
  // to refuse); none while no request did. Set by the tally.
  const void* takenBy = nullptr;
  bool available = false;  // a regular file this process can read now
  bool examined = false;   // opened (or found missing) under `root`
};

// An open directory (an area's, or one of files beneath no area), or why it
// did not open.
struct AreaDirectory {
  int fd = -1;
  int error = 0;
  AreaDirectory() = default;
  AreaDirectory(const AreaDirectory&) = delete;
  AreaDirectory& operator=(const AreaDirectory&) = delete;
  ~AreaDirectory();
};

// What the misses in one directory showed.
enum class DirectoryMiss : unsigned char {
  kOnce,   // one file was missing; the directory is not looked up for one
  kThere,  // the directory is there: each file is opened
  kGone,   // the directory is gone: so is every file in it
};

// A path of the answer and what opening it found.
struct PathRecord {
  // As the access keeps it: in its path blocks, followed by a NUL byte.
  std::string_view path;
  ExaminedFile file;
};

// A slot of FileAccess::slots: the number of a record + 1 (0: the slot is
// free) and the low half of its path's hash.
struct PathSlot {
  std::uint32_t record = 0;
  std::uint32_t hash = 0;
};

// Records of FileAccess::recordBlocks: a block holds this many.
inline constexpr std::size_t kRecordBlock = 512;

// Descriptors of examined files not yet closed. A close costs about what
// the open's fstat costs; closed together, by one close_range for each run
// of consecutive numbers, they cost much less. Closed at the latest when
// this goes.
struct UnclosedFiles {
  std::vector<int> fds;
  UnclosedFiles() = default;
  UnclosedFiles(UnclosedFiles&& other) noexcept : fds(std::move(other.fds)) { other.fds.clear(); }
  UnclosedFiles& operator=(UnclosedFiles&&) = delete;
  ~UnclosedFiles();
};

struct FileAccess {
  // The file areas of the index being searched; none when its generation
  // file records none (an older indexer's index): then every file is opened
  // as configured.
  std::optional<std::vector<std::string>> areas;
  // One record per path, never erased, in blocks that never move: record n
  // is recordBlocks[n / kRecordBlock][n % kRecordBlock].
  std::vector<std::unique_ptr<PathRecord[]>> recordBlocks;
  std::uint32_t recordCount = 0;
  // The records by path: open at the hash of the path, the next free slot
  // taken on a collision, at most half of them taken. A path is looked up
  // by one slot or a few next to it; a record is read only where the hash
  // is the same.
  std::vector<PathSlot> slots;
  std::unordered_map<std::string, AreaDirectory> directories;  // never erased
  // The directories of files beneath no area, by their path as the file's
  // path names them. The first file of a directory is opened by its whole
  // path; from the second on, the directory is open, and a file is opened
  // by its last name in it. At most kMaxFileDirectories are kept; the keys'
  // bytes lie in `pathBlocks`.
  std::unordered_map<std::string_view, AreaDirectory> fileDirectories;
  UnclosedFiles unclosed;
  // The file asked for last: one match asks for its file several times
  // (taken already? examine it, take it), and finds it here without a hash.
  PathRecord* last = nullptr;
  // The bytes of the paths examined, one after another in blocks that never
  // move: a path costs no allocation of its own; `pathBlockUsed` bytes of
  // the last block are taken.
  std::vector<std::unique_ptr<char[]>> pathBlocks;
  std::size_t pathBlockUsed = 0;
  // The directories of files that were not there, by path. A pattern that
  // matches many entries of a directory removed since the index was built
  // opens two of its files, then looks the directory up once; the rest are
  // missing without a look. The first few misses of an answer (`misses`)
  // are not noted; the table is made at the first that is.
  std::unique_ptr<std::unordered_map<std::string, DirectoryMiss>> missed;
  std::size_t misses = 0;
};

// Closes the files examined so far; the search does so after each index.
void CloseExamined(FileAccess& access);

// The longest of `areas` that `path` lies beneath, or none.
const std::string* AreaOf(const std::vector<std::string>& areas, std::string_view path);

// Opens `path` (without blocking, so that a FIFO cannot stop the answer) and
// examines it, the first time it is asked for under its area; later the
// same result is given again.
ExaminedFile& ExamineFile(FileAccess& access, std::string_view path);

// The record of `path`, made (not yet examined) the first time it is asked
// for, beside the path as the access keeps it: bytes that last as long as
// the access does, so that what the answer keeps of a file can name it
// without a copy of its own.
PathRecord& FileEntry(FileAccess& access, std::string_view path);
inline ExaminedFile& FileRecord(FileAccess& access, std::string_view path) {
  return FileEntry(access, path).file;
}

// A copy of `text` that lasts as long as the access does (the text of an
// alias that did not resolve, kept with the refusal it caused).
std::string_view KeepText(FileAccess& access, std::string_view text);

// How a file is opened beneath its area's directory: with openat2 where the
// kernel has it, else by walking the path one directory at a time. The
// tests choose, so that both ways are checked on any kernel.
enum class BeneathOpen { kOpenat2, kWalk };
void UseBeneathOpen(BeneathOpen way);
