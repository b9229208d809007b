#include "srif/index_search.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/values.h"
#include "format/data_reader.h"
#include "format/index_generation.h"
#include "format/index_readers.h"
#include "srif/limits.h"

namespace {

constexpr std::int64_t kNoStart = -1;  // no start position known
constexpr std::int64_t kNoMatch = -2;  // bisection: no name compares equal
// Distinct passwords a survey of an index remembers; an index with more is
// taken as offering something to every request.
constexpr std::size_t kMaxSurveyedPasswords = 1000;

// The open files of the index being searched, and its lookup table.
struct OpenIndex {
  File data;
  File alias;
  File offset;
  const std::vector<LookupEntry>* lookup = nullptr;
  std::optional<DataReader> reader;  // reads `data`
  bool damaged = false;              // an alias of a match did not resolve

  // What one pass over the whole data file found out, made when a request
  // is first passed over (see Offers): the pass reads every line, so it also
  // finds what a scan would find wrong with the file.
  bool surveyed = false;
  bool surveyOk = true;                       // no over-long line, no read error
  bool anyOpen = false;                       // an entry without password
  std::unordered_set<std::string> passwords;  // the passwords of the others
};

// The matches one search of a name pattern found in an index, kept for the
// later lines of the list that ask for the same pattern with other password
// or update words: they share the search, and a match they cannot take
// costs a few comparisons instead of a scan, an alias and a file opened.
struct Recorded {
  std::size_t start = 0;  // the data line, in Recording::lines
  std::uint16_t nameLength = 0;
  std::uint16_t lineLength = 0;
  bool pathMade = false;
  bool unresolved = false;       // its alias did not resolve: `path` is the text
  bool carriable = true;         // no blank or control byte in `path`
  std::string path;              // as AcceptMatch is given it, once made
  ExaminedFile* exam = nullptr;  // once examined in this index
};
struct Recording {
  std::string lines;
  std::vector<Recorded> matches;
  std::vector<std::size_t> passStarts;  // the first match of each pass
  std::size_t bytes = 0;
  bool usable = true;  // every pass ran to its end, and the room sufficed
};
// Room all recordings of one answer may take; a pattern whose matches do not
// fit is searched again by each of its lines.
constexpr std::size_t kMaxRecordedBytes = 64 * 1024 * 1024;

// The lines of one pattern in the index being searched.
struct PatternSearch {
  std::size_t remaining = 0;           // lines not yet searched
  std::optional<Recording> recording;  // made by the first line that searched
};

// A byte the mailer cannot carry in a response line (as AcceptMatch decides).
bool Carriable(std::string_view path) {
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7F) return false;
  }
  return true;
}

// AcceptMatch, noting a file it sends with the file's examination, so that
// a shared search sees at once that it was sent.
bool Accept(ResponderState& state, RequestEntry& request, std::string path,
            std::optional<std::string_view> password, MatchPath made) {
  const std::size_t found = request.found.size();
  const bool goOn = AcceptMatch(state, request, std::move(path), password, made);
  if (request.found.size() > found && (request.found.back().flags & kFoundSend)) {
    if (ExaminedFile* file = FindExamined(state.fileAccess, request.found.back().path)) {
      file->sentBy = &request;
    }
  }
  return goOn;
}

void UpperCase(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The part of a pattern after its last "*": a name can only match when its
// last characters fit it. Checked before MatchWildcard, it turns down most
// names of a full scan at the cost of a few byte comparisons.
std::string_view PatternTail(std::string_view pattern) {
  const std::size_t star = pattern.rfind('*');
  return star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);
}

