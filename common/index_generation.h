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
//   tulix-index-generation 1
//   data 1835014 66 1766651234.123456789
//   lookup 1835015 24 1766651234.124000312
//   alias 1835016 37 1766651234.124102500
//   offset 1835017 16 1766651234.124200077
//
// The first line is the format's word and version; then one line per file,
// always in this order, each ending in LF. An index without a generation
// file (one built by an older indexer, or by hand) is read without check.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kGenerationWord = "tulix-index-generation";
inline constexpr int kGenerationVersion = 1;
inline constexpr std::size_t kGenerationFiles = 4;  // data, lookup, alias, offset
inline constexpr std::size_t kMaxGenerationFileSize = 512;
inline constexpr const char* kGenerationSuffix = ".gen";

// What a file of a generation must be.
struct FileIdentity {
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;  // 0..999,999,999
};

// The four files, in the order data, lookup, alias, offset.
struct IndexGeneration {
  std::array<FileIdentity, kGenerationFiles> files;
};

inline std::string GenerationFileName(const std::string& base) { return base + kGenerationSuffix; }

FileIdentity IdentityOf(const struct stat& status);
bool SameIdentity(const FileIdentity& expected, const struct stat& status);

// The text of a generation file, as in the example above.
std::string FormatGeneration(const IndexGeneration& generation);

// Reads the text of a generation file; none unless it is exactly the five
// lines of the format and version above.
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
