// SPDX-License-Identifier: MIT
#include "srif/history.h"

#include <string>

#include "common/log.h"
#include "srif/srif_reader.h"

namespace {

// The outcome of one request line, as the history keeps it.
const char* RequestOutcome(const RequestEntry& request) {
  switch (request.skipped) {
    case RequestSkip::kTooMany:
    case RequestSkip::kNothingMore:
      return "not searched";
    case RequestSkip::kDuplicate:
      return "duplicate";
    case RequestSkip::kNone:
      break;
  }
  for (const FoundFile& file : request.found) {
    if (file.flags & kFoundSend) return "sent";
  }
  if (!request.found.empty() || request.unkept > 0) return "refused";
  return !request.sentAbove.empty() ? "already sent" : "nothing found";
}

}  // namespace

AnswerRecord RecordOf(const ResponderState& state,
                      const std::vector<std::vector<std::string>>& reals) {
  AnswerRecord record;
  if (state.sysop) record.sysop = *state.sysop;
  if (state.remoteAddress) record.address = state.remoteAddress->text;
  if (state.callerId) record.callerKey = CallerKey(*state.callerId);
  record.isProtected = (state.remoteStatus & kStatusProtected) != 0;
  record.listed = (state.remoteStatus & kStatusListed) != 0;
  for (const FtnAddress& aka : state.remoteAkas) {
    record.akas.push_back({NodeKey(aka.zone, aka.net, aka.node, aka.point), aka.text});
  }
  record.lines.reserve(state.requests.size());
  for (std::size_t seq = 0; seq < state.requests.size(); ++seq) {
    const RequestEntry& entry = state.requests[seq];
    AnswerRecord::Line& line = record.lines.emplace_back();
    line.lineNumber = entry.lineNumber;
    line.name = entry.name;
    line.outcome = RequestOutcome(entry);
    for (std::size_t i = 0; i < entry.found.size(); ++i) {
      const FoundFile& found = entry.found[i];
      if (!(found.flags & kFoundSend)) continue;
      const std::string& real =
          seq < reals.size() && i < reals[seq].size() ? reals[seq][i] : found.path;
      line.files.push_back({found.path, real, found.size < 0 ? 0 : found.size});
    }
  }
  return record;
}

namespace {

// In one transaction (a write transaction for kWrite): counts the caller's
// quotas, trims the answer to them, and for kWrite records it and prunes.
// False, logged, on a database error.
bool AnswerWithHistory(ResponderState& state, const History& history, HistoryAccess access,
                       const std::vector<std::vector<std::string>>& reals, std::time_t now) {
  Transaction transaction;  // none for a history that was never written (read access)
  if (history.db && !BeginTransaction(history, access, transaction)) {
    return HistoryFailed(history, access);
  }
  const std::optional<LimitRule>& rule = state.limitRule;
  if (rule && HasQuota(*rule)) {
    const std::optional<QuotaUse> use = CountQuotaUse(history, QuotaScopeOf(state), now);
    if (!use) return HistoryFailed(history, HistoryAccess::kRead);
    TrimToQuotas(state, *rule, *use);
  }
  if (access == HistoryAccess::kRead) return true;  // the transaction only read
  return (RecordAnswer(history, RecordOf(state, reals), now) &&
          PruneHistory(history, now, state.historyKeep) && CommitTransaction(transaction)) ||
         HistoryFailed(history, access);
}

}  // namespace

bool ApplyHistory(ResponderState& state, HistoryWrite write, int busyTimeoutMs) {
  if (!state.historyPath) return true;
  const std::optional<LimitRule>& rule = state.limitRule;
  const bool quota = rule && HasQuota(*rule);

  // Real paths are taken before the transaction: it holds the write lock.
  std::vector<std::vector<std::string>> reals(state.requests.size());
  RealPaths known;
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    const std::vector<FoundFile>& found = state.requests[i].found;
    reals[i].resize(found.size());
    for (std::size_t j = 0; j < found.size(); ++j) {
      if (found[j].flags & kFoundSend) reals[i][j] = RealPath(known, found[j].path);
    }
  }

  const HistoryAccess access =
      write == HistoryWrite::kRecord ? HistoryAccess::kWrite : HistoryAccess::kRead;
  const std::time_t now = std::time(nullptr);
  std::optional<History> history = OpenHistory(*state.historyPath, access, busyTimeoutMs);
  const bool ok = history && AnswerWithHistory(state, *history, access, reals, now);
  // A quota that cannot be checked (or whose use cannot be recorded, so that
  // a parallel answer would not see it) is not granted.
  if (!ok && quota) TrimToQuotas(state, *rule, UsedUp(*rule));
  if (history) CloseHistory(*history);
  return ok;
}