// What every name that matches `pattern` holds, for a search in whole
// blocks: its longest run of literal characters, followed by the unit
// separator that ends the name when the run ends the pattern. Empty when the
// run is too short for the search to pay.
std::string FixedPart(std::string_view pattern) {
  constexpr std::size_t kShortestNeedle = 3;
  std::string_view run;
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t stop = std::min(pattern.find_first_of("*?", at), pattern.size());
    if (stop - at > run.size()) run = pattern.substr(at, stop - at);
    at = stop + 1;
  }
  std::string needle(run);
  if (!run.empty() && run.data() + run.size() == pattern.data() + pattern.size()) {
    needle += kUnitSeparator;
  }
  return needle.size() >= kShortestNeedle ? needle : std::string();
}

bool TailFits(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  const std::size_t at = name.size() - tail.size();
  for (std::size_t i = tail.size(); i-- > 0;) {
    if (tail[i] != '?' && tail[i] != name[at + i]) return false;
  }
  return true;
}

// TailFits for a name as AnyCase compares it, without making the upper-case
// copy; `tail` is upper case already.
bool TailFitsUpper(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  const std::size_t at = name.size() - tail.size();
  for (std::size_t i = tail.size(); i-- > 0;) {
    if (tail[i] != '?' &&
        tail[i] != static_cast<char>(std::toupper(static_cast<unsigned char>(name[at + i])))) {
      return false;
    }
  }
  return true;
}

bool Matches(std::string_view name, std::string_view pattern, std::string_view tail) {
  return TailFits(name, tail) && MatchWildcard(name, pattern);
}

// Where the name of a data line ends: at its first unit separator, or at the
// end of a line that has none. Names are short: a plain loop finds the
// separator faster than a call.
std::size_t NameLength(std::string_view line) {
  std::size_t separator = 0;
  while (separator < line.size() && line[separator] != kUnitSeparator) ++separator;
  return separator;
}

// The name as requests are compared with it: upper-cased under AnyCase.
std::string_view ComparedName(std::string_view stored, std::string& upper) {
  upper.assign(stored);
  UpperCase(upper);
  return upper;
}

// Compares the part of `name` that the request's prefix length selects.
int ComparePart(std::string_view name, std::string_view request, int prefixLength) {
  if (prefixLength > 0) {
    const std::size_t n = static_cast<std::size_t>(prefixLength);
    name = name.substr(0, std::min(n, name.size()));
    request = request.substr(0, n);
  }
  return name.compare(request);
}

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
// file; also the line's position. None when the offset file or the data file
// cannot give it.
std::optional<std::string> ProbeName(OpenIndex& index, std::uint32_t ordinal,
                                     std::int64_t& position) {
  const std::optional<std::uint32_t> recorded =
      ReadOffsetRecord(fileno(index.offset.get()), ordinal);
  if (!recorded) return std::nullopt;
  position = *recorded;
  std::string_view line;
  if (!index.reader->SeekLine(position) || index.reader->Next(line) != DataLine::kLine) {
    return std::nullopt;
  }
  const std::size_t separator = line.find(kUnitSeparator);
  if (line.empty() || separator == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(0, separator));
}

