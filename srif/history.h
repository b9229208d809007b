// SPDX-License-Identifier: MIT
// The responder's use of the request history (history/answers.h): the
// quotas of a Limit rule counted across sessions and handed to the tally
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

// The history step of an answer, after the search and before the reports:
// in one write transaction the quotas are counted, the answer is trimmed to
// them, recorded and old answers pruned (kReadOnly, for --try: counted and
// trimmed only, nothing written). Nothing without `historyPath`. When the
// history cannot be used, the reason is logged, a rule with a quota sends
// nothing its quota would bound, and the result is false.
[[nodiscard]] bool ApplyHistory(ResponderState& state, HistoryWrite write,
                                int busyTimeoutMs = kHistoryBusyTimeoutMs);
