// SPDX-License-Identifier: MIT
#include "tests/binkd_node.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "tests/testing.h"

// Starts programs as children in their own process groups, waits for them with a deadline and ends
// the group. Around that it finds and probes loopback ports and writes the configurations of two
// nodes, whose addresses, port and password must agree. The answering node has to be listening
// before PollOnce runs the calling one.
const char* const kBinkd = "/usr/sbin/binkd";

namespace {
// How long Stop, and so the destructor, waits after SIGTERM before it turns to SIGKILL.
constexpr auto kStopTimeout = std::chrono::seconds(5);
}  // namespace

// Binds with port 0, so the kernel picks a free port, and reads the choice back. A failure marks
// the test failed but returns 0 rather than stopping it.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no free port";
  }
  close(s);
  return ntohs(address.sin_port);
}

bool Listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return connected;
}

// Probes by really connecting, so the listener sees short sessions without data. The last probe
// decides, even when the timeout is zero.
bool AwaitListening(int port, std::chrono::steady_clock::duration timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!Listening(port) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Listening(port);
}

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::string& output, const std::string& workDir) {
  pid_ = fork();
  if (pid_ == 0) {
    // Set in both parent and child: whichever runs first, the group exists before the parent can
    // signal it.
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Comes after the output file is opened, so a relative output path counts from the test's
    // directory, but a relative program path from workDir.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached when execv fails. _exit keeps the child from running the test's exit handlers; Wait
    // reports 127.
    _exit(127);
  }
  if (pid_ > 0) setpgid(pid_, pid_);
}

Process::~Process() { Stop(); }

std::optional<int> Process::Wait(std::chrono::steady_clock::duration timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    // Look without reaping: while the process is a zombie its id (and so
    // its group's) cannot be taken by another process.
    siginfo_t info{};
    // With WNOHANG, si_pid stays 0 while the process runs. The look precedes the deadline check,
    // so a zero timeout still notices a process that has ended.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      kill(-pid_, SIGTERM);  // whatever it left behind in its group
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

void Process::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  if (!Wait(kStopTimeout)) {
    // SIGKILL cannot be caught or ignored, so waiting without a deadline is acceptable here.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

// The paths are inserted as they are, without quoting or escaping.
std::string AnsweringNodeConfig(const std::string& node, int port, const std::string& srifConfig) {
  return "domain fidonet " + node + "/out 2\naddress 2:5020/1@fidonet\n" +
         "sysname B\nsysop \"Sysop B\"\nlocation here\nnodeinfo TCP,BINKP\n" + "iport " +
         std::to_string(port) + "\nbindaddr 127.0.0.1\n" + "log " + node +
         "/binkd.log\nloglevel 4\nconlog 0\ninbound " + node + "/in\ninbound-nonsecure " + node +
         "/in\ntemp-inbound " + node + "/tmp\npid-file " + node +
         "/binkd.pid\nnode 2:5020/2@fidonet - pw\n" + "exec \"" + kSrifProgram + " -c " +
         srifConfig + " -s *S\" *.req\n";
}

std::string CallingNodeConfig(const std::string& node, int bPort) {
  return "domain fidonet " + node + "/out 2\naddress 2:5020/2@fidonet\n" +
         "sysname A\nsysop \"Sysop A\"\nlocation there\nnodeinfo TCP,BINKP\n" + "log " + node +
         "/binkd.log\nloglevel 4\nconlog 0\ninbound " + node + "/in\ninbound-nonsecure " + node +
         "/in\ntemp-inbound " + node + "/tmp\npid-file " + node +
         "/binkd.pid\nnode 2:5020/1@fidonet 127.0.0.1:" + std::to_string(bPort) + " pw\n";
}

// The result is taken before the destructor runs. After a timeout the destructor still stops the
// group, so the call can last about five seconds longer than the timeout.
std::optional<int> PollOnce(const std::string& node, std::chrono::steady_clock::duration timeout) {
  Process caller(kBinkd, {"-p", "-P", "2:5020/1@fidonet", node + "/binkd.cfg"}, node + "/stdout");
  return caller.Wait(timeout);
}
