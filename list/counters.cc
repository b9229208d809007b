/*
 * Fills the download counters of an area's listed entries from a history that is opened on first
 * need and kept in the state for later areas. CountAreaDownloads returns what it counted, and
 * RememberCounted takes that list afterwards to mark it in the same history.
 */
#include "list/counters.h"

#include <algorithm>

#include "common/config.h"
#include "list/files_bbs.h"

bool HandleListHistory(ListerState& state, TokenList& tokens, int lineNumber) {
  std::optional<std::string> value = TakeOneValue(tokens, lineNumber);
  if (!value) return false;
  state.historyPath = std::move(*value);
  // Both were read through the previous path; dropping them makes the next area load from the new
  // one.
  state.history.reset();
  state.downloads.reset();
  if (state.checkOnly) CheckHistory(state, *state.historyPath);
  return true;
}

std::vector<CountedFile> CountAreaDownloads(ListerState& state, const std::string& directory) {
  std::vector<CountedFile> counted;
  if (!state.historyPath) return counted;
  if (!state.history) {
    state.history = OpenHistory(*state.historyPath, HistoryAccess::kWrite);
    if (!state.history) {
      state.areaFaults = true;
      state.historyPath.reset();  // logged once; the counters stay as they are
      return counted;
    }
  }
  if (!state.downloads) {
    state.downloads = LoadDownloads(*state.history);
    if (!state.downloads) {
      // Runs before the reset below, since it still needs the open history.
      HistoryFailed(*state.history, HistoryAccess::kRead);
      state.areaFaults = true;
      state.historyPath.reset();
      state.history.reset();
      return counted;
    }
  }
  RealPaths known;
  for (AreaEntry& entry : state.area.entries) {
    if (entry.state != EntryState::kListed) continue;
    CountedFile file = CountDownloads(
        *state.downloads, RealPath(known, BuildPath(directory, entry.name)), entry.bbsCounter);
    // Capped before narrowing, as a total of 65537 would otherwise wrap to 1; `file` keeps the
    // full total.
    entry.counter = static_cast<std::uint16_t>(std::min(file.total, kMaxEntryCounter));
    counted.push_back(std::move(file));
  }
  return counted;
}

bool RememberCounted(ListerState& state, const std::vector<CountedFile>& counted) {
  // An area without counted files, or a run without a usable history, has nothing to mark and
  // succeeds.
  if (!state.history || !state.downloads || counted.empty()) return true;
  if (MarkCounted(*state.history, *state.downloads, counted)) return true;
  state.areaFaults = true;
  return false;
}