// Bisects the letter's ordinals for the first name that does not compare
// less than the request. The data offset of that line when it compares
// equal; kNoMatch when none does; kNoStart when the offset file cannot serve.
std::int64_t SearchOffsetFile(OpenIndex& index, std::string_view request, int prefixLength,
                              unsigned char letter) {
  const LookupEntry* entry = FindLookup(index, letter);
  if (entry == nullptr) return kNoStart;
  std::uint64_t low = entry->first;
  std::uint64_t high = static_cast<std::uint64_t>(entry->last) + 1;
  std::int64_t position = 0;
  while (low < high) {
    const std::uint64_t probe = (low + high) / 2;
    const std::optional<std::string> name =
        ProbeName(index, static_cast<std::uint32_t>(probe), position);
    if (!name) return kNoStart;
    if (ComparePart(*name, request, prefixLength) < 0) {
      low = probe + 1;
    } else {
      high = probe;
    }
  }
  if (low > entry->last) return kNoMatch;
  const std::optional<std::string> name =
      ProbeName(index, static_cast<std::uint32_t>(low), position);
  if (!name) return kNoStart;
  return ComparePart(*name, request, prefixLength) == 0 ? position : kNoMatch;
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
  const bool anyCase = (state.modeFlags & kModeAnyCase) != 0;
  const std::string_view tail = PatternTail(request.name);
  // A scan of the whole file looks for the lines that hold the pattern's
  // fixed part, in whole blocks, as grep does.
  const std::string needle = prefixLength == 0 && !anyCase ? FixedPart(request.name) : "";
  std::string_view line;
  std::string upperName;
  for (;;) {
    const DataLine status =
        needle.empty() ? index.reader->Next(line) : index.reader->NextHolding(needle, line);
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
    std::string path;
    MatchPath made = MatchPath::kNotMade;
    if (NeedsPath(state, request, password)) {
      path.assign(rest.substr(0, second));
      if (path.ends_with('/')) path.append(stored);
      made = MatchPath::kMade;
      if (path.starts_with(kAliasMark)) {
        if (std::optional<std::string> resolved = ResolveAlias(index.alias.get(), path)) {
          path = std::move(*resolved);
        } else {
          made = MatchPath::kUnresolved;  // never named: the index is damaged
          index.damaged = true;
        }
      }
    }
    if (recording != nullptr && recording->usable) {
      Recorded& match = recording->matches.emplace_back();
      match.start = recording->lines.size();
      match.nameLength = static_cast<std::uint16_t>(separator);
      match.lineLength = static_cast<std::uint16_t>(line.size());
      recording->lines.append(line);
      if (made != MatchPath::kNotMade) {
        match.pathMade = true;
        match.unresolved = made == MatchPath::kUnresolved;
        match.path = path;
        match.carriable = Carriable(path);
      }
      const std::size_t bytes = line.size() + match.path.size() + sizeof(Recorded);
      recording->bytes += bytes;
      recordedBytes += bytes;
      if (recordedBytes > kMaxRecordedBytes) {
        recordedBytes -= recording->bytes;
        *recording = Recording{};
        recording->usable = false;
      }
    }
    if (!Accept(state, request, std::move(path), password, made)) {
      if (recording != nullptr) recording->usable = false;  // the later matches are not known
      return true;
    }
  }
}

