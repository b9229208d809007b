// SPDX-License-Identifier: MIT
// Programs started without waiting for them, for tests that make their
// writes fail or run several of them at once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildOptions {
  std::string workDir;           // the current one when empty
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; none when negative
  long long user = -1;           // a test run as root: the user id to run as; none when negative
};

// One started program. Its standard output and error go into one pipe that
// Wait reads. A child that is still running when the object goes is killed.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const ChildOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // True once the program has ended (collected without blocking).
  bool Ended();
  // Waits up to `seconds` for the end, reading the output meanwhile; a
  // program still running then is killed. The exit status, or -1 when it
  // did not exit by itself.
  int Wait(double seconds);
  bool timedOut() const { return timedOut_; }
  const std::string& output() const { return output_; }

 private:
  void Drain(int timeoutMs);

  pid_t pid_ = -1;
  int pipe_ = -1;
  int status_ = -1;
  bool ended_ = false;
  bool timedOut_ = false;
  std::string output_;
};

// Starts the program, waits for it (10 seconds at most) and returns its
// exit status and output lines without log prefixes.
struct Outcome {
  int status;
  std::vector<std::string> lines;
};
Outcome RunToEnd(const std::string& program, const std::vector<std::string>& args,
                 const ChildOptions& options = {});

// strace, for the tests that inject faults with it, when it is installed and
// may trace here; empty otherwise, with `why` saying which.
std::string UsableStrace(std::string& why);
