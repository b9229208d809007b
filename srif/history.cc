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
  if (state.session.sysop) record.sysop = *state.session.sysop;
  if (state.remoteAddress) record.address = state.remoteAddress->text;
  if (state.session.callerId) record.callerKey = CallerKey(*state.session.callerId);
  record.isProtected = (state.session.remoteStatus & kStatusProtected) != 0;
  record.listed = (state.session.remoteStatus & kStatusListed) != 0;
  for (const FtnAddress& aka : state.session.remoteAkas) {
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
      const std::string_view real = seq < reals.size() && i < reals[seq].size()
                                        ? std::string_view(reals[seq][i])
                                        : found.path;
      line.files.push_back({found.path, real, found.size < 0 ? 0 : found.size});
    }
  }
  return record;
}

namespace {

HistoryAccess AccessOf(HistoryWrite write) {
  return write == HistoryWrite::kRecord ? HistoryAccess::kWrite : HistoryAccess::kRead;
}

// The history of the answer, opened on the first call; none when it cannot
// be (the reason is kept for the history step to log).
History* Opened(const ResponderState& state, AnswerHistory& answer) {
  if (!answer.opened) {
    answer.opened = true;
    answer.history = OpenHistoryQuietly(*state.config.historyPath, AccessOf(answer.write),
                                        answer.busyTimeoutMs, answer.openFailure);
  }
  return answer.history ? &*answer.history : nullptr;
}

// In one transaction (a write transaction for kRecord): counts the caller's
// quotas again and settles them, and for kRecord records the answer and
// prunes. False, logged, when the history cannot be used.
bool AnswerWithHistory(ResponderState& state, AnswerHistory& answer,
                       const std::vector<std::vector<std::string>>& reals, std::time_t now) {
  History* history = Opened(state, answer);
  if (history == nullptr) {
    LogMessage(kLogError, "%s", answer.openFailure.c_str());
    return false;
  }
  const HistoryAccess access = AccessOf(answer.write);
  Transaction transaction;  // none for a history that was never written (read access)
  if (history->db && !BeginTransaction(*history, access, transaction)) {
    return HistoryFailed(*history, access);
  }
  if (QuotasDecided(state)) {
    const std::optional<QuotaUse> use = CountQuotaUse(*history, QuotaScopeOf(state), now);
    if (!use) return HistoryFailed(*history, HistoryAccess::kRead);
    SettleQuotas(state, *use);
    answer.settled = true;
  }
  if (access == HistoryAccess::kRead) return true;  // the transaction only read
  return (RecordAnswer(*history, RecordOf(state, reals), now) &&
          PruneHistory(*history, now, state.config.historyKeep) &&
          CommitTransaction(transaction)) ||
         HistoryFailed(*history, access);
}

}  // namespace

void ConnectHistory(ResponderState& state, AnswerHistory& history) {
  if (!state.config.historyPath) return;
  state.tally.countQuotas = [&state, &history]() -> std::optional<QuotaUse> {
    History* opened = Opened(state, history);
    if (opened == nullptr) return std::nullopt;
    return CountQuotaUse(*opened, QuotaScopeOf(state), std::time(nullptr));
  };
}

bool ApplyHistory(ResponderState& state, AnswerHistory& answer) {
  state.tally.countQuotas = nullptr;  // the search is over
  if (!state.config.historyPath) return true;
  const std::optional<LimitRule>& rule = state.limitRule;
  const bool quota = rule && HasQuota(*rule);

  // Real paths are taken before the transaction, which holds the write lock:
  // of every file taken, as the quotas may still send any of them.
  std::vector<std::vector<std::string>> reals(state.requests.size());
  RealPaths known;
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    const std::vector<FoundFile>& found = state.requests[i].found;
    reals[i].resize(found.size());
    for (std::size_t j = 0; j < found.size(); ++j) {
      if (Taken(found[j])) reals[i][j] = RealPath(known, std::string(found[j].path));
    }
  }

  const std::time_t now = std::time(nullptr);
  const bool ok = AnswerWithHistory(state, answer, reals, now);
  // A quota that cannot be checked (or whose use cannot be recorded, so that
  // a parallel answer would not see it) is not granted.
  if (!ok && quota) {
    if (answer.settled) {
      WithholdQuotas(state);
    } else {
      SettleQuotas(state, UsedUp(*rule));
    }
  }
  if (answer.history) CloseHistory(*answer.history);
  return ok;
}
