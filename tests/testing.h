// SPDX-License-Identifier: MIT
// Helpers for tests that run the built programs on real files.
#pragma once

#include <string>
#include <vector>

#include "common/frame.h"

// Paths of the built programs, set by the build.
extern const char* const kSrifProgram;
extern const char* const kIndexProgram;
extern const char* const kListProgram;

struct ProgramResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `args` in directory `workDir` (the current one when
// empty), standard input from /dev/null, and collects its output.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir = "");

// The path of the program `name` on PATH, as the shell finds it; empty when
// it is not installed. For tests that use an outside tool and skip without it.
std::string FindCommand(const std::string& name);

// A fresh directory under TMPDIR (or /tmp), removed with its content at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole-file helpers; WriteFile creates missing parent directories.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// The names of the entries of directory `dir`, sorted byte-wise.
std::vector<std::string> DirectoryNames(const std::string& dir);
// The names in a MailDir but hidden ones (the responder's MSGID serial file):
// the reports, sorted.
std::vector<std::string> ReportNames(const std::string& mailDir);

// A device named "full" in `dir` that takes no byte: every write fails with
// "No space left on device", as on /dev/full. It is a node of its own, so a
// lock that a program takes on it is not seen by tests that run at the same
// time (record locks on the one /dev/full are shared by every process of the
// machine). Where no device node can be made (no privilege, a nodev file
// system), /dev/full itself.
std::string FullDevice(const TempDir& dir);

// Plays the ordinary user nobody (effective user 65534) while in scope when
// the tests run as root, whom access(2) and open(2) let write everything.
// Where the switch fails the test is still root (geteuid() == 0) in scope.
class AsNobody {
 public:
  AsNobody();
  ~AsNobody();  // root again; aborts when it cannot be, as the rest of the run needs it
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

 private:
  bool switched_;
};

// The lines of a log file with their "%F %T [pid]: " prefix removed.
std::vector<std::string> LogLines(const std::string& text);

// Sets up a run (as SetUpRun does) whose log is a temporary file, so that a
// unit test can read what the code under test logged. One at a time.
class LogCapture {
 public:
  explicit LogCapture(const ProgramInfo& program = kTestProgram);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  RunHead& head() { return head_; }
  // The messages logged so far, without their prefix.
  std::vector<std::string> Lines();

  static const ProgramInfo kTestProgram;

 private:
  RunHead head_;
};

// The findings of a -t run as the tests' user sees them: run by root, the
// programs (whose test configurations have no RunAs) begin with a warning
// that what they write belongs to root, and count it in the summary line.
// `findings` are those of any other user, the "Check:" line last.
std::vector<std::string> CheckLinesForThisUser(std::vector<std::string> findings);
// The summary line alone, likewise: "Check: 12 ok, 0 failed, 1 warnings."
std::string CheckSummaryForThisUser(int ok, int failed, int warnings);