// One pass of a request over the names that begin with `letter`.
bool SearchPass(ResponderState& state, OpenIndex& index, RequestEntry& request, int prefixLength,
                unsigned char letter, Recording* recording, std::size_t& recordedBytes) {
  const bool anyCase = (state.modeFlags & kModeAnyCase) != 0;
  std::int64_t start = kNoStart;
  if ((state.modeFlags & kModeBinarySearch) && !anyCase) {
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
  if ((state.modeFlags & kModeAnyCase) && lower != letter) {
    ok = SearchPass(state, index, request, prefixLength, lower, recording, recordedBytes) && ok;
  }
  return ok;
}

// Makes the path of a recorded match as ScanData makes it.
void MakePath(OpenIndex& index, const Recording& recording, Recorded& match) {
  if (match.pathMade) return;
  const std::string_view line(recording.lines.data() + match.start, match.lineLength);
  const std::string_view stored = line.substr(0, match.nameLength);
  const std::string_view rest = line.substr(match.nameLength + 1);
  match.path.assign(rest.substr(0, rest.find(kUnitSeparator)));
  if (match.path.ends_with('/')) match.path.append(stored);
  if (match.path.starts_with(kAliasMark)) {
    if (std::optional<std::string> resolved = ResolveAlias(index.alias.get(), match.path)) {
      match.path = std::move(*resolved);
    } else {
      match.unresolved = true;
      index.damaged = true;
    }
  }
  match.carriable = Carriable(match.path);
  match.pathMade = true;
}

// A later line of a pattern whose matches were recorded: each match is
// decided as a scan would hand it to AcceptMatch, in the same order. Once
// the answer keeps no more refusals, a match that can only be refused (a
// password that does not fit, a file sent already, not available, held back
// by the update word) is counted here as AcceptMatch would count it; the
// others go to AcceptMatch.
void ReplayRecording(ResponderState& state, OpenIndex& index, RequestEntry& request,
                     Recording& recording) {
  std::size_t pass = 0;
  for (std::size_t k = 0; k < recording.matches.size(); ++k) {
    while (pass < recording.passStarts.size() && recording.passStarts[pass] <= k) ++pass;
    Recorded& match = recording.matches[k];
    const std::string_view line(recording.lines.data() + match.start, match.lineLength);
    const std::string_view rest = line.substr(match.nameLength + 1);
    const std::size_t second = rest.find(kUnitSeparator);
    std::optional<std::string_view> password;
    if (second != std::string_view::npos) password = rest.substr(second + 1);
    if (!KeepsRefusals(state) && state.refusedUnkept) {
      const bool fits = PasswordFits(request, password);
      if (!state.limitRule || !fits) {  // its path would not be made: counted only
        ++request.unkept;
        request.unkeptPasswordErrors += !fits;
        continue;
      }
      MakePath(index, recording, match);
      if (match.unresolved) {
        ++request.unkept;
        continue;
      }
      if (match.carriable) {
        if (match.exam == nullptr) match.exam = &ExamineFile(state.fileAccess, match.path);
        const ExaminedFile& file = *match.exam;
        if (file.sentBy != nullptr) {
          if (file.sentBy != &request) request.sentAbove.push_back(match.path);
          continue;
        }
        if (!file.available || (request.updateSign == '+' && file.modified <= request.updateTime) ||
            (request.updateSign == '-' && file.modified > request.updateTime)) {
          ++request.unkept;
          continue;
        }
      }
    }
    std::string path;
    MatchPath made = MatchPath::kNotMade;
    if (NeedsPath(state, request, password)) {
      MakePath(index, recording, match);
      path = match.path;
      made = match.unresolved ? MatchPath::kUnresolved : MatchPath::kMade;
    }
    if (!Accept(state, request, std::move(path), password, made)) {
      // As a scan that hits a limit: this pass ends, the next one goes on.
      if (pass >= recording.passStarts.size()) return;
      k = recording.passStarts[pass] - 1;
    }
  }
}

// Requests that begin with a wildcard each read the whole data file, with no
// early stop: a list of thousands of them would read it thousands of times.
// So would thousands of requests whose scans are not bisected (without
// BinarySearch, or under AnyCase), each reading a letter's run. One pass
// first finds out which of these requests match any name of the index; the
// others need no scan, as theirs would find nothing and end normally. Marks
// those requests; empty when there are too few of them for the pass to pay,
// or when the pass did not reach the end of the file (a read error, an
// over-long line), so that such scans still run and report it.
//
// A name can only match a pattern when it holds each literal run of the
// pattern (the characters between its wildcards), and ends in the run that
// follows its last wildcard: each name is tried only on the patterns whose
// longest run it holds (at its end, when that run is the pattern's end; a
// plain name is a run of its own); patterns made of wildcards alone match
// by the length of the name.
std::vector<bool> FindUnmatched(const ResponderState& state, OpenIndex& index) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  constexpr std::size_t kManyLetterScans = 256;  // about what a pass over the file costs
  struct Pattern {
    std::string_view text;
    std::string_view tail;
    bool matched = false;
  };
  const bool bisected = (state.modeFlags & kModeBinarySearch) && !(state.modeFlags & kModeAnyCase);
  std::size_t leading = 0;
  std::size_t searched = 0;  // requests that are searched at all
  for (const RequestEntry& request : state.requests) {
    if (request.skipped != RequestSkip::kNone) continue;
    ++searched;
    leading += PrefixLength(request.name) == 0;
  }
  const bool letterScansToo = !bisected && searched - leading >= kManyLetterScans;
  if (leading + (letterScansToo ? searched - leading : 0) < 2) return {};

  std::vector<Pattern> patterns;
  std::vector<std::size_t> patternOf(state.requests.size(), kNone);
  std::unordered_map<std::string_view, std::size_t> known;
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    const std::string_view name = state.requests[i].name;
    if (state.requests[i].skipped != RequestSkip::kNone) continue;
    if (PrefixLength(name) != 0 && !letterScansToo) continue;
    const auto [at, added] = known.emplace(name, patterns.size());
    if (added) patterns.push_back({name, PatternTail(name)});
    patternOf[i] = at->second;
  }

  // Patterns by the length and the text of their longest literal run, which
  // is taken at the end of a name when the literal end is that long.
  using ByPart = std::map<std::size_t, std::unordered_multimap<std::string_view, std::size_t>>;
  ByPart byEnd;
  ByPart byRun;
  // Patterns of wildcards alone match by length: q "?" a name of q bytes,
  // with a "*" also every longer one. Those with a "*" by descending q.
  std::unordered_multimap<std::size_t, std::size_t> byLength;
  std::vector<std::pair<std::size_t, std::size_t>> byLeastLength;
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    const std::string_view text = patterns[k].text;
    const std::string_view end = text.substr(text.find_last_of("*?") + 1);
    std::string_view run;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t stop = std::min(text.find_first_of("*?", at), text.size());
      if (stop - at > run.size()) run = text.substr(at, stop - at);
      at = stop + 1;
    }
    if (!end.empty() && end.size() == run.size()) {
      byEnd[end.size()].emplace(end, k);
    } else if (!run.empty()) {
      byRun[run.size()].emplace(run, k);
    } else {
      const std::size_t marks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '?'));
      if (text.find('*') == std::string_view::npos) {
        byLength.emplace(marks, k);
      } else {
        byLeastLength.emplace_back(marks, k);
      }
    }
  }

  std::sort(byLeastLength.begin(), byLeastLength.end(), std::greater<>());

  const bool anyCase = (state.modeFlags & kModeAnyCase) != 0;
  std::size_t unmatched = patterns.size();
  auto setMatched = [&](std::size_t k) {
    if (!patterns[k].matched) {
      patterns[k].matched = true;
      --unmatched;
    }
  };
  auto tryPattern = [&](std::size_t k, std::string_view name) {
    if (!patterns[k].matched && Matches(name, patterns[k].text, patterns[k].tail)) setMatched(k);
  };
  if (!index.reader->SeekLine(0)) return {};
  std::string upperName;
  std::string_view line;
  while (unmatched > 0) {
    const DataLine status = index.reader->Next(line);
    if (status == DataLine::kEnd) break;
    if (status != DataLine::kLine) return {};
    const std::size_t separator = NameLength(line);
    if (separator == line.size()) continue;  // as ScanData: no name
    const std::string_view stored = line.substr(0, separator);
    const std::string_view name = anyCase ? ComparedName(stored, upperName) : stored;
    auto tryHolding = [&](const ByPart::mapped_type& parts, std::size_t first, std::size_t length) {
      for (std::size_t at = first; at + length <= name.size(); ++at) {
        auto [from, to] = parts.equal_range(name.substr(at, length));
        for (; from != to; ++from) tryPattern(from->second, name);
      }
    };
    auto [same, end] = byLength.equal_range(name.size());
    for (; same != end; ++same) setMatched(same->second);
    while (!byLeastLength.empty() && byLeastLength.back().first <= name.size()) {
      setMatched(byLeastLength.back().second);
      byLeastLength.pop_back();
    }
    for (const auto& [length, ends] : byEnd) {
      if (length > name.size()) break;
      tryHolding(ends, name.size() - length, length);  // at the end only
    }
    for (const auto& [length, runs] : byRun) {
      if (length > name.size()) break;
      tryHolding(runs, 0, length);  // anywhere
    }
  }
  std::vector<bool> skip(state.requests.size(), false);
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    skip[i] = patternOf[i] != kNone && !patterns[patternOf[i]].matched;
  }
  return skip;
}

