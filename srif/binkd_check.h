// SPDX-License-Identifier: MIT
// -t: how binkd's configuration hands a request to tulix-srif. binkd runs
// every `exec` line whose mask matches a received file, so a second request
// processor (Debian's binkd.cfg ships one for *.req) answers every request
// as well and removes its files under ours.
#pragma once

#include <string>

#include "common/frame.h"

inline constexpr const char* kDefaultBinkdConfig = "/etc/binkd/binkd.cfg";

// Reads binkd's configuration at `path`, following its include lines, and
// gives a warning for every exec line of another program whose mask matches
// a request file (x.req, also in binkd's inbounds), for an exec line of
// tulix-srif without binkd's SRIF macro *S, for an include that cannot be
// read (Debian's binkd.inc is 0600 ftn), and when no exec line runs
// tulix-srif; else one ok finding. The only lines of binkd's configuration
// it shows are exec lines. `named`: the path was given with --binkd, and a
// file that cannot be read fails the check; the default one only warns when
// it is there but cannot be read, and gives no finding when it is not there
// (no binkd on this machine).
void CheckBinkdConfig(RunHead& head, const std::string& path, bool named);
