// SPDX-License-Identifier: MIT
// The answer to the mailer: the response list of files to send and of the
// reports made for the request.
#pragma once

#include "srif/responder_state.h"

// Writes `responseListPath` anew: "+path" for every found file marked Send,
// requests in list order and files in the order found, then "=path" for the
// netmail packet and for the textmail made for this request. The paths are
// written whole, unquoted. False when the file cannot be created or a line
// cannot be written (the lines before it stay).
[[nodiscard]] bool WriteResponseList(const ResponderState& state);
