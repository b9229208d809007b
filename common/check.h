// SPDX-License-Identifier: MIT
// The check mode of the three programs (option -t): the configuration is read
// and what it names is checked instead of used. Nothing is written, created or
// removed, not even a probe file; the log file is not opened.
//
// Every finding is one line on standard output:
//   "ok: <text>"        the thing checked is as it must be
//   "FAILED: <text>"    the run would fail, or lose its work, at this point
//   "warning: <text>"   the run works here, but maybe not as the sysop means
// At the end the frame prints "Check: %d ok, %d failed, %d warnings." and
// ends with status 1 when a finding failed or the configuration could not be
// read, else 0.
#pragma once

#include <string>

#include "common/frame.h"

// One finding; `format` printf-style, without the "ok: " / "FAILED: " head
// and without a line feed.
void CheckFinding(RunHead& head, bool ok, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A warning finding: counted, but it does not fail the check.
void CheckWarning(RunHead& head, const char* format, ...) __attribute__((format(printf, 2, 3)));

// `what` names the thing for the sysop ("mail directory", "index data file").
// Each helper gives exactly one finding and returns whether it was ok.

// A directory that can be read and searched (listed and entered).
bool CheckReadableDirectory(RunHead& head, const std::string& path, const char* what);

// A file that exists, is no directory, and can be read.
bool CheckReadableFile(RunHead& head, const std::string& path, const char* what);

// How a program writes the file a path names.
enum class WriteWay {
  kInPlace,  // opened for writing or appending (a log file, a file list)
  kReplace,  // written beside it and renamed over it (the index files)
};

// A file path the program can write: an existing file that can be opened for
// writing (kInPlace) or a name in a directory where the file can be created
// or (kReplace) replaced. A directory, a missing directory on the way, or a
// FIFO or socket at the path fails, and so does a file to replace that
// belongs to a user other than the one the run is.
bool CheckWritablePath(RunHead& head, const std::string& path, const char* what,
                       WriteWay way = WriteWay::kInPlace);

// A directory in which files can be created and removed.
bool CheckWritableDirectory(RunHead& head, const std::string& path, const char* what);

// A warning when `path` is, or resolves to, a place under /home: the mailer's
// systemd unit has ProtectHome=yes, so it and the responder it starts see an
// empty /home. No finding at all when the path is elsewhere. Returns whether
// it warned.
bool WarnIfUnderHome(RunHead& head, const std::string& path, const char* what);

// The end of a check run: prints the summary line and returns the exit status,
// 1 when `configRead` is false or a finding failed, else 0.
int FinishCheck(RunHead& head, bool configRead);
