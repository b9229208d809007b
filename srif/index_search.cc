// SPDX-License-Identifier: MIT
#include "srif/index_search.h"

#include <sys/types.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/log.h"
#include "format/data_reader.h"
#include "format/index_readers.h"
#include "srif/index_open.h"
#include "srif/limits.h"
#include "srif/line_sharing.h"
#include "srif/name_pattern.h"
#include "srif/unmatched.h"

namespace {

constexpr std::int64_t kNoStart = -1;  // no start position known
constexpr std::int64_t kNoMatch = -2;  // bisection: no name compares equal
// Distinct passwords a survey of an index remembers; an index with more is
// taken as offering something to every request.
constexpr std::size_t kMaxSurveyedPasswords = 1000;

const LookupEntry* FindLookup(const OpenIndex& index, unsigned char letter) {
  for (const LookupEntry& entry : *index.lookup) {
    if (entry.letter == letter) return &entry;
  }
  return nullptr;
}

std::int64_t LookupOffset(const OpenIndex& index, unsigned char letter) {
  const LookupEntry* entry = FindLookup(index, letter);
  return entry != nullptr ? entry->offset : kNoStart;
}

// The name of the data line with ordinal `ordinal`, found through the offset
// file; also the line's position. The name lies in the reader's block, valid
// until it reads again. None when the offset file or the data file cannot
// give it.
std::optional<std::string_view> ProbeName(OpenIndex& index, OffsetRecords& offsets,
                                          std::uint32_t ordinal, std::int64_t& position) {
  const std::optional<std::uint32_t> recorded = offsets.At(ordinal);
  if (!recorded) return std::nullopt;
  position = *recorded;
  std::string_view line;
  if (!index.reader->SeekLine(position) || index.reader->Next(line) != DataLine::kLine) {
    return std::nullopt;
  }
  const std::size_t separator = line.find(kUnitSeparator);
  if (line.empty() || separator == std::string_view::npos) return std::nullopt;
  return line.substr(0, separator);
}

// Bisects the letter's ordinals for the first name that does not compare
// less than the request. The data offset of that line when it compares
// equal; kNoMatch when none does; kNoStart when the offset file cannot serve.
// The lines read stay in the reader's block, for the scan that follows.
std::int64_t SearchOffsetFile(OpenIndex& index, std::string_view request, int prefixLength,
                              unsigned char letter) {
  const LookupEntry* entry = FindLookup(index, letter);
  if (entry == nullptr) return kNoStart;
  OffsetRecords offsets(fileno(index.offset.get()), entry->first, entry->last);
  std::uint64_t low = entry->first;
  std::uint64_t high = static_cast<std::uint64_t>(entry->last) + 1;
  // What the line at `high` gave when it was probed: the search ends there.
  std::int64_t atHigh = kNoMatch;
  while (low < high) {
    const std::uint64_t probe = (low + high) / 2;
    std::int64_t position = 0;
    const std::optional<std::string_view> name =
        ProbeName(index, offsets, static_cast<std::uint32_t>(probe), position);
    if (!name) return kNoStart;
    const int order = ComparePart(*name, request, prefixLength);
    if (order < 0) {
      low = probe + 1;
    } else {
      high = probe;
      atHigh = order == 0 ? position : kNoMatch;
    }
  }
  // low is past last when no probe compared greater or equal: kNoMatch.
  return atHigh;
}

// Scans the data lines from the current position. Without AnyCase the sorted
// order ends the scan at the first name that compares greater. Under AnyCase
// (`passLetter` set) upper-cased names are not in sorted order, so the whole
// run of the pass letter is read. A request that begins with a wildcard reads
// the whole file. False after a read error or an over-long line.
bool ScanData(ResponderState& state, OpenIndex& index, RequestEntry& request, int prefixLength,
              std::optional<unsigned char> passLetter, Recording* recording,
              std::size_t& recordedBytes) {
  if (recording != nullptr && recording->usable) {
    recording->passStarts.push_back(recording->matches.size());
  }
  const bool anyCase = (state.config.modeFlags & kModeAnyCase) != 0;
  const std::string_view tail = PatternTail(request.name);
  // A scan of the whole file looks for the lines that hold the pattern's
  // fixed part, in whole blocks, as grep does.
  const std::string fixed = prefixLength == 0 && !anyCase ? FixedPart(request.name) : "";
  const Needle needle(fixed);
  std::string_view line;
  std::string upperName;
  std::string path;  // of the match at hand; its room serves the next
  for (;;) {
    const DataLine status =
        fixed.empty() ? index.reader->Next(line) : index.reader->NextHolding(needle, line);
    if (status == DataLine::kOverflow) {
      LogMessage(kLogError, "Input overflow for request file!");
      return false;
    }
    if (status == DataLine::kEnd) return true;
    if (status == DataLine::kFailed) return false;
    const std::size_t separator = NameLength(line);
    if (separator == line.size()) continue;  // an empty line or no separator
    const std::string_view stored = line.substr(0, separator);
    // Under AnyCase a whole-file scan turns most names down by their end
    // before it upper-cases any.
    if (prefixLength == 0 && anyCase && !TailFitsUpper(stored, tail)) continue;
    const std::string_view name = anyCase ? ComparedName(stored, upperName) : stored;
    bool matches = false;
    if (prefixLength == 0) {
      matches = Matches(name, request.name, tail);
    } else if (passLetter) {
      if (stored.empty() || static_cast<unsigned char>(stored.front()) != *passLetter) return true;
      matches = ComparePart(name, request.name, prefixLength) == 0 &&
                (prefixLength < 0 || Matches(name, request.name, tail));
    } else {
      const int order = ComparePart(name, request.name, prefixLength);
      if (order > 0) return true;
      matches = order == 0 && (prefixLength < 0 || Matches(name, request.name, tail));
    }
    if (!matches) continue;

    const std::string_view rest = line.substr(separator + 1);
    const std::size_t second = rest.find(kUnitSeparator);
    std::optional<std::string_view> password;
    if (second != std::string_view::npos) password = rest.substr(second + 1);
    // The path is made, and its alias resolved, only for a match that can
    // be sent or whose refusal is kept.
    path.clear();
    MatchPath made = MatchPath::kNotMade;
    if (NeedsPath(state, request, password)) {
      const std::string_view stem = rest.substr(0, second);
      path.assign(stem);
      if (path.ends_with('/')) path.append(stored);
      made = MatchPath::kMade;
      if (path.starts_with(kAliasMark)) {
        if (std::optional<std::string> resolved = ResolveAlias(*index.aliases, path)) {
          path = std::move(*resolved);
        } else {
          made = MatchPath::kUnresolved;  // never named: the index is damaged
          index.damaged = true;
        }
      }
    }
    if (recording != nullptr && recording->usable) {
      RecordMatch(*recording, line, separator, path, made, recordedBytes);
    }
    if (!AcceptMatch(state, request, path, password, made)) {
      if (recording != nullptr) recording->usable = false;  // the later matches are not known
      return true;
    }
  }
}

// One pass of a request over the names that begin with `letter`.
bool SearchPass(ResponderState& state, OpenIndex& index, RequestEntry& request, int prefixLength,
                unsigned char letter, Recording* recording, std::size_t& recordedBytes) {
  const bool anyCase = (state.config.modeFlags & kModeAnyCase) != 0;
  std::int64_t start = kNoStart;
  if ((state.config.modeFlags & kModeBinarySearch) && !anyCase) {
    start = SearchOffsetFile(index, request.name, prefixLength, letter);
    if (start == kNoMatch) return true;
  }
  if (start == kNoStart) start = LookupOffset(index, letter);
  if (!index.reader->SeekLine(start)) return true;
  return ScanData(state, index, request, prefixLength,
                  anyCase ? std::optional<unsigned char>(letter) : std::nullopt, recording,
                  recordedBytes);
}

// Searches the index for one request; with `recording`, keeps what it found
// for the later lines of the same pattern.
bool SearchRequest(ResponderState& state, OpenIndex& index, RequestEntry& request,
                   Recording* recording, std::size_t& recordedBytes) {
  const int prefixLength = PrefixLength(request.name);
  if (prefixLength == 0) {
    if (!index.reader->SeekLine(0)) return true;
    return ScanData(state, index, request, prefixLength, std::nullopt, recording, recordedBytes);
  }
  if (request.name.empty()) return true;  // no first byte, so no lookup line
  const unsigned char letter = static_cast<unsigned char>(request.name.front());
  bool ok = SearchPass(state, index, request, prefixLength, letter, recording, recordedBytes);
  const unsigned char lower = static_cast<unsigned char>(std::tolower(letter));
  if ((state.config.modeFlags & kModeAnyCase) && lower != letter) {
    ok = SearchPass(state, index, request, prefixLength, lower, recording, recordedBytes) && ok;
  }
  return ok;
}

// Reads the whole data file once, for the passwords its entries carry; an
// over-long line or a read error is reported as a scan would report it.
// False when the file is damaged so.
bool SurveyIndex(OpenIndex& index) {
  if (index.surveyed) return index.surveyOk;
  index.surveyed = true;
  index.surveyOk = false;
  if (!index.reader->SeekLine(0)) return false;
  std::string_view line;
  for (;;) {
    const DataLine status = index.reader->Next(line);
    if (status == DataLine::kOverflow) {
      LogMessage(kLogError, "Input overflow for request file!");
      return false;
    }
    if (status == DataLine::kFailed) return false;
    if (status == DataLine::kEnd) break;
    const std::size_t separator = NameLength(line);
    if (separator == line.size()) continue;  // as ScanData: no entry
    const std::size_t second = line.find(kUnitSeparator, separator + 1);
    if (second == std::string_view::npos) {
      index.anyOpen = true;
    } else if (index.passwords.size() < kMaxSurveyedPasswords) {
      index.passwords.emplace(line.substr(second + 1));
    } else {
      index.anyOpen = true;  // too many to tell: taken as if any could be sent
    }
  }
  index.surveyOk = true;
  return true;
}

// Whether a scan of `request` in this index could still change the answer:
// something can still be sent, and the index holds an entry whose password
// the request fits; or refused matches are still kept. A request passed over
// costs the index one survey, which checks the data file as the scan would.
// `scansOk` turns false when the survey finds the file damaged.
bool WorthScanning(const ResponderState& state, OpenIndex& index, const RequestEntry& request,
                   bool& scansOk) {
  if (KeepsRefusals(state)) return true;
  if (!SurveyIndex(index)) {
    scansOk = false;
    return false;
  }
  if (!CanSendMore(state)) return false;
  return index.anyOpen || (request.password && index.passwords.count(*request.password) > 0);
}

}  // namespace