// What opening an index found.
enum class IndexOpening {
  kUsable,   // the files are open and the lookup table is read
  kSkipped,  // a file is missing or the lookup file is bad (logged): nothing to search
  kDamaged,  // the files are of two generations (logged): the run fails
};
constexpr int kIndexOpenAttempts = 2;
constexpr auto kGenerationRetryPause = std::chrono::milliseconds(20);

// Do the open files agree with the generation file, one whole build?
bool OneGeneration(const IndexGeneration& generation,
                   const std::array<std::FILE*, kGenerationFiles>& files) {
  for (std::size_t i = 0; i < kGenerationFiles; ++i) {
    struct stat status {};
    if (fstat(fileno(files[i]), &status) != 0 || !SameIdentity(generation.files[i], status)) {
      return false;
    }
  }
  return true;
}

// Where a file the generation file does not describe under its name can be
// had instead: the one a rebuild keeps linked aside. Replaces `file` with it
// when that is the one described; false otherwise.
bool TakePrevious(const std::string& base, IndexFile which, const FileIdentity& identity,
                  File& file) {
  File previous(std::fopen(PreviousFileName(IndexFileName(base, which)).c_str(), "r"));
  struct stat status {};
  if (!previous || fstat(fileno(previous.get()), &status) != 0 || !SameIdentity(identity, status)) {
    return false;
  }
  file = std::move(previous);
  return true;
}

