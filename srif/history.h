// SPDX-License-Identifier: MIT
// The responder's use of the request history (history/answers.h): the
// quotas of a Limit rule counted across sessions for the tally
// (srif/tally.h), the answer recorded, and old answers pruned.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "history/answers.h"
#include "srif/responder_state.h"
#include "srif/tally.h"

// The answer as it stands, as the history records it: the caller (its
// CallerID by CallerKey), its AKAs, every request line with its outcome
// and every file marked Send, with `reals` (per request, per
// found file; RealPath of the files marked Send; a file without one is
// recorded by its path). Points into `state` and `reals`.
AnswerRecord RecordOf(const ResponderState& state,
                      const std::vector<std::vector<std::string>>& reals);

enum class HistoryWrite { kRecord, kReadOnly };

// The request history of one answer (kReadOnly, for --try: read, never
// written). The search opens it when it first counts the caller's quotas,
// the history step otherwise; a failure to open it is logged by the step.
struct AnswerHistory {
  HistoryWrite write = HistoryWrite::kRecord;
  int busyTimeoutMs = kHistoryBusyTimeoutMs;
  bool opened = false;             // the open was tried
  std::optional<History> history;  // none when it could not be opened
  std::string openFailure;         // why, logged by the history step
  bool settled = false;            // the quotas were settled by the counts of the transaction
};

// Before the search: the tally counts the caller's quotas in `history` when
// it first needs them. Nothing without `historyPath`. `history` outlives
// the search and the history step.
void ConnectHistory(ResponderState& state, AnswerHistory& history);

// The history step of an answer, after the search and before the reports:
// in one write transaction the quotas are counted again and settled by those
// counts (when a file was taken under a quota), the answer is recorded and
// old answers pruned (kReadOnly: counted and settled only, nothing written).
// Nothing without `historyPath`. When the history cannot be used, the reason
// is logged, a rule with a quota sends nothing its quota would bound, and
// the result is false.
[[nodiscard]] bool ApplyHistory(ResponderState& state, AnswerHistory& history);
