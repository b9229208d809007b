// SPDX-License-Identifier: MIT
// Small value helpers shared by the three programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::int32_t kInvalidNumber = -2;  // ParseNumber, ParseSize: not a valid text
constexpr std::int64_t kNoFileSize = -1;     // FileSize: not a regular file

constexpr std::int64_t kKilo = 1024, kMega = 1048576, kGiga = 1073741824;

// A decimal number by the rules of strtol in base 10, clamped to 32 bits. The
// whole text must be used: "12 " is invalid; "" gives 0. -2 when invalid or
// missing (nullptr); callers that take only values >= 0 reject every negative.
std::int32_t ParseNumber(const char* text);

// A byte count: "500", "20 kB", "2MB", "4 Gb" (unit letters k, M, G exactly,
// then b or B). -2 when invalid or missing.
std::int64_t ParseSize(const char* text);

// Levels of subdirectories below a file area that a scan enters at most.
constexpr int kMaxAreaDepth = 10;

// The `Depth` word of a FileArea line, as the indexer and the lister read
// it: 0 to kMaxAreaDepth; any other text logs "Invalid recursion depth in cfg
// line %d!" and gives 0, the area itself only.
int ParseAreaDepth(const std::string& text, int lineNumber);

// A byte count in short form, at most 9 characters: "10240 B", "10 kB",
// "10 MB", "3 GB", "12 TB". Callers append "ytes".
constexpr std::size_t kSizeTextRoom = 10;  // terminator included
std::string FormatSize(std::int64_t count);

// Full wildcard matching with "?" (one character) and "*" (any run), bytes
// compared exactly, in one pass without backtracking.
bool MatchWildcard(std::string_view name, std::string_view pattern);

// The part of `path` after its last slash; empty (none) when there is no slash
// or nothing after the last one. Points into `path`.
std::string_view BaseName(std::string_view path);

// `path` as the system uses it from `workDir`: an absolute path as it is, a
// relative one joined to the directory with one slash ("areas/docs" from "/"
// is "/areas/docs").
std::string PathFromWorkDir(const std::string& workDir, const std::string& path);

// The size of a regular file, not following a symbolic link; -1 for anything
// else or a missing path. 64-bit: files of 2 GiB and more are common.
std::int64_t FileSize(const char* path);

// Wildcard patterns that keep files out of scans, in the order of the lines.
struct ExcludeList {
  std::vector<std::string> patterns;
};
// Appends a copy of `pattern`; false for nullptr.
bool AddExclude(ExcludeList& excludes, const char* pattern);
// True when any pattern matches the bare file name.
bool IsExcluded(const ExcludeList& excludes, std::string_view name);
// Empties the list (the `Reset Excludes` setting).
void ClearExcludes(ExcludeList& excludes);

// `text` with its control bytes shown in C notation, so that a value read
// from outside can be logged or mailed without starting a line or an FTN
// kludge: "\r", "\n", "\t", "\\" for the backslash itself, and "\xHH" (two
// upper-case hex digits) for every other byte below 0x20 and for 0x7F.
// Bytes above 0x7F stay as they are. The form is reversible.
std::string EscapeControls(std::string_view text);

// The character reference that stands for `c` in HTML and XML text and
// attribute values ("&amp;", "&lt;", "&gt;", "&quot;", "&#39;"); none for any
// other byte.
const char* MarkupReference(char c);

// Length of the complete UTF-8 sequence of two to four bytes that starts at
// byte `at` of `text`; 0 when none starts there: an ASCII byte, a stray
// continuation byte, an overlong form, a surrogate, a code point beyond
// U+10FFFF, or a sequence cut short by the end of `text`.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// True when `text` is valid UTF-8 and holds at least one byte above 0x7F.
bool IsUtf8Text(std::string_view text);