// Opens the four files of the index `base` and reads its lookup table into
// `lookup`. A missing file or a bad lookup file skips the index with its
// message; an empty index (empty data and lookup files) is used and finds
// nothing. When a generation file is there, the open files must be the ones
// it names. Where one is not, a rebuild is replacing them, or one was killed
// on the way: the previous generation, which the generation file still
// describes, is read from the files the rebuild keeps linked aside. Failing
// that they are opened once more after a pause, and then the index is
// damaged ("Index files do not match their generation file (%s)!", then
// "Run tulix-index to write index %s anew.") and none of its files stays open. `areas` gets the
// file areas the generation file records.
IndexOpening OpenIndexFiles(const std::string& base, OpenIndex& index,
                            std::vector<LookupEntry>& lookup,
                            std::optional<std::vector<std::string>>& areas) {
  for (int attempt = 1;; ++attempt) {
    index.reader.reset();
    index.data.reset();
    index.alias.reset();
    index.offset.reset();
    lookup.clear();
    areas.reset();
    // Each file is opened and checked in turn, so that the message carries
    // the reason of its own open.
    const auto openOrSay = [&base](IndexFile which, const char* message, File& file) {
      file.reset(std::fopen(IndexFileName(base, which).c_str(), "r"));
      if (!file) LogMessage(kLogError, message, base.c_str(), std::strerror(errno));
      return static_cast<bool>(file);
    };
    if (!openOrSay(IndexFile::kData, "Couldn't open index data file (%s)! (%s)", index.data) ||
        !openOrSay(IndexFile::kAlias, "Couldn't open index alias file (%s)! (%s)", index.alias) ||
        !openOrSay(IndexFile::kOffset, "Couldn't open index offset file (%s)! (%s)",
                   index.offset)) {
      return IndexOpening::kSkipped;
    }
    const std::string lookupPath = IndexFileName(base, IndexFile::kLookup);
    File lookupFile(std::fopen(lookupPath.c_str(), "r"));
    if (!lookupFile) {
      LogMessage(kLogError, "Couldn't open index lookup file (%s)! (%s)", lookupPath.c_str(),
                 std::strerror(errno));
      return IndexOpening::kSkipped;
    }
    // Read after the files were opened: a generation completed in between
    // shows as a mismatch, and the next attempt finds it whole.
    GenerationRead generation = ReadGenerationFile(GenerationFileName(base));
    const bool described = generation.status == GenerationStatus::kRead;
    bool whole = generation.status == GenerationStatus::kNone ||
                 (described &&
                  OneGeneration(generation.generation, {index.data.get(), lookupFile.get(),
                                                        index.alias.get(), index.offset.get()}));
    if (!whole && described) {
      const std::array<std::pair<IndexFile, File*>, kGenerationFiles> files = {
          {{IndexFile::kData, &index.data},
           {IndexFile::kLookup, &lookupFile},
           {IndexFile::kAlias, &index.alias},
           {IndexFile::kOffset, &index.offset}}};
      whole = true;
      for (std::size_t i = 0; i < kGenerationFiles && whole; ++i) {
        struct stat status {};
        const FileIdentity& identity = generation.generation.files[i];
        if (fstat(fileno(files[i].second->get()), &status) == 0 && SameIdentity(identity, status)) {
          continue;
        }
        whole = TakePrevious(base, files[i].first, identity, *files[i].second);
      }
      if (whole) {
        LogMessage(kLogNote,
                   "Index files (%s) are between two generations, the previous one answers.",
                   base.c_str());
      }
    }
    if (whole) {
      if (described && generation.generation.areasRecorded) {
        areas = std::move(generation.generation.areas);
      } else if (described) {
        LogMessage(kLogNote,
                   "Index %s records no file areas, links below them are not refused: run "
                   "tulix-index.",
                   base.c_str());
      }
      index.reader.emplace(fileno(index.data.get()));
      if (ReadLookup(lookupFile.get(), lookupPath, lookup)) return IndexOpening::kUsable;
      // An index of an area without files yet: empty data and lookup files
      // answer nothing, which is no failure.
      struct stat data {};
      struct stat table {};
      const bool empty = fstat(fileno(index.data.get()), &data) == 0 && data.st_size == 0 &&
                         fstat(fileno(lookupFile.get()), &table) == 0 && table.st_size == 0;
      return empty ? IndexOpening::kUsable : IndexOpening::kSkipped;
    }
    if (attempt == kIndexOpenAttempts) {
      if (generation.error != 0) {
        LogMessage(kLogError, "Couldn't read index generation file (%s)! (%s)",
                   GenerationFileName(base).c_str(), std::strerror(generation.error));
      }
      LogMessage(kLogError, "Index files do not match their generation file (%s)!", base.c_str());
      LogMessage(kLogNote, "Run tulix-index to write index %s anew.", base.c_str());
      index.data.reset();
      index.alias.reset();
      index.offset.reset();
      return IndexOpening::kDamaged;
    }
    std::this_thread::sleep_for(kGenerationRetryPause);
  }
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

// Two request lines with the same words, after AnyCase: the same answer.
bool SameWords(const RequestEntry& a, const RequestEntry& b) {
  return a.name == b.name && a.password == b.password && a.updateSign == b.updateSign &&
         a.updateTime == b.updateTime;
}
std::size_t WordsHash(const RequestEntry& request) {
  return std::hash<std::string_view>{}(request.name) ^
         (request.password ? std::hash<std::string_view>{}(*request.password) * 31 : 0) ^
         (static_cast<std::size_t>(request.updateTime) * 131 + request.updateSign);
}

// Lines beyond the MaxRequests ceiling, and lines with the same words as an
// earlier one, are not searched. The earlier lines are found through a table
// of request numbers open at their hash (linear probing, at most half full):
// one allocation for a list of any length, none per line.
void MarkUnsearched(ResponderState& state) {
  constexpr std::uint32_t kEmpty = 0;  // a slot holds a request's index + 1
  std::size_t slots = 16;
  while (slots < 2 * state.requests.size()) slots *= 2;
  std::vector<std::uint32_t> table(slots, kEmpty);
  const std::size_t mask = slots - 1;
  std::int64_t beyond = 0;
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    RequestEntry& request = state.requests[i];
    if (request.skipped != RequestSkip::kNone) continue;
    if (state.maxRequests > 0 && i >= static_cast<std::size_t>(state.maxRequests)) {
      request.skipped = RequestSkip::kTooMany;
      ++beyond;
      continue;
    }
    for (std::size_t slot = WordsHash(request) & mask;; slot = (slot + 1) & mask) {
      if (table[slot] == kEmpty) {
        table[slot] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (SameWords(state.requests[table[slot] - 1], request)) {
        request.skipped = RequestSkip::kDuplicate;
        break;
      }
    }
  }
  if (beyond > 0) {
    LogMessage(kLogNote, "Too many requests: %lld lines not searched.",
               static_cast<long long>(beyond));
  }
}

}  // namespace

