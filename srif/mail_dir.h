// SPDX-License-Identifier: MIT
// A report in MailDir: the netmail packet and the textmail made for one
// request, which the mailer sends and then deletes. This unit owns their
// names, their exclusive creation, the MSGID serial file kept beside them,
// and which files MailKeep may remove: when a session breaks after the
// mailer has removed the response list, its reports stay, and each run
// removes its own older ones. MailDir may be shared, such as /var/tmp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/file.h"
#include "srif/responder_state.h"

// The two kinds of report. Their names are lower-case hexadecimal serials:
// a packet "%08x.pkt", a textmail "resp%04x.txt".
enum class ReportKind { kPacket, kTextmail };

// The file in MailDir that keeps the last MSGID serial given (msgid.h). It
// has no report's name, so MailKeep never removes it.
inline constexpr const char* kMsgidSerialFile = ".tulix-msgid";

// The path of kMsgidSerialFile in `mailDir`.
std::string MsgidSerialPath(const std::string& mailDir);

// The start of the PID kludge of our packets, "PID: tulix v3.05": a packet
// that holds it near its start is ours to remove.
inline constexpr std::string_view kPidKludgeStart = "PID: tulix ";

// The PID kludge's text: kPidKludgeStart and our version.
std::string PidKludge();

// The PID kludge of our packets is among the first bytes of the message,
// after the packet and message headers and the other kludges.
inline constexpr std::size_t kPacketHeadScan = 4096;

// The path of the report of `kind` with `serial` in `mailDir`. A serial
// beyond the kind's space (16 bits for a textmail) is cut to it.
std::string ReportName(ReportKind kind, const std::string& mailDir, std::uint32_t serial);

// The kind of report `name` (an entry of MailDir) is, when it has a form
// the responder makes.
std::optional<ReportKind> ReportKindOf(std::string_view name);

// Makes the report of `kind` in `mailDir` under a free name (CreateReportFile
// over the kind's whole space) and lets `write` fill it. Returns its path.
// Nothing, with the reason logged ("Couldn't create usable textmail
// filepath!", or "Couldn't open textmail (%s)! (%s)" and "Couldn't create
// textmail!"; "netmail" and "netmail packet" for a packet) and no file
// left, when no name was free, the file could not be made, `write` failed or
// the stream had an error at its close.
[[nodiscard]] std::optional<std::string> MakeReport(ReportKind kind, const std::string& mailDir,
                                                    const std::function<bool(std::FILE*)>& write);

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

// Removes from `mailDir` the reports older than `mailKeep` days that this
// responder made: regular files (a symbolic link is never followed nor
// removed) owned by the effective user, named as the responder names them
// (ReportKindOf), and a packet only when its first kPacketHeadScan bytes
// hold our PID kludge. Nothing else is touched. Logs "Removed old report
// (%s)." for each; false, with the system's reason logged, when the
// directory cannot be read or a report cannot be removed.
[[nodiscard]] bool RemoveOldReports(const ResponderConfig& config);
