// The request list the mailer received: one request a line.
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
