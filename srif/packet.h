// SPDX-License-Identifier: MIT
// The report as a netmail: one private message from our address to the
// requesting sysop, in an FTS-0001 packet with the type 2+ header of FSC-0039
// (zones and points of both sides; type 2 readers still read it) and the
// link's PacketPassword towards a protected caller, made in `mailDir` under
// a free name (MakeReport, mail_dir.h) with our PID kludge. Its MSGID serial
// comes from NextMsgidSerial (msgid.h). The to-name is the caller's name with its
// control bytes escaped, a backslash kept as one, cut at 35 bytes.
#pragma once

#include <cstddef>

#include "srif/responder_state.h"

inline constexpr std::size_t kPacketHeaderSize = 58;
inline constexpr std::size_t kMessageHeaderSize = 34;  // fixed part with the date field
inline constexpr std::size_t kMaxToNameLength = 35;

// Writes the packet and sets `netmailPath`. False, with `netmailPath` empty
// and no file left, when no free name was found or a part was not written
// completely.
[[nodiscard]] bool WriteNetmail(ResponderState& state);
