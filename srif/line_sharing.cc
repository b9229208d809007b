// SPDX-License-Identifier: MIT
#include "srif/line_sharing.h"

#include <functional>
#include <utility>

#include "common/log.h"
#include "format/index_readers.h"
#include "srif/limits.h"
#include "srif/tally.h"

namespace {

// Room all recordings of one answer may take; a pattern whose matches do not
// fit is searched again by each of its lines.
constexpr std::size_t kMaxRecordedBytes = 64 * 1024 * 1024;

// A byte the mailer cannot carry in a response line (as AcceptMatch decides).
bool Carriable(std::string_view path) {
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // The cast matters where char is signed: without it bytes from 0x80 up would be negative and
    // count as blanks. An empty path passes.
    if (byte <= ' ' || byte == 0x7F) return false;
  }
  return true;
}

// Makes the path of a recorded match as ScanData makes it.
void MakePath(OpenIndex& index, const Recording& recording, Recorded& match) {
  // Lines replaying the same recording share the path, so its alias is looked up once at most.
  if (match.pathMade) return;
  const std::string_view line(recording.lines.data() + match.start, match.lineLength);
  const std::string_view stored = line.substr(0, match.nameLength);
  // A data line is name, separator, path, then perhaps a separator and a password. With nameLength
  // 5 the path starts at offset 6; the separator must be there, or substr throws.
  const std::string_view rest = line.substr(match.nameLength + 1);
  match.path.assign(rest.substr(0, rest.find(kUnitSeparator)));
  // A path ending in a slash names only the directory: "/files/" with the stored name "A.ZIP"
  // becomes "/files/A.ZIP". This comes before the alias lookup, which therefore gets the full
  // path.
  if (match.path.ends_with('/')) match.path.append(stored);
  if (match.path.starts_with(kAliasMark)) {
    if (std::optional<std::string> resolved = ResolveAlias(*index.aliases, match.path)) {
      match.path = std::move(*resolved);
    } else {
      match.unresolved = true;
      index.damaged = true;
    }
  }
  match.carriable = Carriable(match.path);
  match.pathMade = true;
}

// Two request lines with the same words, after AnyCase: the same answer.
bool SameWords(const RequestEntry& a, const RequestEntry& b) {
  // An absent password and an empty one are different words here, since the optionals are
  // compared.
  return a.name == b.name && a.password == b.password && a.updateSign == b.updateSign &&
         a.updateTime == b.updateTime;
}
// The hash of a line's words, from the hash of its name.
std::size_t WordsHash(const RequestEntry& request, std::size_t nameHash) {
  // Equal words must give equal hashes; unequal ones may collide, as SameWords has the last say.
  return nameHash ^ (request.password ? std::hash<std::string_view>{}(*request.password) * 31 : 0) ^
         (static_cast<std::size_t>(request.updateTime) * 131 + request.updateSign);
}

// Request numbers open at their hash (linear probing, at most half full).
class RequestTable {
 public:
  explicit RequestTable(std::size_t requests) {
    // A power of two lets FindOrAdd wrap with a mask: 5000 requests need 10000 slots and get
    // 16384. The spare slots also end its probing, which stops only at a match or an empty slot.
    std::size_t slots = 16;
    while (slots < 2 * requests) slots *= 2;
    table_.assign(slots, kEmpty);
  }
  // The earlier request that `same` finds at `hash`, or none: then request
  // `i` is entered there.
  template <typename Same>
  std::optional<std::size_t> FindOrAdd(std::size_t hash, std::size_t i, Same same) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      if (table_[slot] == kEmpty) {
        // Stored plus one, so that request 0 is not taken for an empty slot.
        table_[slot] = static_cast<std::uint32_t>(i + 1);
        return std::nullopt;
      }
      if (same(table_[slot] - 1)) return table_[slot] - 1;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0;  // a slot holds a request's index + 1
  std::vector<std::uint32_t> table_;
};

}  // namespace

// Each line passes two tables: the first drops repeats of all its words, the second finds the
// pattern number of its name. Only lines that stay to be searched reach the second.
PatternGroups MarkUnsearched(ResponderState& state) {
  RequestTable words(state.requests.size());
  RequestTable names(state.requests.size());
  PatternGroups groups;
  groups.of.assign(state.requests.size(), PatternGroups::kNoPattern);
  std::int64_t beyond = 0;
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    RequestEntry& request = state.requests[i];
    // A line skipped before this call enters neither table, so a later line with its words is no
    // duplicate of it; it still takes up a position under the ceiling.
    if (request.skipped != RequestSkip::kNone) continue;
    // Zero or less means no ceiling. With 6, index 6, the seventh line, is the first left out.
    if (state.config.maxRequests > 0 && i >= static_cast<std::size_t>(state.config.maxRequests)) {
      request.skipped = RequestSkip::kTooMany;
      ++beyond;
      continue;
    }
    const std::size_t nameHash = std::hash<std::string_view>{}(request.name);
    const auto sameWords = [&](std::size_t k) { return SameWords(state.requests[k], request); };
    if (words.FindOrAdd(WordsHash(request, nameHash), i, sameWords)) {
      request.skipped = RequestSkip::kDuplicate;
      continue;
    }
    const auto sameName = [&](std::size_t k) { return state.requests[k].name == request.name; };
    if (const auto earlier = names.FindOrAdd(nameHash, i, sameName)) {
      // The earlier line has its number already, because a line is numbered in the same step that
      // enters its name.
      groups.of[i] = groups.of[*earlier];
    } else {
      groups.of[i] = static_cast<std::uint32_t>(groups.count++);
    }
  }
  if (beyond > 0) {
    LogMessage(kLogNote, "Too many requests: %lld lines not searched.",
               static_cast<long long>(beyond));
  }
  return groups;
}

