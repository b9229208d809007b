// SPDX-License-Identifier: MIT
// Writing file lists: one block per file area, every listed file laid out by
// the list layout; and, in Update mode, the area's files.bbs written anew by
// the files.bbs layout.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/config.h"
#include "list/lister_state.h"

constexpr int kBbsLineLimit = 78;          // line limit of a rewritten files.bbs
constexpr int kDefaultLineLimit = 78;      // a list layout without description width
constexpr std::size_t kRecordRoom = 4095;  // one record of a list, in characters

// What a record is written for. A file list shows what fits; a files.bbs must
// read back as it was, so there nothing is cut and nothing unreadable written.
enum class EntryTarget { kFileList, kFilesBbs };

// The FileArea line: reads the area (and its subdirectories, `depth` levels
// down, each with its own files.bbs), rewrites each files.bbs in Update mode
// and appends one block of all their files, by name, to the open list. An
// area without files is listed empty; one without dir.bbs is listed without
// description (a warning naming it and its line). A fault costs only itself
// and sets `areaFaults`, so that the run ends with error: an area that
// cannot be read is left out (logged with its configuration line), and so
// are lines of a files.bbs that do not fit, a files.bbs not read to its end,
// a subdirectory that cannot be read, a files.bbs that Update could not
// write. False only for a write error on the list ("Write error for filelist
// (%s)! (reason)"). The messages name the configuration line `at`.
[[nodiscard]] bool ProcessArea(ListerState& state, const std::string& title,
                               const std::string& directory, const std::optional<std::string>& info,
                               int depth, const ConfigLine& at);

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

// Opens and locks the list of `listPath`, and the file the list is written
// into: a temporary file beside a regular list (or where none is yet), the
// list itself when it is a device or a FIFO. A second instance, refused the
// lock, leaves the first one's list alone.
[[nodiscard]] bool OpenFileList(ListerState& state);

// How far the script got with the open list.
enum class ListEnd {
  kComplete,  // to the next FileList line or to the end of the script
  kCutShort,  // a line failed before
};

// Closes the open list, logs its totals ("Processed %ld files / %sytes for
// %s.", when the path has a '/') and unlocks it. Only a complete list that
// was written without error replaces the old one; otherwise the old list is
// kept as it was ("%s not replaced: the list was not written to its end!").
// False when no list was open or it could not be written ("Write error for
// filelist (%s)!").
[[nodiscard]] bool CloseFileList(ListerState& state, ListEnd end = ListEnd::kComplete);

// Writes the text and a line feed into the open list; false when none is open
// or the write failed (logged).
[[nodiscard]] bool WriteListText(ListerState& state, const std::string& text);

// `value` when it has fewer than `digits` digits, else `digits` nines.
std::int64_t ClampDigits(std::int64_t value, int digits);

// A size right-aligned in `width` columns, with a unit letter (k, M, G) once
// it does not fit. False when the width is below 4 or does not fit the buffer.
[[nodiscard]] bool FormatSizeColumn(std::int64_t size, int width, char* buffer,
                                    std::size_t bufferSize);
