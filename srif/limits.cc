#include "srif/limits.h"

#include <utility>

#include "common/log.h"
#include "common/values.h"

bool ChooseLimitRule(ResponderState& state) {
  state.limitRule.reset();
  for (const FtnAddress& aka : state.remoteAkas) {
    for (const LimitRule& rule : state.limitRules) {
      if (!MatchWildcard(aka.text, rule.pattern)) continue;
      if ((rule.flags & kRuleListedOnly) && !(state.remoteStatus & kStatusListed)) continue;
      if ((rule.flags & kRuleProtectedOnly) && !(state.remoteStatus & kStatusProtected)) continue;
      state.limitRule = rule;
      LogMessage(kLogNote, "Limits used: %ld files / %lld bytes (unlimited: -1)",
                 static_cast<long>(rule.fileLimit), static_cast<long long>(rule.byteLimit));
      return true;
    }
  }
  return false;
}

namespace {

// Keeps `file` in the request's found list; a refused one only while the run
// has kept fewer than kMaxRefusedMatches refused records. A password error is
// logged when its record is kept.
void KeepFound(ResponderState& state, RequestEntry& request, FoundFile file) {
  if (!(file.flags & kFoundSend)) {
    if (state.refusedKept >= kMaxRefusedMatches) {
      if (!state.refusedUnkept) {
        LogMessage(kLogNote, "Too many refused files, not all are reported.");
        state.refusedUnkept = true;
      }
      ++request.unkept;
      request.unkeptPasswordErrors += (file.flags & kFoundPasswordError) != 0;
      return;
    }
    ++state.refusedKept;
    if (file.flags & kFoundPasswordError) {
      const std::string_view base = BaseName(file.path);
      const std::string shown(base.empty() ? std::string_view(file.path) : base);
      LogMessage(kLogNote, "Password error for %s", shown.c_str());
    }
  }
  request.found.push_back(std::move(file));
}

// Decides about one match; false when a limit was hit.
bool Decide(ResponderState& state, const RequestEntry& request, FoundFile& file,
            std::optional<std::string_view> entryPassword) {
  const bool passwordFits = request.password.has_value() == entryPassword.has_value() &&
                            (!entryPassword || *request.password == *entryPassword);
  if (!passwordFits) {
    file.flags |= kFoundPasswordError;
    return true;  // the scan goes on; nothing is counted
  }
  // Without a rule nothing is sent, and nothing is counted: the totals are
  // the files that actually go out. Once refused records are no longer kept,
  // the size would change nothing.
  if (!state.limitRule && state.refusedKept >= kMaxRefusedMatches) return true;
  file.size = FileSize(file.path.c_str());
  if (file.size < 0) {
    file.flags |= kFoundNotAvailable;
    return true;
  }
  if (!state.limitRule) return true;

  const LimitRule& rule = *state.limitRule;
  const std::int32_t files = state.fileCount + 1;
  const std::int64_t bytes = state.byteCount + file.size;
  if (rule.fileLimit >= 0 && files > rule.fileLimit) file.flags |= kFoundFileLimit;
  if (rule.byteLimit >= 0 && bytes > rule.byteLimit) file.flags |= kFoundByteLimit;
  if (file.flags & (kFoundFileLimit | kFoundByteLimit)) {
    state.limitStatus = file.flags;
    return false;
  }
  file.flags |= kFoundSend;
  state.fileCount = files;
  state.byteCount = bytes;
  return true;
}

}  // namespace

bool AcceptMatch(ResponderState& state, RequestEntry& request, std::string path,
                 std::optional<std::string_view> entryPassword) {
  FoundFile file{std::move(path), kNoFileSize, 0};
  const bool goOn = Decide(state, request, file, entryPassword);
  KeepFound(state, request, std::move(file));
  return goOn;
}
