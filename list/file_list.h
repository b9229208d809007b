// Writing file lists: one block per file area, every listed file laid out by
// the list layout; and, in Update mode, the area's files.bbs written anew by
// the files.bbs layout.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "list/lister_state.h"

constexpr int kBbsLineLimit = 78;          // line limit of a rewritten files.bbs
constexpr int kDefaultLineLimit = 78;      // a list layout without description width
constexpr std::size_t kRecordRoom = 4095;  // one record of a list, in characters

// What a record is written for. A file list shows what fits; a files.bbs must
// read back as it was, so there nothing is cut and nothing unreadable written.
enum class EntryTarget { kFileList, kFilesBbs };

// The FileArea line: reads the area (and its subdirectories, `depth` levels
// down, each with its own files.bbs), rewrites each files.bbs in Update mode
// and appends one block of all their files, by name, to the open list. A
// failing area writes nothing; an area without files is listed empty. Lines
// of a files.bbs that do not fit, a files.bbs not read to its end and a
// subdirectory that cannot be read set `areaFaults` and cost only themselves.
// A write error on the list logs "Write error for filelist (%s)! (reason)".
[[nodiscard]] bool ProcessArea(ListerState& state, const std::string& title,
                               const std::string& directory, const std::optional<std::string>& info,
                               int depth = 0);

// Orders the entries by name, bytes compared (upper case first), stable; the
// name index then finds them at their new places.
void SortAreaEntries(AreaEntries& area);

// The last column of the description field of a list layout; 78 without one.
int LineLimit(const Layout& layout);

// Lays out one file and writes it. A file the layout cannot show (a non-8.3
// name under DOS; for files.bbs also a name longer than its field) is left
// out, which is no failure. False when the stream is missing or, for
// files.bbs, a line could not be written so that it reads back whole.
[[nodiscard]] bool WriteEntry(std::FILE* stream, const AreaEntry& entry, const Layout& layout,
                              int lineLimit, EntryTarget target);

// Writes the area's files.bbs anew beside the old one and renames it over
// it only when it was written completely; the old file's permission bits are
// kept. A fixed layout writes the files by name, the lines that did not fit
// as they were read; the free-form layout writes what it read as it was and
// adds the new files at the end. Any
// failure leaves the old file as it was: "Couldn't write %s! (reason)"; a
// files.bbs that was not read to its end is never rewritten ("Kept %s as it
// was: it was not read to its end!").
bool RewriteFilesBbs(ListerState& state, const std::string& directory);

// Opens and locks the list of `listPath`; it is emptied only once the lock is
// granted, so a second instance leaves the first one's list alone.
[[nodiscard]] bool OpenFileList(ListerState& state);

// Unlocks and closes the open list and logs its totals ("Processed %ld files /
// %sytes for %s.", when the path has a '/'). False when no list was open or
// the close found a write error ("Write error for filelist (%s)!").
[[nodiscard]] bool CloseFileList(ListerState& state);

// Writes the text and a line feed into the open list; false when none is open
// or the write failed (logged).
[[nodiscard]] bool WriteListText(ListerState& state, const std::string& text);

// `value` when it has fewer than `digits` digits, else `digits` nines.
std::int64_t ClampDigits(std::int64_t value, int digits);

// A size right-aligned in `width` columns, with a unit letter (k, M, G) once
// it does not fit. False when the width is below 4 or does not fit the buffer.
[[nodiscard]] bool FormatSizeColumn(std::int64_t size, int width, char* buffer,
                                    std::size_t bufferSize);
