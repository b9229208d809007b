// SPDX-License-Identifier: MIT
// Helpers for tests that run two binkd mailer nodes on 127.0.0.1: node B
// (2:5020/1) listens and answers file requests with tulix-srif through its
// exec hook, node A (2:5020/2) polls B once and ends. Each node lives in a
// directory of its own with out, in and tmp below it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The mailer the tests run.
extern const char* const kBinkd;

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

// Whether something accepts connections on 127.0.0.1:port now.
bool Listening(int port);

// Waits until something listens on 127.0.0.1:port or `timeout` has passed;
// returns whether it listens.
bool AwaitListening(int port, std::chrono::steady_clock::duration timeout);

// A program started by the test in a process group of its own, standard
// input from /dev/null, standard output and error to the file `output`, run
// in `workDir` (the current directory when empty). Whatever it forks (binkd's
// session children and the tulix-srif they run) ends with it.
//
// The object owns the process group: Wait reaps the program when it ends
// and ends what it left in its group; Stop, and the destructor when neither
// ran to the end, end the whole group (SIGTERM, then SIGKILL). The group is
// signalled by the id of the process started here, never by a name, and
// every wait is bounded.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::string& output, const std::string& workDir = "");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit status (-1 after a signal), or none when it did not end in time
  // (the process then still runs and is still owned here).
  std::optional<int> Wait(std::chrono::steady_clock::duration timeout);

  // Ends the group, if it still runs.
  void Stop();

  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The binkd.cfg of node B in directory `node`: listens on 127.0.0.1:port,
// knows A by the session password "pw" and runs tulix-srif with the
// configuration `srifConfig` on every request file (*.req) it receives.
std::string AnsweringNodeConfig(const std::string& node, int port, const std::string& srifConfig);

// The binkd.cfg of node A in directory `node`, which calls B on
// 127.0.0.1:bPort with the session password "pw".
std::string CallingNodeConfig(const std::string& node, int bPort);

// One poll of B by node A: runs A's binkd (`node`/binkd.cfg, output to
// `node`/stdout) until the session ends. Returns A's exit status, or none
// when it did not end within `timeout`; A's process group has ended either
// way when this returns.
std::optional<int> PollOnce(const std::string& node, std::chrono::steady_clock::duration timeout);
