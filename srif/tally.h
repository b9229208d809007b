// SPDX-License-Identifier: MIT
// The tally of an answer: whether a file that passed every other check is
// sent, and the totals of what is sent (ResponderState's `tally`, which
// nothing else changes, and the `takenBy` of each file's record in
// `fileAccess`). What bounds it: the limit rule that ChooseLimitRule
// chose (for a session without a password, narrowed by every AKA it claims),
// the session's time (Baud and Time of the SRIF), and the rule's quotas
// across sessions, which the history counts for the caller's QuotaScope.
// The search hands it each file as it finds one, and it decides there: the
// quotas are counted the first time a file could be sent under a rule with
// a quota. The history's write transaction counts them again, since only
// there the answers of parallel sessions of the caller are all counted, and
// the tally settles the quotas by those counts (SettleQuotas).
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

// Takes `file` (found for `request`, its size known) unless the rule's file
// or byte limit or the session's time would be exceeded: then the file gets
// the flags of what it exceeds, they become the answer's limitStatus, and
// the result is false (the scan that found it stops). A file taken counts
// against the limits; it is sent (kFoundSend) unless the rule's quotas,
// counted through `countQuotas` the first time, leave no room for it: then
// it gets kFoundDayQuota (the day's quota is checked first) or
// kFoundWeekQuota. Needs a limit rule.
[[nodiscard]] bool TallyFile(ResponderState& state, const RequestEntry& request, FoundFile& file);

// True for a file TallyFile took: sent, or refused by a quota only.
[[nodiscard]] inline bool Taken(const FoundFile& file) {
  return (file.flags & (kFoundSend | kFoundDayQuota | kFoundWeekQuota)) != 0;
}

// Counts a match that is neither sent nor taken: true while the answer keeps
// such records (kMaxRefusedMatches); false past that, when the first time
// "Too many refused files, not all are reported." is logged.
[[nodiscard]] bool KeepRefusal(ResponderState& state);

// True when the rule has a Day or Week quota.
[[nodiscard]] bool HasQuota(const LimitRule& rule);

// True once a file was taken under a rule with a quota: the quotas have a
// say in the answer.
[[nodiscard]] bool QuotasDecided(const ResponderState& state);

// Whose answers the caller's quotas count: its AKAs; a session without a
// password also by its CallerID, since its AKAs are only claims.
QuotaScope QuotaScopeOf(const ResponderState& state);

// A use that leaves no room under any of the rule's quotas: what a history
// that cannot be read or written grants.
QuotaUse UsedUp(const LimitRule& rule);

// The quotas' last word, by `use` as the history counts it now. Where it is
// not what the files were decided by (a parallel session of the caller was
// answered meanwhile), or the search found them out of the answer's order,
// the quotas are decided again over the files taken: in the order of the
// answer, a smaller later file that still fits being sent. A later line that
// found a refused file as sent above gets it as refused too. Logs "daily
// quota exceeded" / "weekly quota exceeded" when it refused one.
void SettleQuotas(ResponderState& state, const QuotaUse& use);

// After the quotas were settled but the answer could not be recorded (a
// parallel answer would not see it): files still sent that UsedUp leaves no
// room for are refused as SettleQuotas refuses them, and logged so.
void WithholdQuotas(ResponderState& state);
