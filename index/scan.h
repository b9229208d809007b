// Collecting index entries: file areas, magic names and magic directories.
//
// A scan changes into the directory it reads and returns to the run's
// `workDir` when done, so between configuration lines the working directory
// is always `workDir` and relative paths of the script are taken against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "index/indexer_state.h"

// Does a FileArea also index its files without their last extension?
enum class AutoMagic { kOff, kOn };

inline constexpr int kMaxScanDepth = 10;  // levels of subdirectories below an area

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
// Returns the outcome of the last step: the start, each entry added, each
// subdirectory scanned; false at once for a negative depth or a directory
// that cannot be opened ("Can't access directory (%s)!"). A directory that
// opens but cannot be entered logs "Processing error (%s)!" and gives nothing.
[[nodiscard]] bool ScanArea(IndexerState& state, const std::string& directory,
                            const std::optional<std::string>& password, int depth,
                            AutoMagic autoMagic);

// Reads every regular, not excluded file of `directory` as a magic file.
// False when the directory cannot be opened ("Can't access directory (%s)!")
// or entered, or holds no magic file; else the result of the last one read.
[[nodiscard]] bool ScanMagicPath(IndexerState& state, const std::string& directory);

// Adds one entry under the magic file's name for every line of it that names
// a regular file (relative to the current directory, stored as written).
// False only when the file cannot be opened ("Couldn't open magic file (%s)!");
// an over-long line logs "Input overflow for magic file (%s)!" and ends it.
[[nodiscard]] bool ReadMagicFile(IndexerState& state, const std::string& name);