bool SearchIndexes(ResponderState& state, SharedSearch sharing) {
  const PatternGroups patterns = MarkUnsearched(state);
  // Per request: searched in some index; passed over in some, as it could
  // no longer change the answer there.
  std::vector<bool> searched(state.requests.size(), false);
  std::vector<bool> passedOver(state.requests.size(), false);
  bool anyUsable = false;
  bool scansOk = true;
  bool damaged = false;  // an index of mixed generations: the run fails
  // The lookup file of the index being searched, its room kept for the next.
  std::vector<LookupEntry> lookupEntries;
  for (const IndexSetting& setting : state.config.indexes) {
    // An index kept for protected or listed callers is not searched for others.
    if ((setting.flags & kIndexProtectedOnly) && !(state.session.remoteStatus & kStatusProtected))
      continue;
    if ((setting.flags & kIndexListedOnly) && !(state.session.remoteStatus & kStatusListed))
      continue;
    const std::string& base = setting.base;
    OpenIndex index;
    index.lookup = &lookupEntries;
    const IndexOpening opening = OpenIndexFiles(base, index, lookupEntries, state.fileAccess.areas);
    if (opening == IndexOpening::kDamaged) damaged = true;
    if (opening == IndexOpening::kUsable) {
      anyUsable = true;
      const std::vector<bool> skip = FindUnmatched(state, index);
      // Lines of one pattern share its search (see Recording).
      std::vector<PatternSearch> sharedSearches(patterns.count);
      for (std::size_t i = 0; i < state.requests.size(); ++i) {
        if (state.requests[i].skipped == RequestSkip::kNone &&
            patterns.of[i] != PatternGroups::kNoPattern) {
          ++sharedSearches[patterns.of[i]].remaining;
        }
      }
      std::size_t recordedBytes = 0;
      for (std::size_t i = 0; i < state.requests.size(); ++i) {
        RequestEntry& request = state.requests[i];
        if (request.skipped != RequestSkip::kNone || patterns.of[i] == PatternGroups::kNoPattern) {
          continue;
        }
        PatternSearch& shared = sharedSearches[patterns.of[i]];
        --shared.remaining;
        if (!skip.empty() && skip[i]) {  // its scan would find nothing
          searched[i] = true;
        } else if (!WorthScanning(state, index, request, scansOk)) {
          passedOver[i] = true;
        } else {
          searched[i] = true;
          if (shared.recording && shared.recording->usable) {
            ReplayRecording(state, index, request, *shared.recording);
          } else if (!shared.recording && shared.remaining > 0 && sharing == SharedSearch::kOn) {
            shared.recording = std::make_unique<Recording>();
            const bool ok =
                SearchRequest(state, index, request, shared.recording.get(), recordedBytes);
            if (!ok) shared.recording->usable = false;  // a later line reports it again
            scansOk = ok && scansOk;
          } else {
            scansOk = SearchRequest(state, index, request, nullptr, recordedBytes) && scansOk;
          }
        }
        if (shared.recording && (shared.remaining == 0 || !shared.recording->usable)) {
          DropRecording(*shared.recording, recordedBytes);
        }
      }
      if (index.damaged) scansOk = false;
    }
    // The files of this index close before the next index opens its own.
    CloseExamined(state.fileAccess);
    lookupEntries.clear();
    state.fileAccess.areas.reset();
  }
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    if (passedOver[i] && !searched[i]) state.requests[i].skipped = RequestSkip::kNothingMore;
  }
  return anyUsable && scansOk && !damaged;
}
