// SPDX-License-Identifier: MIT
// Reports the mailer never sent: when a session breaks after the mailer has
// removed the response list, the netmail packet and the textmail made for it
// stay in MailDir. Each run removes its own older ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "srif/responder_state.h"

// The PID kludge of our packets is among the first bytes of the message,
// after the packet and message headers and the other kludges.
inline constexpr std::size_t kPacketHeadScan = 4096;

// Removes from `mailDir` the reports older than `mailKeep` days that this
// responder made: regular files (a symbolic link is never followed nor
// removed) owned by the effective user, named as the responder names them
// ("%08x.pkt" in lower-case hex, "resp%04x.txt"), and a packet only when its
// head holds our PID kludge ("PID: tulix "). MailDir may be shared, such as
// /var/tmp: nothing else is touched. Logs "Removed old report (%s)." for each;
// false, with the system's reason logged, when the directory cannot be read
// or a report cannot be removed.
[[nodiscard]] bool RemoveOldReports(const ResponderState& state);
