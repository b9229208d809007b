// SPDX-License-Identifier: MIT
// The limit rule that governs the requesting system, and the decision about
// every file the index search finds for a request: whether it is sent (its
// limits are the tally's, srif/tally.h), and if not, why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srif/responder_state.h"
#include "srif/tally.h"  // CanSendMore, SessionByteBudget

// The rule that governs the request. A rule applies to a remote AKA when its
// pattern matches the canonical text of the AKA and its conditions hold (a
// `Listed` rule only for a caller the mailer reports as LISTED, a
// `Protected` one only for a PROTECTED caller). For a PROTECTED caller, the
// first rule that applies to an AKA, AKAs in SRIF order, rules in file order.
// For any other caller, whose AKAs nobody checked, every rule that applies to
// any of them narrows: each limit and quota is the smallest that such a rule
// sets. Logs "Limits used: ..." with the limits chosen. False (and no rule)
// when none applies: then nothing is sent.
bool ChooseLimitRule(ResponderState& state);

// True when an entry with this password may go to this request: an entry
// without password goes to every request, a password sent for it is
// ignored; an entry with one only to a request that carries exactly it.
[[nodiscard]] bool PasswordFits(const RequestEntry& request,
                                std::optional<std::string_view> entryPassword);

// Whether a match needs its path made (an alias resolved, the file opened):
// false when it can be neither sent nor kept as a refusal, so that AcceptMatch
// only counts it (with MatchPath::kNotMade).
[[nodiscard]] bool NeedsPath(const ResponderState& state, const RequestEntry& request,
                             std::optional<std::string_view> entryPassword);

// True while the run keeps the records of refused matches (kMaxRefusedMatches).
[[nodiscard]] bool KeepsRefusals(const ResponderState& state);

// Decides about one matching index entry for `request` and records it. In
// this order: a file already sent in this answer is not named again (under a
// later line it counts as "already sent above"); the password must fit; the
// path must be one the mailer can carry (no blank, tab or other control
// character) and must open for reading as a regular file now; an update word
// holds back a file by its modification time; the file, byte and session-time
// limits are kept. A file that is not sent is recorded, and its refusal
// logged with the request line, only while the run keeps fewer than
// kMaxRefusedMatches such records; past that it is counted in the request's
// `unkept`, and "Too many refused files, not all are reported." is logged
// once. False when a limit was hit, so that the scan that found it stops;
// true otherwise.
[[nodiscard]] bool AcceptMatch(ResponderState& state, RequestEntry& request, std::string_view path,
                               std::optional<std::string_view> entryPassword,
                               MatchPath made = MatchPath::kMade);

// "line 3: MEMBERS.ZIP": the request line as log lines name it, with its
// control bytes escaped and never its password.
std::string RequestLineText(const RequestEntry& request);
