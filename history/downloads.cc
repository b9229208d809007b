// SPDX-License-Identifier: MIT
#include "history/downloads.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "history/sql.h"

namespace {

// A counter of files.bbs that cannot grow any further in its field: all
// nines (a field of that many digits), or the largest counter read.
bool IsCutCounter(std::int64_t counter) {
  if (counter == 65535) return true;
  // Zero is what an empty counter holds, so it is never a cut one; the loop below can then rely on
  // a positive value.
  if (counter <= 0) return false;
  // Checks the digits from the right and leaves the leading one for the return: 999 passes, 1999
  // fails on its final 1.
  for (; counter >= 10; counter /= 10) {
    if (counter % 10 != 9) return false;
  }
  return counter == 9;
}

}  // namespace

std::optional<Downloads> LoadDownloads(const History& history) {
  Downloads downloads;
  if (!history.db) return downloads;
  // Declared before the statements, so they are finalized first and the rollback comes last.
  // Nothing is written, so it is never committed.
  Transaction transaction;  // one snapshot: marks and files agree
  if (!BeginTransaction(history, HistoryAccess::kRead, transaction)) return std::nullopt;
  Statement marks = Prepare(history.db.get(), "SELECT real, upto, total FROM counted");
  Statement files = Prepare(history.db.get(), "SELECT real, id FROM files");
  if (!marks || !files) return std::nullopt;
  int step;
  // The marks go first: the loop over the files compares each id with `upto`, which must be in
  // place by then.
  while ((step = Sqlite().step(marks.get())) == SQLITE_ROW) {
    const unsigned char* real = Sqlite().columnText(marks.get(), 0);
    Downloads::Named& named = downloads.byReal[real ? reinterpret_cast<const char*>(real) : ""];
    named.upto = Sqlite().columnInt64(marks.get(), 1);
    named.total = Sqlite().columnInt64(marks.get(), 2);
  }
  if (step != SQLITE_DONE) return std::nullopt;
  while ((step = Sqlite().step(files.get())) == SQLITE_ROW) {
    const unsigned char* real = Sqlite().columnText(files.get(), 0);
    const std::int64_t id = Sqlite().columnInt64(files.get(), 1);
    // A path without a mark gets its entry here, with `upto` 0 and `total` -1, so all its rows
    // count.
    Downloads::Named& named = downloads.byReal[real ? reinterpret_cast<const char*>(real) : ""];
    // With a mark at 40, the ids 38, 41 and 45 give a count of 2 and a last id of 45.
    if (id <= named.upto) continue;
    named.count += 1;
    named.last = std::max(named.last, id);
  }
  // Any other end of the loop is an error, and counts from half the rows would be too low.
  if (step != SQLITE_DONE) return std::nullopt;
  return downloads;
}

CountedFile CountDownloads(const Downloads& downloads, const std::string& real,
                           std::int64_t bbsCounter) {
  CountedFile file{real, bbsCounter, 0};
  const auto found = downloads.byReal.find(real);
  if (found == downloads.byReal.end()) return file;
  const Downloads::Named& named = found->second;
  // A counter cut to its field still stands for the whole total. One above
  // the total by no more than was named since is that total plus some of
  // these: files.bbs was replaced by a run that could not remember it.
  const bool cut = named.total > bbsCounter && IsCutCounter(bbsCounter);
  // With a total of 100 and 5 new namings, a counter of 102 gives 105, since its extra 2 are among
  // the 5. A counter of 110 is too far ahead and is kept, giving 115.
  const bool ahead =
      named.total >= 0 && bbsCounter > named.total && bbsCounter - named.total <= named.count;
  if (cut || ahead) file.total = named.total;
  // Compared before adding, so that the sum stops at the largest value instead of overflowing.
  file.total = named.count > INT64_MAX - file.total ? INT64_MAX : file.total + named.count;
  // `last` is 0 when nothing was named after the mark, so the mark never moves back.
  file.upto = std::max(named.upto, named.last);
  return file;
}

