#include "srif/request_list.h"

#include <cctype>
#include <utility>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/tokens.h"
#include "common/values.h"

bool ReadRequestList(ResponderState& state) {
  const std::string path = state.requestListPath.value_or("");
  File file(std::fopen(path.c_str(), "r"));
  if (!file) {
    LogMessage(kLogError, "Couldn't open request file (%s)!", path.c_str());
    LogMessage(kLogError, "Couldn't read request file!");
    return false;
  }
  LineBuffer buffer;
  std::string_view line;
  for (;;) {
    const LineStatus status = ReadLine(file.get(), buffer, line);
    if (status == LineStatus::kEnd) break;
    if (status == LineStatus::kOverflow) {
      LogMessage(kLogError, "Input overflow for request file!");
      break;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    TokenList tokens = SplitTokens(line);
    if (tokens.empty()) continue;
    std::string& name = tokens[0].text;
    if (state.modeFlags & kModeAnyCase) {
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::optional<std::string_view> password;
    if (tokens.size() > 1 && tokens[1].text.starts_with('!')) {
      password = std::string_view(tokens[1].text).substr(1);
    }
    AddRequest(state, name, password);
  }
  return true;
}

void AddRequest(ResponderState& state, std::string_view name,
                std::optional<std::string_view> password) {
  RequestEntry entry;
  entry.name = name;
  if (password) entry.password = std::string(*password);
  state.requests.push_back(std::move(entry));
}

bool ChooseLimitRule(ResponderState& state) {
  state.limitRule.reset();
  for (const FtnAddress& aka : state.remoteAkas) {
    for (const LimitRule& rule : state.limitRules) {
      if (!MatchWildcard(aka.text, rule.pattern)) continue;
      if ((rule.flags & kRuleListedOnly) && !(state.remoteStatus & kStatusListed)) continue;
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
