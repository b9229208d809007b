// SPDX-License-Identifier: MIT
// The request log of the LogRequest mode: what each request line asked for
// and which files were sent for it, in the run's log.
#pragma once

#include "srif/responder_state.h"

// Logs "Requested: %s" for every request (with its control bytes escaped)
// and "Responded: %s (%sytes)" for every file of it that is sent. Lines
// beyond MaxRequests are left out: the search logged their count.
void LogRequests(const ResponderState& state);