int PrefixLength(std::string_view name) {
  // A plain loop: find_first_of calls memchr over its set for every byte.
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name[at] == '*' || name[at] == '?') return static_cast<int>(at);
  }
  return -1;
}

bool SearchIndexes(ResponderState& state, SharedSearch sharing) {
  MarkUnsearched(state);
  // Per request: searched in some index; passed over in some, as it could
  // no longer change the answer there.
  std::vector<bool> searched(state.requests.size(), false);
  std::vector<bool> passedOver(state.requests.size(), false);
  bool anyUsable = false;
  bool scansOk = true;
  bool damaged = false;  // an index of mixed generations: the run fails
  for (const IndexSetting& setting : state.indexes) {
    // An index kept for protected or listed callers is not searched for others.
    if ((setting.flags & kIndexProtectedOnly) && !(state.remoteStatus & kStatusProtected)) continue;
    if ((setting.flags & kIndexListedOnly) && !(state.remoteStatus & kStatusListed)) continue;
    const std::string& base = setting.base;
    OpenIndex index;
    index.lookup = &state.lookupEntries;
    const IndexOpening opening =
        OpenIndexFiles(base, index, state.lookupEntries, state.fileAccess.areas);
    if (opening == IndexOpening::kDamaged) damaged = true;
    if (opening == IndexOpening::kUsable) {
      anyUsable = true;
      const std::vector<bool> skip = FindUnmatched(state, index);
      // Lines of one pattern share its search (see Recording).
      std::unordered_map<std::string_view, PatternSearch> sharedSearches;
      for (const RequestEntry& request : state.requests) {
        if (request.skipped == RequestSkip::kNone) ++sharedSearches[request.name].remaining;
      }
      std::size_t recordedBytes = 0;
      for (std::size_t i = 0; i < state.requests.size(); ++i) {
        RequestEntry& request = state.requests[i];
        if (request.skipped != RequestSkip::kNone) continue;
        PatternSearch& shared = sharedSearches[request.name];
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
            shared.recording.emplace();
            const bool ok = SearchRequest(state, index, request, &*shared.recording, recordedBytes);
            if (!ok) shared.recording->usable = false;  // a later line reports it again
            scansOk = ok && scansOk;
          } else {
            scansOk = SearchRequest(state, index, request, nullptr, recordedBytes) && scansOk;
          }
        }
        if (shared.recording && (shared.remaining == 0 || !shared.recording->usable)) {
          recordedBytes -= shared.recording->bytes;
          *shared.recording = Recording{};
          shared.recording->usable = false;  // later lines, if any, search on their own
        }
      }
      if (index.damaged) scansOk = false;
    }
    state.lookupEntries.clear();
    state.fileAccess.areas.reset();
  }
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    if (passedOver[i] && !searched[i]) state.requests[i].skipped = RequestSkip::kNothingMore;
  }
  return anyUsable && scansOk && !damaged;
}
