// SPDX-License-Identifier: MIT
// The report for the requesting sysop: what was asked for, what is sent and
// why the rest is not; as a text file (textmail) and as the body of the
// netmail (packet.h). Lines end with CR LF; names are written as stored.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/file.h"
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

// Makes the textmail "resp%04x.txt" in `mailDir` and sets `textmailPath`.
// False, with `textmailPath` empty and no file left, when no free name was
// found or the file could not be written.
[[nodiscard]] bool WriteTextmail(ResponderState& state);

enum class CreateResult { kCreated, kTaken, kFailed };

// Creates `path` for writing only when no entry of that name exists in any
// form: a dangling symbolic link planted in a shared mail directory counts
// as taken and is never followed.
CreateResult CreateExclusive(const std::string& path, File& file);

// Creates a report file named `name(serial)` with CreateExclusive. The
// serial starts at a random place in [0, `serials`) and goes on through
// every serial of that space, wrapping, until a name is free: names taken
// by other answers or planted ahead by another user only cost a try each.
// kTaken when every name is taken; `path` is the last name tried.
CreateResult CreateReportFile(std::uint64_t serials,
                              std::string (*name)(const std::string& mailDir, std::uint32_t serial),
                              const std::string& mailDir, File& file, std::string& path);

// True when users other than the directory's owner may create names in
// `mailDir` (it is writable by its group or by all): they could take report
// names ahead or plant files among the reports.
bool OthersCanWrite(const std::string& mailDir);
