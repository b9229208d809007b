// SPDX-License-Identifier: MIT
// The responder's side of the request history (common/history.h): the
// quotas of a Limit rule counted across sessions, the answer trimmed to them
// and recorded, and old answers pruned.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/history.h"
#include "srif/responder_state.h"

// Answers pruned at most per run: a run never stalls on a long delete, and
// since every run adds one answer, the history still shrinks to HistoryKeep.
inline constexpr int kPruneAnswersPerRun = 10;

// What was named to a caller in the last 24 hours and the last 7 days.
struct QuotaUse {
  std::int64_t dayFiles = 0;
  std::int64_t dayBytes = 0;
  std::int64_t weekFiles = 0;
  std::int64_t weekBytes = 0;
};

// True when the rule has a Day or Week quota.
bool HasQuota(const LimitRule& rule);

// Counts the files and bytes named in answers to any of `akas` (by
// zone:net/node.point, whatever the domain) up to `now`, and, unless
// `protectedOnly`, in answers to the caller of `callerKey` (CallerKey of the
// SRIF's CallerID; empty: none), each answer once. With `protectedOnly` only
// answers to protected sessions count, and only by their AKAs. None on a
// database error (left on the handle).
std::optional<QuotaUse> CountQuotaUse(const History& history, const std::vector<FtnAddress>& akas,
                                      bool protectedOnly, std::time_t now,
                                      const std::string& callerKey = "");

// Files marked Send that the rule's quotas, after `use`, leave no room for
// lose Send and get kFoundDayQuota (the day's quota is checked first) or
// kFoundWeekQuota; fileCount and byteCount drop by them. Files are taken in
// the order of the answer; a smaller later file that still fits is sent. A
// later line that found a refused file as sent above gets it as refused too.
// Logs "daily quota exceeded" / "weekly quota exceeded" when it refused one.
void TrimToQuotas(ResponderState& state, const LimitRule& rule, const QuotaUse& use);

// Records the answer as it stands: the caller, its AKAs, every request line
// with its outcome and every file marked Send, with `reals` (per request,
// per found file; RealPath of the files marked Send). In the caller's write
// transaction; false on a database error.
[[nodiscard]] bool RecordAnswer(const History& history, const ResponderState& state,
                                const std::vector<std::vector<std::string>>& reals,
                                std::time_t now);

// Deletes answers older than `keepDays` days, at most kPruneAnswersPerRun of
// them, with their rows. In the caller's write transaction.
[[nodiscard]] bool PruneHistory(const History& history, std::time_t now, std::int32_t keepDays);

enum class HistoryWrite { kRecord, kReadOnly };

// The history step of an answer, after the search and before the reports:
// in one write transaction the quotas are counted, the answer is trimmed to
// them, recorded and old answers pruned (kReadOnly, for --try: counted and
// trimmed only, nothing written). Nothing without `historyPath`. When the
// history cannot be used, the reason is logged, a rule with a quota sends
// nothing its quota would bound, and the result is false.
[[nodiscard]] bool ApplyHistory(ResponderState& state, HistoryWrite write,
                                int busyTimeoutMs = kHistoryBusyTimeoutMs);
