// SPDX-License-Identifier: MIT
#include "srif/unmatched.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "format/data_reader.h"
#include "srif/name_pattern.h"

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kManyLetterScans = 256;  // about what a pass over the file costs

struct Pattern {
  std::string_view text;
  std::string_view tail;
  bool matched = false;
};

// The distinct patterns the pass decides, and the pattern of each request
// line (kNone for a line the pass does not decide).
struct PatternSet {
  std::vector<Pattern> patterns;
  std::vector<std::size_t> patternOf;
  std::size_t unmatched = 0;  // patterns no name matched yet

  void SetMatched(std::size_t k) {
    if (!patterns[k].matched) {
      patterns[k].matched = true;
      --unmatched;
    }
  }
  void Try(std::size_t k, std::string_view name) {
    if (!patterns[k].matched && Matches(name, patterns[k].text, patterns[k].tail)) SetMatched(k);
  }
};

// Patterns by the length and the text of their longest literal run, which
// is taken at the end of a name when the literal end is that long.
using ByPart = std::map<std::size_t, std::unordered_multimap<std::string_view, std::size_t>>;
struct PatternTable {
  ByPart byEnd;
  ByPart byRun;
  // Patterns of wildcards alone match by length: q "?" a name of q bytes,
  // with a "*" also every longer one. Those with a "*" by descending q.
  std::unordered_multimap<std::size_t, std::size_t> byLength;
  std::vector<std::pair<std::size_t, std::size_t>> byLeastLength;
};

// Does the pass pay? It decides the requests that begin with a wildcard,
// and, when there are many scans of a letter's run that are not bisected,
// those too (`letterScansToo`); it pays for two such requests or more.
bool PassPays(const ResponderState& state, bool& letterScansToo) {
  const bool bisected =
      (state.config.modeFlags & kModeBinarySearch) && !(state.config.modeFlags & kModeAnyCase);
  std::size_t leading = 0;
  std::size_t searched = 0;  // requests that are searched at all
  for (const RequestEntry& request : state.requests) {
    if (request.skipped != RequestSkip::kNone) continue;
    ++searched;
    leading += PrefixLength(request.name) == 0;
  }
  letterScansToo = !bisected && searched - leading >= kManyLetterScans;
  return leading + (letterScansToo ? searched - leading : 0) >= 2;
}

// The distinct patterns of the requests the pass decides.
PatternSet CollectPatterns(const ResponderState& state, bool letterScansToo) {
  PatternSet set;
  set.patternOf.assign(state.requests.size(), kNone);
  std::unordered_map<std::string_view, std::size_t> known;
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    const std::string_view name = state.requests[i].name;
    if (state.requests[i].skipped != RequestSkip::kNone) continue;
    if (PrefixLength(name) != 0 && !letterScansToo) continue;
    const auto [at, added] = known.emplace(name, set.patterns.size());
    if (added) set.patterns.push_back({name, PatternTail(name)});
    set.patternOf[i] = at->second;
  }
  set.unmatched = set.patterns.size();
  return set;
}

// Files each pattern under what a name must hold to match it.
PatternTable FilePatterns(const PatternSet& set) {
  PatternTable table;
  for (std::size_t k = 0; k < set.patterns.size(); ++k) {
    const std::string_view text = set.patterns[k].text;
    const std::string_view end = text.substr(text.find_last_of("*?") + 1);
    const std::string_view run = LongestRun(text);
    if (!end.empty() && end.size() == run.size()) {
      table.byEnd[end.size()].emplace(end, k);
    } else if (!run.empty()) {
      table.byRun[run.size()].emplace(run, k);
    } else {
      const std::size_t marks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '?'));
      if (text.find('*') == std::string_view::npos) {
        table.byLength.emplace(marks, k);
      } else {
        table.byLeastLength.emplace_back(marks, k);
      }
    }
  }
  std::sort(table.byLeastLength.begin(), table.byLeastLength.end(), std::greater<>());
  return table;
}

// Tries the patterns filed under the parts of `name` of `length` bytes that
// begin at `first` or later.
void TryHolding(PatternSet& set, const ByPart::mapped_type& parts, std::string_view name,
                std::size_t first, std::size_t length) {
  for (std::size_t at = first; at + length <= name.size(); ++at) {
    auto [from, to] = parts.equal_range(name.substr(at, length));
    for (; from != to; ++from) set.Try(from->second, name);
  }
}

// Marks the patterns that `name` matches, trying only those it can.
void TryName(PatternSet& set, PatternTable& table, std::string_view name) {
  auto [same, end] = table.byLength.equal_range(name.size());
  for (; same != end; ++same) set.SetMatched(same->second);
  while (!table.byLeastLength.empty() && table.byLeastLength.back().first <= name.size()) {
    set.SetMatched(table.byLeastLength.back().second);
    table.byLeastLength.pop_back();
  }
  for (const auto& [length, ends] : table.byEnd) {
    if (length > name.size()) break;
    TryHolding(set, ends, name, name.size() - length, length);  // at the end only
  }
  for (const auto& [length, runs] : table.byRun) {
    if (length > name.size()) break;
    TryHolding(set, runs, name, 0, length);  // anywhere
  }
}

// Passes over the names of the data file until every pattern matched one.
// False when the pass did not reach the end of the file. It runs once per
// name: everything it calls in this file is inlined.
[[gnu::flatten]] bool PassOverNames(OpenIndex& index, bool anyCase, PatternSet& set,
                                    PatternTable& table) {
  if (!index.reader->SeekLine(0)) return false;
  std::string upperName;
  std::string_view line;
  while (set.unmatched > 0) {
    const DataLine status = index.reader->Next(line);
    if (status == DataLine::kEnd) break;
    if (status != DataLine::kLine) return false;
    const std::size_t separator = NameLength(line);
    if (separator == line.size()) continue;  // as a scan: no name
    const std::string_view stored = line.substr(0, separator);
    TryName(set, table, anyCase ? ComparedName(stored, upperName) : stored);
  }
  return true;
}

}  // namespace

std::vector<bool> FindUnmatched(const ResponderState& state, OpenIndex& index) {
  bool letterScansToo = false;
  if (!PassPays(state, letterScansToo)) return {};
  PatternSet set = CollectPatterns(state, letterScansToo);
  PatternTable table = FilePatterns(set);
  if (!PassOverNames(index, (state.config.modeFlags & kModeAnyCase) != 0, set, table)) return {};
  std::vector<bool> skip(state.requests.size(), false);
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    skip[i] = set.patternOf[i] != kNone && !set.patterns[set.patternOf[i]].matched;
  }
  return skip;
}
