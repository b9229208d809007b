// SPDX-License-Identifier: MIT
// The report for the requesting sysop: what was asked for, what is sent and
// why the rest is not; as a text file (textmail) and as the body of the
// netmail (packet.h). Lines end with CR LF; names are written as stored.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "srif/responder_state.h"

inline constexpr std::size_t kTextBufferSize = 4096;
inline constexpr std::size_t kReportLineRoom = 4095;   // one composed line, terminator included
inline constexpr std::int64_t kListedUnsearched = 10;  // lines beyond MaxRequests named one by one

// Writes the report text to `out`: header lines, one block per request with
// the outcome of each file found (sent with its size, or why not), the
// totals, footer lines. Of the lines beyond the MaxRequests ceiling the first
// kListedUnsearched get a block, the rest one line with their count. Names
// are written with their control bytes escaped. False only without a stream; write errors of the
// stream are left to the caller.
bool WriteReportText(std::FILE* out, const ResponderState& state);

// Makes the textmail in `mailDir` (MakeReport, mail_dir.h) and sets
// `textmailPath`. False, with `textmailPath` empty and no file left, when no
// free name was found or the file could not be written.
[[nodiscard]] bool WriteTextmail(ResponderState& state);
