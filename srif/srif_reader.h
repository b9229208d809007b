// SPDX-License-Identifier: MIT
// The Standard Request Information File (FSC-0086) the mailer writes for a
// request.
#pragma once

#include <string>
#include <string_view>

#include "srif/responder_state.h"

// Reads the SRIF at `path` into `session`: one keyword a line, its value the rest of the
// line after the blanks that follow it, byte for byte (no quoting, comments or
// commas; binkd's "\xHH" escapes of the Sysop value
// excepted); lines end at LF or CR LF. True when at least one line held a word;
// otherwise, and when the file cannot be opened, logs "Couldn't read SRIF!".
// An over-long line ends the reading ("Input overflow for SRIF file!").
[[nodiscard]] bool ReadSrif(const std::string& path, SrifSession& session);

// Applies one line. A keyword the responder does not use, an empty value
// (except for Sysop) and an address that does not parse are ignored. False
// for a line of blanks only.
bool HandleSrifLine(SrifSession& session, std::string_view line);

// The requesting sysop's name, with binkd's "\xHH" escapes of the Sysop
// value read back to their bytes; "Sysop" when the SRIF named none.
std::string SysopName(const SrifSession& session);

// The name as logs and reports show it: SysopName with its control bytes and
// backslashes escaped (EscapeControls). The netmail's to-name escapes only
// the control bytes (packet.h).
std::string ShownSysop(const SrifSession& session);

// The key under which a quota counts the caller of `callerId` (the SRIF's
// CallerID, the caller's IP address as binkd writes it): an IPv4 address in
// its usual form, an IPv4 address mapped into IPv6 as that address, an IPv6
// address by its /64 prefix ("2001:db8:1:2::/64"), any other text as it is
// (trailing blanks removed).
std::string CallerKey(std::string_view callerId);

// Request list, response list, sysop and at least one AKA must be known;
// otherwise "Required settings are missing in SRI file!".
[[nodiscard]] bool CheckSrif(const SrifSession& session);
