// SPDX-License-Identifier: MIT
// The tally of an answer: whether a file that passed every other check is
// sent, and the totals of what is sent (ResponderState's fileCount,
// byteCount and limitStatus, which nothing else changes). What bounds it:
// the limit rule that ChooseLimitRule chose (for a session without a
// password, narrowed by every AKA it claims), the session's time (Baud and
// Time of the SRIF), and the rule's quotas across sessions, which the
// history counts for the caller's QuotaScope. The search asks it about each
// file as it finds one; the quotas are applied once the search is done, in
// the history's short write transaction, since only there the answers of
// parallel sessions of the caller are all counted.
#pragma once

#include <cstdint>

#include "history/answers.h"
#include "srif/responder_state.h"

// The bytes the session's time leaves for one answer: SRIF Baud / 10 bytes a
// second over Time minutes, when Time is 0 or more and Baud more than 0;
// kUnlimited otherwise.
[[nodiscard]] std::int64_t SessionByteBudget(const ResponderState& state);

// True while a match could still be sent: a rule applies and its file limit
// is not reached.
[[nodiscard]] bool CanSendMore(const ResponderState& state);

// Counts `file` (found for `request`, its size known) as sent, unless the
// rule's file or byte limit or the session's time would be exceeded: then
// the file gets the flags of what it exceeds, they become the answer's
// limitStatus, and the result is false (the scan that found it stops). Needs
// a limit rule.
[[nodiscard]] bool TallyFile(ResponderState& state, const RequestEntry& request, FoundFile& file);

// True when the rule has a Day or Week quota.
[[nodiscard]] bool HasQuota(const LimitRule& rule);

// Whose answers the caller's quotas count: its AKAs; a session without a
// password also by its CallerID, since its AKAs are only claims.
QuotaScope QuotaScopeOf(const ResponderState& state);

// A use that leaves no room under any of the rule's quotas: what a history
// that cannot be read or written grants.
QuotaUse UsedUp(const LimitRule& rule);

// Files marked Send that the rule's quotas, after `use`, leave no room for
// lose Send and get kFoundDayQuota (the day's quota is checked first) or
// kFoundWeekQuota; fileCount and byteCount drop by them. Files are taken in
// the order of the answer; a smaller later file that still fits is sent. A
// later line that found a refused file as sent above gets it as refused too.
// Logs "daily quota exceeded" / "weekly quota exceeded" when it refused one.
void TrimToQuotas(ResponderState& state, const LimitRule& rule, const QuotaUse& use);
