// SPDX-License-Identifier: MIT
// Reading a file area: its directory, its files.bbs (one entry line per file,
// fields where the files.bbs layout says, continuation lines beginning with a
// blank) and the title line of its dir.bbs.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file.h"
#include "list/lister_state.h"

constexpr std::size_t kPathRoom = 4096;  // built paths are cut at 4095 characters

// "dir/name", cut at 4095 characters.
std::string BuildPath(std::string_view directory, std::string_view name);

// The mark in the temporary name of a files.bbs being rewritten,
// "files.bbs.tulix-new-XXXXXX" beside it: no file of the area, whether
// another run is writing it now or a killed one left it behind.
inline constexpr std::string_view kBbsTemporaryMark = ".tulix-new-";
inline constexpr std::size_t kBbsTemporaryUniqueLength = 6;  // mkstemp's XXXXXX

// Whether `name` is such a temporary of files.bbs or dir.bbs.
bool IsBbsTemporary(std::string_view name);

// Collects one entry per regular file of `directory` (by lstat: links,
// directories, devices and the temporaries of a files.bbs rewrite are never
// listed), marks excluded names, and counts
// every one of them into fileCount and byteCount. A directory without a
// regular file is an empty area, no failure. "Can't access directory: %s!
// (reason)" when it cannot be opened. The names of its subdirectories go to
// `subdirectories` when one is given.
[[nodiscard]] bool ScanAreaFiles(ListerState& state, const std::string& directory,
                                 std::vector<std::string>* subdirectories = nullptr);

// Whether `directory` holds a regular file; false also when it cannot be read.
bool HoldsRegularFile(const std::string& directory);

// Appends an entry (state none) and returns its index.
std::size_t AddAreaEntry(AreaEntries& area, std::string name, std::int64_t size, std::time_t time);
// The first entry of exactly this name (letter case counts), or none.
std::optional<std::size_t> FindAreaEntry(const AreaEntries& area, std::string_view name);

// The names an area's files.bbs and dir.bbs are looked for under, in order.
inline constexpr const char* kFilesBbsNames[] = {"files.bbs", "FILES.BBS"};
inline constexpr const char* kDirBbsNames[] = {"dir.bbs", "DIR.BBS"};

// Opens files.bbs, else FILES.BBS, of `directory` for reading; `path` is the
// one that opened (empty when neither did).
File OpenFilesBbs(const std::string& directory, std::string& path);

// Whether `path` itself is a symbolic link. Update mode reads a linked
// files.bbs but never rewrites it: the link may lead to any file the lister
// can write.
bool IsSymbolicLink(const std::string& path);

// Where a files.bbs reading stands.
struct BbsCursor {
  std::string path;                    // the files.bbs that is read, for messages
  std::optional<std::size_t> current;  // the entry continuation lines belong to
  bool keeping = false;  // the current entry's line did not fit: its further lines are kept too
};

// Reads files.bbs (else FILES.BBS) of `directory` into the area's entries.
// Only a regular file is read; anything else is logged ("No regular file,
// passed over (%s)!") and counts as not read to its end. In Update mode a
// regular files.bbs (no link) is locked and held in `bbsHeld` for
// RewriteFilesBbs; one that another run holds is read and kept as it was
// ("Kept %s as it was: another run is updating it!"), a fault of the run.
// Neither there: "Couldn't open neither files.bbs nor FILES.BBS! (reason)",
// the area goes on without descriptions. A line that does not fit the layout
// costs only that line (see ParseBbsLine). A file that cannot be read to its
// end (a line too long, a NUL byte, a read error) is read up to that line and
// marked so that Update mode leaves it alone; the message names the file and
// the line. False when any line did not fit or the end was not reached.
[[nodiscard]] bool ReadFilesBbs(ListerState& state, const std::string& directory);

// One files.bbs line: `line` without its line end (one CR before the line
// feed dropped), `raw` as read. Under a fixed layout a line that does not fit
// logs why, with the files.bbs, the file name and the layout word that would
// fit it, is kept as read with the file it names (the first word of the line)
// and gives false; the file is then listed without description. Continuation
// lines of such a line are kept with it. Under the free-form layout every line
// fits and is kept in the area's blocks.
bool ParseBbsLine(ListerState& state, std::string_view line, std::string_view raw, int lineNumber,
                  BbsCursor& cursor);

// Rebuilds the name index after the entries were reordered.
void IndexAreaEntries(AreaEntries& area);

// What reading an area's dir.bbs gave.
enum class DirBbsRead {
  kTitle,    // its first line
  kNoTitle,  // the first line is empty
  kMissing,  // neither dir.bbs nor DIR.BBS is there (nothing logged)
  kFailed,   // there, but it cannot be opened or its first line read (logged)
};
// The first line of dir.bbs (else DIR.BBS), or none when neither is there,
// neither opens ("Couldn't open neither dir.bbs nor DIR.BBS! (reason)"), the
// first line is empty, too long or holds a NUL byte; `read` tells which.
std::optional<std::string> ReadDirBbs(const std::string& directory, DirBbsRead* read = nullptr);

// Year 0..69 is 2000..2069, 70..99 is 1970..1999, 1000 and above itself;
// month 1..12, day 1..31. `result` gets midnight of that day, no DST.
[[nodiscard]] bool ParseDate(const std::string& year, const std::string& month,
                             const std::string& day, std::tm& result);

// A size of a files.bbs line: a byte count with an optional unit ("12 kB"),
// or the single unit letter of a size column ("976k").
std::int64_t ParseBbsSize(const std::string& text);
