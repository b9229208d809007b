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
  bool available = false;  // a regular file this process can read now
  std::string why;         // " (reason)" when not available
  std::int64_t size = -1;
  std::int64_t modified = 0;  // seconds since the epoch
  // The area directory it was opened beneath (a key of
  // FileAccess::directories); none for none.
  const std::string* root = nullptr;
  // The request that took it in this answer (sent it, or left it to a quota
  // to refuse); none while no request did. Set by the tally.
  const void* takenBy = nullptr;
  bool examined = false;  // opened (or found missing) under `root`
};

// An open area directory, or why it did not open.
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

struct FileAccess {
  // The file areas of the index being searched; none when its generation
  // file records none (an older indexer's index): then every file is opened
  // as configured.
  std::optional<std::vector<std::string>> areas;
  // By path; never erased. The keys' bytes lie in `pathBlocks`.
  std::unordered_map<std::string_view, ExaminedFile> examined;
  std::unordered_map<std::string, AreaDirectory> directories;  // never erased
  // The file asked for last: one match asks for its file several times
  // (taken already? examine it, take it), and finds it here without a hash.
  std::pair<const std::string_view, ExaminedFile>* last = nullptr;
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

// The longest of `areas` that `path` lies beneath, or none.
const std::string* AreaOf(const std::vector<std::string>& areas, const std::string& path);

// Opens `path` (without blocking, so that a FIFO cannot stop the answer) and
// examines it, the first time it is asked for under its area; later the
// same result is given again.
ExaminedFile& ExamineFile(FileAccess& access, const std::string& path);

// The record of `path`, made (not yet examined) the first time it is asked
// for.
ExaminedFile& FileRecord(FileAccess& access, const std::string& path);

// How a file is opened beneath its area's directory: with openat2 where the
// kernel has it, else by walking the path one directory at a time. The
// tests choose, so that both ways are checked on any kernel.
enum class BeneathOpen { kOpenat2, kWalk };
void UseBeneathOpen(BeneathOpen way);
