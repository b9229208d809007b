// SPDX-License-Identifier: MIT
// Collecting index entries: file areas, magic names and magic directories.
//
// An area scan reads its directories through open directory handles and
// leaves the working directory alone; a magic directory scan changes into
// it, as the lines of its magic files are relative to it, and returns to the
// run's `workDir` when done. So between configuration lines the working
// directory is always `workDir` and relative paths of the script are taken
// against it.
//
// A scan takes each entry's type from the directory (d_type) and examines
// only entries of an untyped file system itself: the index needs no size or
// time of an area file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/values.h"
#include "index/indexer_state.h"

// Does a FileArea also index its files without their last extension?
enum class AutoMagic { kOff, kOn };

inline constexpr int kMaxScanDepth = kMaxAreaDepth;

// Appends one entry; false when it cannot be represented in the data file:
// a field holding US or LF ("Bad character in index entry (%s)!"), or a line
// longer than kMaxIndexLine ("Index line too long (%s)!"). The name is shown
// with US and LF as "?".
[[nodiscard]] bool AddEntry(IndexerState& state, std::string_view name, std::string_view pathField,
                            std::string_view pathTail, const std::optional<std::string>& password);

// Appends an alias for `path` at the next position of the alias file. False,
// and no alias, when the path holds LF or its line would be longer than
// kMaxIndexLine; the directory's files then use the directory form.
[[nodiscard]] bool AddPathAlias(IndexerState& state, std::uint32_t number, const std::string& path);

// Is `path` (not followed when it is a link) a regular file? Logs
// "Can't access file (%s)!" or "No regular file (%s)!" when not.
[[nodiscard]] bool IsRegularFile(const std::string& path);

// Adds an entry for every regular file of `directory` and, `depth` levels
// down, of its subdirectories; a relative directory is taken below `workDir`.
// Symbolic links and other entries are skipped silently, excluded names too.
// A name that no index line can hold (US, LF, or a line too long) is left
// out with the warning "Name not indexed, an index line cannot hold it (%s
// in %s).", a name with a blank or a control byte is indexed with the
// warning "Name with a blank or control character indexed, binkd cannot send
// it (%s in %s)." (names and directories shown with their control bytes
// escaped). False, whatever the order of the directory, when the directory
// or one of its subdirectories cannot be read: for a negative depth, a
// directory that cannot be opened ("Can't access directory (%s)! (reason)"),
// or one that opens but cannot be entered ("Processing error (%s)!
// (reason)", no entries). An empty area is no failure. The messages name
// the configuration line `at` that called for the scan.
[[nodiscard]] bool ScanArea(IndexerState& state, const std::string& directory,
                            const std::optional<std::string>& password, int depth,
                            AutoMagic autoMagic, const ConfigLine& at = {});

// Reads every regular, not excluded file of `directory` as a magic file; one
// whose name no index line can hold is left out with a warning. False when
// the directory cannot be opened ("Can't access directory (%s)! (reason)")
// or entered, holds no magic file, or one of them cannot be opened. The
// messages name the configuration line `at`.
[[nodiscard]] bool ScanMagicPath(IndexerState& state, const std::string& directory,
                                 const ConfigLine& at = {});

// A `File` of a Magic line or a magic file whose last component holds "*" or
// "?" ("NODELIST.*"), split at its last slash.
struct MagicPattern {
  std::string directory;     // where the pattern is matched: as written, "." when none is
  std::string_view pattern;  // the last component; points into the `File`
};
// None for a `File` that names one file, without a wildcard.
std::optional<MagicPattern> SplitMagicPattern(std::string_view file);

// The file that the `File` of a Magic line or a line of a magic file names,
// relative to the current directory. Its last component may be a wildcard
// pattern ("NODELIST.*"): then the newest regular file that matches it (of
// two equally new ones the later name), with the directory part as written.
// None, logged, when there is no such regular file: "Can't access file (%s)!
// (reason)", "No regular file (%s)!" or "No file matches (%s)!".
[[nodiscard]] std::optional<std::string> FindMagicFile(const std::string& file);

// Adds one entry under the magic file's name for every line of it that names
// a regular file, or a pattern that matches one (FindMagicFile; the choice of
// a pattern is logged as "Magic name %s serves %s."). Paths are relative to
// the current directory and stored as written. A line that no index line can
// hold is left out with a warning naming `directory`, the magic directory.
// False only when the file cannot be opened ("Couldn't open magic file (%s)!
// (reason)"); an over-long line logs "Input overflow for magic file (%s)!"
// and ends it.
[[nodiscard]] bool ReadMagicFile(IndexerState& state, const std::string& name,
                                 const std::string& directory = ".");
