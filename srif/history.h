// The responder's use of the request history (history/answers.h): the
// quotas of a Limit rule counted across sessions, the answer trimmed to them
// and recorded, and old answers pruned.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "history/answers.h"
#include "srif/responder_state.h"

// True when the rule has a Day or Week quota.
bool HasQuota(const LimitRule& rule);

// Counts what the caller's quotas have used up to `now` (CountQuotaUse of
// history/answers.h): by its AKAs and, unless the session is protected, by
// its CallerID. None on a database error (left on the handle).
std::optional<QuotaUse> CountQuotaUse(const History& history, const ResponderState& state,
                                      std::time_t now);

// Files marked Send that the rule's quotas, after `use`, leave no room for
// lose Send and get kFoundDayQuota (the day's quota is checked first) or
// kFoundWeekQuota; fileCount and byteCount drop by them. Files are taken in
// the order of the answer; a smaller later file that still fits is sent. A
// later line that found a refused file as sent above gets it as refused too.
// Logs "daily quota exceeded" / "weekly quota exceeded" when it refused one.
void TrimToQuotas(ResponderState& state, const LimitRule& rule, const QuotaUse& use);

// The answer as it stands, as the history records it: the caller (its
// CallerID by CallerKey), its AKAs, every request line with
// its outcome and every file marked Send, with `reals` (per request, per
// found file; RealPath of the files marked Send; a file without one is
// recorded by its path). Points into `state` and `reals`.
AnswerRecord RecordOf(const ResponderState& state,
                      const std::vector<std::vector<std::string>>& reals);

enum class HistoryWrite { kRecord, kReadOnly };

// The history step of an answer, after the search and before the reports:
// in one write transaction the quotas are counted, the answer is trimmed to
// them, recorded and old answers pruned (kReadOnly, for --try: counted and
// trimmed only, nothing written). Nothing without `historyPath`. When the
// history cannot be used, the reason is logged, a rule with a quota sends
// nothing its quota would bound, and the result is false.
[[nodiscard]] bool ApplyHistory(ResponderState& state, HistoryWrite write,
                                int busyTimeoutMs = kHistoryBusyTimeoutMs);
