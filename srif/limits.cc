// SPDX-License-Identifier: MIT
#include "srif/limits.h"

#include <limits>
#include <utility>

#include "common/log.h"
#include "common/values.h"
#include "srif/file_access.h"
#include "srif/tally.h"

namespace {

// A byte that ends a response-list line for the mailer (binkd reads a line
// only up to its first blank) or has no place in it.
bool MailerCannotCarry(std::string_view path) {
  // Without a branch per byte the loop passes over many bytes at a time.
  unsigned char found = 0;
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    found |= static_cast<unsigned char>((byte <= ' ') | (byte == 0x7F));
  }
  return found != 0;
}

// The file's name as log lines show it: its base name, or the whole path
// when it has none.
std::string ShownName(std::string_view path) {
  const std::string_view base = BaseName(path);
  return EscapeControls(base.empty() ? path : base);
}

// Logs why a kept match is not sent, naming the request line; a file held
// back by its update word only with LogRequest.
void LogRefusal(const ResponderState& state, const RequestEntry& request, const FoundFile& file,
                const char* why) {
  const std::string line = RequestLineText(request);
  if (file.flags & kFoundPasswordError) {
    LogMessage(kLogNote, "Password error for %s (%s)", ShownName(file.path).c_str(), line.c_str());
  } else if (file.flags & kFoundNotAvailable) {
    LogMessage(kLogNote, "Not available: %s (%s)%s", EscapeControls(file.path).c_str(),
               line.c_str(), why);
  } else if (file.flags & (kFoundFileLimit | kFoundByteLimit | kFoundTimeLimit)) {
    const char* limit = (file.flags & kFoundFileLimit)   ? "file limit"
                        : (file.flags & kFoundByteLimit) ? "byte limit"
                                                         : "session's time";
    LogMessage(kLogNote, "Over the %s: %s (%s)", limit, ShownName(file.path).c_str(), line.c_str());
  } else if ((file.flags & (kFoundNotNewer | kFoundNewer)) &&
             (state.config.modeFlags & kModeLogRequest)) {
    LogMessage(kLogNote, "%s: %s (%s)",
               (file.flags & kFoundNotNewer) ? "Not newer than asked" : "Newer than asked",
               ShownName(file.path).c_str(), line.c_str());
  }
}

// Keeps `file` in the request's found list; one neither sent nor taken only
// while the run has kept fewer than kMaxRefusedMatches refused records, and
// then logs why. The record kept, or none.
FoundFile* KeepFound(ResponderState& state, RequestEntry& request, FoundFile file,
                     const char* why) {
  if (!Taken(file)) {
    if (!KeepRefusal(state)) {
      ++request.unkept;
      request.unkeptPasswordErrors += (file.flags & kFoundPasswordError) != 0;
      return nullptr;
    }
    LogRefusal(state, request, file, why);
  }
  return &request.found.emplace_back(file);
}

// A regular file at `path` that this process can read now, opened once per
// answer (srif/file_access.h). Its size and modification time; false with
// `why` set otherwise.
bool OpenForSending(ResponderState& state, std::string_view path, std::int64_t& size,
                    std::int64_t& mtime, std::string& why) {
  const ExaminedFile& file = ExamineFile(state.fileAccess, path);
  why.assign(file.why);
  size = file.size;
  mtime = file.modified;
  return file.available;
}

enum class Verdict { kGoOn, kStop, kAlreadySent };

// Decides about one match; kStop when a limit was hit.
Verdict Decide(ResponderState& state, const RequestEntry& request, FoundFile& file,
               std::optional<std::string_view> entryPassword, MatchPath made, std::string& why) {
  if (made == MatchPath::kMade) {
    if (FileRecord(state.fileAccess, file.path).takenBy != nullptr) return Verdict::kAlreadySent;
  }
  if (!PasswordFits(request, entryPassword)) {
    file.flags |= kFoundPasswordError;
    return Verdict::kGoOn;  // the scan goes on; nothing is counted
  }
  // Without a rule nothing is sent, and nothing is counted: the totals are
  // the files that actually go out. Once refused records are no longer kept,
  // the file would change nothing.
  if (made == MatchPath::kNotMade || (!state.limitRule && !KeepsRefusals(state))) {
    return Verdict::kGoOn;
  }
  if (made == MatchPath::kUnresolved) {
    why = " (broken path alias)";
    file.flags |= kFoundNotAvailable;
    return Verdict::kGoOn;
  }
  if (MailerCannotCarry(file.path)) {
    why = " (a blank or control character in the path)";
    file.flags |= kFoundNotAvailable;
    return Verdict::kGoOn;
  }
  std::int64_t size = kNoFileSize;
  std::int64_t mtime = 0;
  if (!OpenForSending(state, file.path, size, mtime, why)) {
    file.flags |= kFoundNotAvailable;
    return Verdict::kGoOn;
  }
  file.size = size;
  if (request.updateSign == '+' && mtime <= request.updateTime) {
    file.flags |= kFoundNotNewer;
    return Verdict::kGoOn;
  }
  if (request.updateSign == '-' && mtime > request.updateTime) {
    file.flags |= kFoundNewer;
    return Verdict::kGoOn;
  }
  if (!state.limitRule) return Verdict::kGoOn;
  return TallyFile(state, request, file) ? Verdict::kGoOn : Verdict::kStop;
}

}  // namespace