bool MarkCounted(const History& history, Downloads& downloads,
                 const std::vector<CountedFile>& files) {
  if (!history.db) return true;
  Transaction transaction;
  if (!BeginTransaction(history, HistoryAccess::kWrite, transaction)) {
    return HistoryFailed(history, HistoryAccess::kWrite);
  }
  Statement upsert = Prepare(history.db.get(),
                             "INSERT INTO counted (real, upto, total) VALUES (?, ?, ?) "
                             "ON CONFLICT (real) DO UPDATE SET upto = excluded.upto, "
                             "total = excluded.total");
  if (!upsert) return HistoryFailed(history, HistoryAccess::kWrite);
  for (const CountedFile& file : files) {
    BindText(upsert.get(), 1, file.real);
    Sqlite().bindInt64(upsert.get(), 2, file.upto);
    Sqlite().bindInt64(upsert.get(), 3, file.total);
    if (Sqlite().step(upsert.get()) != SQLITE_DONE) {
      return HistoryFailed(history, HistoryAccess::kWrite);
    }
    // A statement must be reset before it can be bound and run for the next file.
    Sqlite().reset(upsert.get());
  }
  if (!CommitTransaction(transaction)) return HistoryFailed(history, HistoryAccess::kWrite);
  // Only after the commit, so a failure leaves `downloads` as it was. The namings are now part of
  // the total, so count and last restart at 0.
  for (const CountedFile& file : files) downloads.byReal[file.real] = {file.upto, file.total, 0, 0};
  return true;
}

std::optional<bool> MarksUnchanged(const History& history, const Downloads& downloads,
                                   const std::vector<std::string>& reals) {
  if (!history.db) return true;
  Statement mark = Prepare(history.db.get(), "SELECT upto, total FROM counted WHERE real = ?");
  if (!mark) return std::nullopt;
  for (const std::string& real : reals) {
    BindText(mark.get(), 1, real);
    const int step = Sqlite().step(mark.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) return std::nullopt;
    const auto known = downloads.byReal.find(real);
    // An entry may exist only because the file was named; a total of -1 then means no mark.
    const bool marked = known != downloads.byReal.end() && known->second.total >= 0;
    const bool unchanged =
        step == SQLITE_ROW ? marked && known->second.upto == Sqlite().columnInt64(mark.get(), 0) &&
                                 known->second.total == Sqlite().columnInt64(mark.get(), 1)
                           : !marked;
    // The columns are compared before this, since a reset ends access to the row.
    Sqlite().reset(mark.get());
    if (!unchanged) return false;
  }
  return true;
}

bool MarkFirstCounts(const History& history, Downloads& downloads,
                     const std::vector<CountedFile>& files) {
  // With nothing to mark, the write lock is not taken.
  if (files.empty() || !history.db) return true;
  Transaction transaction;
  if (!BeginTransaction(history, HistoryAccess::kWrite, transaction)) {
    return HistoryFailed(history, HistoryAccess::kWrite);
  }
  // `upto` 0 lies below every id, so earlier namings still count: a counter of 20 and two namings
  // give 22.
  Statement insert = Prepare(history.db.get(),
                             "INSERT INTO counted (real, upto, total) VALUES (?, 0, ?) "
                             "ON CONFLICT (real) DO NOTHING");
  if (!insert) return HistoryFailed(history, HistoryAccess::kWrite);
  for (const CountedFile& file : files) {
    BindText(insert.get(), 1, file.real);
    Sqlite().bindInt64(insert.get(), 2, file.total);
    if (Sqlite().step(insert.get()) != SQLITE_DONE) {
      return HistoryFailed(history, HistoryAccess::kWrite);
    }
    Sqlite().reset(insert.get());
  }
  if (!CommitTransaction(transaction)) return HistoryFailed(history, HistoryAccess::kWrite);
  // Sets the total alone: count and last stay, since these namings are not in it yet.
  for (const CountedFile& file : files) downloads.byReal[file.real].total = file.total;
  return true;
}
