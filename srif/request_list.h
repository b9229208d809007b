// The request list the mailer received, the limit rule for the requesting
// system, and the decision about every file the index search finds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "srif/responder_state.h"

// Reads `requestListPath` into `requests`: the first word of a line is the
// name (upper-cased under AnyCase), a second word "!pw" its password. False
// only when the file cannot be opened ("Couldn't read request file!"); an
// over-long line ends the reading with the lines before it kept.
[[nodiscard]] bool ReadRequestList(ResponderState& state);

// Appends a request holding copies of name and password.
void AddRequest(ResponderState& state, std::string_view name,
                std::optional<std::string_view> password);

// The first rule whose pattern matches the canonical text of a remote AKA,
// AKAs in SRIF order, rules in file order; logs "Limits used: ...". False
// (and no rule) when none fits: then nothing is sent.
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
