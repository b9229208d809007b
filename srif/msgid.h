// SPDX-License-Identifier: MIT
// The serial of the MSGID kludge (FTS-0009): a system never gives two of its
// messages one serial within three years, also when several responders
// write netmails in the same second.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The next serial: the larger of the last one given + 1 and `now`, under an
// exclusive lock on the serial file in `mailDir` (kMsgidSerialFile,
// mail_dir.h), which keeps it as eight lower-case hexadecimal digits and a
// line feed. The file
// must be a regular file of the effective user with no other name (a link
// is never followed).
// When it cannot be used, logs "Couldn't keep the MSGID serial (%s)! (%s)"
// with the path and the reason, and gives a random serial.
std::uint32_t NextMsgidSerial(const std::string& mailDir, std::time_t now);
