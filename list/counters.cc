// SPDX-License-Identifier: MIT
#include "list/counters.h"

#include <algorithm>
#include <optional>

#include "common/config.h"
#include "list/files_bbs.h"

bool HandleListHistory(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  std::optional<std::string> value = TakeOneValue(tokens, at);
  if (!value) return false;
  state.historyPath = std::move(*value);
  state.history.reset();
  state.downloads.reset();
  if (state.checkOnly) CheckHistory(state, *state.historyPath);
  return true;
}

namespace {

// Gives every file of `counted` that the history named but never marked a
// mark of its files.bbs counter, which counts just as no mark does. Once it
// has one, a files.bbs replaced by a run that could not remember its count
// is recognised by the next run (CountDownloads), so this is written first.
bool MarkUnmarked(ListerState& state, const std::vector<CountedFile>& counted,
                  const std::vector<std::int64_t>& bbsCounters) {
  Downloads& downloads = *state.downloads;
  std::vector<CountedFile> unmarked;
  for (std::size_t i = 0; i < counted.size(); ++i) {
    const auto known = downloads.byReal.find(counted[i].real);
    if (known != downloads.byReal.end() && known->second.total < 0 && known->second.count > 0) {
      unmarked.push_back({counted[i].real, bbsCounters[i], 0});
    }
  }
  return MarkFirstCounts(*state.history, downloads, unmarked);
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
  // An area without counted files, or a run without a usable history, has nothing to mark and
  // succeeds.
  if (!state.history || !state.downloads || counted.empty()) return true;
  if (MarkCounted(*state.history, *state.downloads, counted)) return true;
  state.areaFaults = true;
  return false;
}
