// SPDX-License-Identifier: MIT
// The responder's work after its configuration was read: check the settings,
// read the SRIF and the request list, search, report, answer.
#pragma once

#include "srif/responder_state.h"

// Runs the fixed sequence. A failure before the request list was read ends
// the run at once: nothing is written for the mailer. Once the request list
// is read, every later step runs (the search before any report, the packet
// before the textmail, the response list last) and a failure shows only in
// the result. The limit and Totals lines are logged then too.
[[nodiscard]] bool RunResponder(ResponderState& state);
