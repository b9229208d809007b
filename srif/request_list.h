// SPDX-License-Identifier: MIT
// The request list the mailer received: one request a line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/line_reader.h"
#include "srif/responder_state.h"

// Most digits of the time in an update word: a larger number (beyond the
// year 2286 at 11 digits) is no time, and the line a plain request.
inline constexpr std::size_t kMaxUpdateDigits = 18;

// Reads `requestListPath` into `requests`, as FTS-0006 writes it: lines end
// at CR LF, LF or CR; words are separated by blanks and tabs, and no other
// character is special. The first word is the name or pattern (upper-cased
// under AnyCase); the first word "!pw" is its password; the first "+t" / "-t"
// with t a decimal Unix time makes an update request; other words, and update
// words that are no time, are ignored. Lines without words are skipped; every
// request keeps the number of its physical line. False only when the file
// cannot be opened ("Couldn't read request file!"); an over-long line ends
// the reading with the lines before it kept.
[[nodiscard]] bool ReadRequestList(ResponderState& state);

// One line of a request list, as ReadRequestList reads it: appends its
// request; a line without words adds none.
void AddRequestLine(ResponderState& state, const TextLine& line);
