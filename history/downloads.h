// SPDX-License-Identifier: MIT
// The download counters of the list generator, from the request history
// (history/history.h): what the responders named, and the marks of what a
// files.bbs counter already holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/history.h"

// What one file of an area counts:
struct CountedFile {
  std::string real;        // RealPath of the file
  std::int64_t total = 0;  // files.bbs counter plus the times named since
  std::int64_t upto = 0;   // the last files.id counted in `total`
};

// What the history holds for the counters, read once per run: for every
// real path, its mark and the times it was named after the mark.
struct Downloads {
  struct Named {
    std::int64_t upto = 0;    // the mark: files.id counted already
    std::int64_t total = -1;  // the total written at the mark; -1: no mark
    std::int64_t count = 0;   // named after the mark
    std::int64_t last = 0;    // the last files.id of these
  };
  std::unordered_map<std::string, Named> byReal;
};

// Reads the marks and the files named, in one pass over the history. None
// on a database error (left on the handle).
std::optional<Downloads> LoadDownloads(const History& history);

// The true download count of the file at `real` whose files.bbs counter is
// `bbsCounter`: the counter plus the times it was named since its mark. When
// the counter is the cut form of the total last written, or lies above that
// total by no more than the times named since (a files.bbs that a run
// replaced without remembering it), the total stands for it.
CountedFile CountDownloads(const Downloads& downloads, const std::string& real,
                           std::int64_t bbsCounter);

// Remembers, in one transaction, that the files' totals were written; the
// next count starts after their `upto`, in `downloads` too. False (logged)
// on a database error.
[[nodiscard]] bool MarkCounted(const History& history, Downloads& downloads,
                               const std::vector<CountedFile>& files);

// Whether the marks that `downloads` holds for `reals` are still those of
// the history: another run may have counted them since they were read.
// None on a database error (left on the handle).
std::optional<bool> MarksUnchanged(const History& history, const Downloads& downloads,
                                   const std::vector<std::string>& reals);

// Gives each file of `files` that has no mark yet, in one transaction, a
// mark at the start of the history with its `total` (its files.bbs
// counter); a mark another run wrote meanwhile stays. In `downloads` too.
// False (logged) on a database error.
[[nodiscard]] bool MarkFirstCounts(const History& history, Downloads& downloads,
                                   const std::vector<CountedFile>& files);
