// SPDX-License-Identifier: MIT
#include "list/counters.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "common/config.h"
#include "list/files_bbs.h"

bool HandleListHistory(ListerState& state, TokenList& tokens, int lineNumber) {
  std::optional<std::string> value = TakeOneValue(tokens, lineNumber);
  if (!value) return false;
  state.historyPath = std::move(*value);
  state.history.reset();
  state.downloads.reset();
  if (state.checkOnly) CheckHistory(state, *state.historyPath);
  return true;
}

namespace {

// Whether the marks that `downloads` holds for `reals` are still those of
// the history: another run may have counted them since they were read.
// None on a database error.
std::optional<bool> MarksUnchanged(const History& history, const Downloads& downloads,
                                   const std::vector<std::string>& reals) {
  if (!history.db) return true;
  Statement mark = Prepare(history.db.get(), "SELECT upto, total FROM counted WHERE real = ?");
  if (!mark) return std::nullopt;
  for (const std::string& real : reals) {
    BindText(mark.get(), 1, real);
    const int step = sqlite3_step(mark.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) return std::nullopt;
    const auto known = downloads.byReal.find(real);
    const bool marked = known != downloads.byReal.end() && known->second.total >= 0;
    const bool unchanged =
        step == SQLITE_ROW ? marked && known->second.upto == sqlite3_column_int64(mark.get(), 0) &&
                                 known->second.total == sqlite3_column_int64(mark.get(), 1)
                           : !marked;
    sqlite3_reset(mark.get());
    if (!unchanged) return false;
  }
  return true;
}

// Gives every file of `counted` that the history named but never marked a
// mark of its files.bbs counter, which counts just as no mark does. Once it
// has one, a files.bbs replaced by a run that could not remember its count
// is recognised by the next run (CountDownloads), so this is written first.
bool MarkUnmarked(ListerState& state, const std::vector<CountedFile>& counted,
                  const std::vector<std::int64_t>& bbsCounters) {
  Downloads& downloads = *state.downloads;
  std::vector<std::size_t> unmarked;
  for (std::size_t i = 0; i < counted.size(); ++i) {
    const auto known = downloads.byReal.find(counted[i].real);
    if (known != downloads.byReal.end() && known->second.total < 0 && known->second.count > 0) {
      unmarked.push_back(i);
    }
  }
  if (unmarked.empty() || !state.history->db) return true;
  const History& history = *state.history;
  Transaction transaction;
  if (!BeginTransaction(history, HistoryAccess::kWrite, transaction)) {
    return HistoryFailed(history, HistoryAccess::kWrite);
  }
  Statement insert = Prepare(history.db.get(),
                             "INSERT INTO counted (real, upto, total) VALUES (?, 0, ?) "
                             "ON CONFLICT (real) DO NOTHING");
  if (!insert) return HistoryFailed(history, HistoryAccess::kWrite);
  for (const std::size_t i : unmarked) {
    BindText(insert.get(), 1, counted[i].real);
    sqlite3_bind_int64(insert.get(), 2, bbsCounters[i]);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) {
      return HistoryFailed(history, HistoryAccess::kWrite);
    }
    sqlite3_reset(insert.get());
  }
  if (!CommitTransaction(transaction)) return HistoryFailed(history, HistoryAccess::kWrite);
  for (const std::size_t i : unmarked) downloads.byReal[counted[i].real].total = bbsCounters[i];
  return true;
}

}  // namespace

bool CountAreaDownloads(ListerState& state, const std::string& directory, bool updating,
                        std::vector<CountedFile>& counted) {
  counted.clear();
  if (!state.historyPath) return true;
  if (!state.history) {
    state.history = OpenHistory(*state.historyPath, HistoryAccess::kWrite);
    if (!state.history) {
      state.areaFaults = true;
      state.historyPath.reset();  // logged once; the counters stay as they are
      return true;
    }
  }
  RealPaths known;
  std::vector<std::string> reals;
  for (const AreaEntry& entry : state.area.entries) {
    if (entry.state == EntryState::kListed) {
      reals.push_back(RealPath(known, BuildPath(directory, entry.name)));
    }
  }
  if (state.downloads && updating) {
    const std::optional<bool> unchanged = MarksUnchanged(*state.history, *state.downloads, reals);
    // Counted by another run meanwhile, or not to be read: read anew.
    if (!unchanged || !*unchanged) state.downloads.reset();
  }
  if (!state.downloads) {
    state.downloads = LoadDownloads(*state.history);
    if (!state.downloads) {  // the counters stay as files.bbs has them
      HistoryFailed(*state.history, HistoryAccess::kRead);
      state.areaFaults = true;
      state.historyPath.reset();
      state.history.reset();
      return true;
    }
  }
  std::vector<std::int64_t> bbsCounters;
  std::size_t next = 0;
  for (AreaEntry& entry : state.area.entries) {
    if (entry.state != EntryState::kListed) continue;
    CountedFile file = CountDownloads(*state.downloads, reals[next++], entry.bbsCounter);
    entry.counter = file.total;
    bbsCounters.push_back(entry.bbsCounter);
    counted.push_back(std::move(file));
  }
  if (!updating || MarkUnmarked(state, counted, bbsCounters)) return true;
  state.areaFaults = true;
  return false;
}

bool RememberCounted(ListerState& state, const std::vector<CountedFile>& counted) {
  if (!state.history || !state.downloads || counted.empty()) return true;
  if (MarkCounted(*state.history, *state.downloads, counted)) return true;
  state.areaFaults = true;
  return false;
}
