// The limit rule that governs the requesting system, and the decision about
// every file the index search finds for a request: whether it is sent, and
// if not, why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "srif/responder_state.h"

// The first rule that applies to a remote AKA, AKAs in SRIF order, rules in
// file order: its pattern matches the canonical text of the AKA, and its
// conditions hold (a `Listed` rule only for a caller the mailer reports as
// LISTED, a `Protected` one only for a PROTECTED caller). Logs "Limits used:
// ...". False (and no rule) when none applies: then nothing is sent.
bool ChooseLimitRule(ResponderState& state);

// Decides about one matching index entry for `request` (password, a regular
// file at `path`, the limits) and records it. A file that is not sent is
// recorded, and a password error logged, only while the run keeps fewer than
// kMaxRefusedMatches such records; past that it is counted in the request's
// `unkept`, and "Too many refused files, not all are reported." is logged
// once. False when a limit was hit, so that the scan that found it stops;
// true otherwise.
[[nodiscard]] bool AcceptMatch(ResponderState& state, RequestEntry& request, std::string path,
                               std::optional<std::string_view> entryPassword);
