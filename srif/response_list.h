// SPDX-License-Identifier: MIT
// The answer to the mailer: the response list of files to send, and the
// request log of the LogRequest mode.
#pragma once

#include "srif/responder_state.h"

// Writes `responseListPath` anew: "+path" for every found file marked Send,
// requests in list order and files in the order found, then "=path" for the
// netmail packet and for the textmail made for this request. The paths are
// written whole, unquoted. False when the file cannot be created or a line
// cannot be written (the lines before it stay).
[[nodiscard]] bool WriteResponseList(const ResponderState& state);

// Logs "Requested: %s" for every request (with its control bytes escaped)
// and "Responded: %s (%sytes)" for every file of it that is sent. Lines
// beyond MaxRequests are left out: the search logged their count.
void LogRequests(const ResponderState& state);