namespace {

// Whether `rule` applies to the caller's address `aka`, its conditions
// included.
bool RuleFits(const ResponderState& state, const LimitRule& rule, const FtnAddress& aka) {
  if (!MatchWildcard(aka.text, rule.pattern)) return false;
  if ((rule.flags & kRuleListedOnly) && !(state.session.remoteStatus & kStatusListed)) return false;
  if ((rule.flags & kRuleProtectedOnly) && !(state.session.remoteStatus & kStatusProtected))
    return false;
  return true;
}

// The smaller of two limits, kUnlimited (-1) being the largest.
template <typename Number>
Number Narrower(Number a, Number b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

bool ChooseLimitRule(ResponderState& state) {
  state.limitRule.reset();
  const bool vouched = (state.session.remoteStatus & kStatusProtected) != 0;
  for (const FtnAddress& aka : state.session.remoteAkas) {
    for (const LimitRule& rule : state.config.limitRules) {
      if (!RuleFits(state, rule, aka)) continue;
      if (!state.limitRule) {
        state.limitRule = rule;
        if (vouched) break;  // the first address that fits any rule decides
        continue;
      }
      // Without a password nothing vouches for the AKAs: each can only
      // narrow what the others give.
      LimitRule& narrowed = *state.limitRule;
      narrowed.fileLimit = Narrower(narrowed.fileLimit, rule.fileLimit);
      narrowed.byteLimit = Narrower(narrowed.byteLimit, rule.byteLimit);
      narrowed.dayFiles = Narrower(narrowed.dayFiles, rule.dayFiles);
      narrowed.dayBytes = Narrower(narrowed.dayBytes, rule.dayBytes);
      narrowed.weekFiles = Narrower(narrowed.weekFiles, rule.weekFiles);
      narrowed.weekBytes = Narrower(narrowed.weekBytes, rule.weekBytes);
    }
    if (state.limitRule && vouched) break;
  }
  if (!state.limitRule) return false;
  LogMessage(kLogNote, "Limits used: %ld files / %lld bytes (unlimited: -1)",
             static_cast<long>(state.limitRule->fileLimit),
             static_cast<long long>(state.limitRule->byteLimit));
  return true;
}

bool PasswordFits(const RequestEntry& request, std::optional<std::string_view> entryPassword) {
  return !entryPassword || (request.password && *request.password == *entryPassword);
}

bool KeepsRefusals(const ResponderState& state) {
  return state.tally.refusedKept < kMaxRefusedMatches;
}

bool NeedsPath(const ResponderState& state, const RequestEntry& request,
               std::optional<std::string_view> entryPassword) {
  if (KeepsRefusals(state)) return true;
  return state.limitRule && PasswordFits(request, entryPassword);
}

bool AcceptMatch(ResponderState& state, RequestEntry& request, std::string_view path,
                 std::optional<std::string_view> entryPassword, MatchPath made) {
  // What the answer keeps of the match names the file by the path its
  // record keeps; the text of an alias that did not resolve is kept below,
  // only with a refusal kept.
  FoundFile file{{}, kNoFileSize, 0};
  if (made == MatchPath::kMade) {
    file.path = FileEntry(state.fileAccess, path).path;
  } else if (made == MatchPath::kUnresolved) {
    file.path = path;
  }
  std::string why;
  const Verdict verdict = Decide(state, request, file, entryPassword, made, why);
  if (verdict == Verdict::kAlreadySent) {
    // One file, one answer: named, counted and reported once, under the
    // first line that sent it.
    if (FileRecord(state.fileAccess, file.path).takenBy != &request) {
      request.sentAbove.emplace_back(file.path);
    }
    return true;
  }
  FoundFile* const kept = KeepFound(state, request, file, why.c_str());
  if (kept != nullptr && made == MatchPath::kUnresolved) {
    kept->path = KeepText(state.fileAccess, kept->path);
  }
  return verdict == Verdict::kGoOn;
}

std::string RequestLineText(const RequestEntry& request) {
  return "line " + std::to_string(request.lineNumber) + ": " + EscapeControls(request.name);
}