void RecordMatch(Recording& recording, std::string_view line, std::size_t nameLength,
                 const std::string& path, MatchPath made, std::size_t& recordedBytes) {
  Recorded& match = recording.matches.emplace_back();
  // An offset, not a pointer: appending may move the buffer.
  match.start = recording.lines.size();
  // Both lengths are kept in 16 bits, so a line must not exceed 65535 bytes.
  match.nameLength = static_cast<std::uint16_t>(nameLength);
  match.lineLength = static_cast<std::uint16_t>(line.size());
  recording.lines.append(line);
  // A path the scan did not need stays unmade here; MakePath builds it if a replay asks for it.
  if (made != MatchPath::kNotMade) {
    match.pathMade = true;
    match.unresolved = made == MatchPath::kUnresolved;
    match.path = path;
    match.carriable = Carriable(path);
  }
  const std::size_t bytes = line.size() + match.path.size() + sizeof(Recorded);
  recording.bytes += bytes;
  recordedBytes += bytes;
  // The recording that crosses the limit is the one dropped, whatever the others hold. `match`
  // refers to nothing after this.
  if (recordedBytes > kMaxRecordedBytes) DropRecording(recording, recordedBytes);
}

void DropRecording(Recording& recording, std::size_t& recordedBytes) {
  // Subtracted before the reset, which sets `bytes` to zero; `usable` is cleared after it, because
  // a fresh Recording starts out usable.
  recordedBytes -= recording.bytes;
  recording = Recording{};
  recording.usable = false;
}

void ReplayRecording(ResponderState& state, OpenIndex& index, RequestEntry& request,
                     Recording& recording) {
  // Index of the first pass that starts after match k, which is where a stopped pass resumes.
  std::size_t pass = 0;
  for (std::size_t k = 0; k < recording.matches.size(); ++k) {
    while (pass < recording.passStarts.size() && recording.passStarts[pass] <= k) ++pass;
    Recorded& match = recording.matches[k];
    const std::string_view line(recording.lines.data() + match.start, match.lineLength);
    const std::string_view rest = line.substr(match.nameLength + 1);
    const std::size_t second = rest.find(kUnitSeparator);
    std::optional<std::string_view> password;
    if (second != std::string_view::npos) password = rest.substr(second + 1);
    // Tested for each match, since the answer may stop keeping refusals partway through the
    // replay.
    if (!KeepsRefusals(state) && state.tally.refusedUnkept) {
      const bool fits = PasswordFits(request, password);
      if (!state.limitRule || !fits) {  // its path would not be made: counted only
        ++request.unkept;
        // Adds one only for a password that does not fit; without a limitRule, fitting ones are
        // counted here too.
        request.unkeptPasswordErrors += !fits;
        continue;
      }
      MakePath(index, recording, match);
      if (match.unresolved) {
        ++request.unkept;
        continue;
      }
      if (match.carriable) {
        // The result is kept for the pattern's later lines, so the ExaminedFile must stay in place
        // as long as the recording is used.
        if (match.exam == nullptr) match.exam = &ExamineFile(state.fileAccess, match.path);
        const ExaminedFile& file = *match.exam;
        if (file.takenBy != nullptr) {
          // A file taken by another line is noted for this one; one this line took itself is
          // passed over. Neither adds to `unkept`.
          if (file.takenBy != &request) request.sentAbove.push_back(match.path);
          continue;
        }
        // The two signs split at updateTime: a file modified exactly then is refused under '+' and
        // passes under '-', and one second later it is the reverse.
        if (!file.available || (request.updateSign == '+' && file.modified <= request.updateTime) ||
            (request.updateSign == '-' && file.modified > request.updateTime)) {
          ++request.unkept;
          continue;
        }
      }
    }
    std::string_view path;
    MatchPath made = MatchPath::kNotMade;
    if (NeedsPath(state, request, password)) {
      MakePath(index, recording, match);
      path = match.path;
      made = match.unresolved ? MatchPath::kUnresolved : MatchPath::kMade;
    }
    if (!AcceptMatch(state, request, path, password, made)) {
      // As a scan that hits a limit: this pass ends, the next one goes on.
      if (pass >= recording.passStarts.size()) return;
      // One less, because the loop adds it back: with passes starting at 0 and 3, a stop at match
      // 1 sets k to 2 and goes on at 3.
      k = recording.passStarts[pass] - 1;
    }
  }
}
