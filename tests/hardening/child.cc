// SPDX-License-Identifier: MIT
#include "tests/hardening/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/testing.h"

// The argument array is built before the fork, so the child only has to set itself up and call
// execv. Setup failures there can't throw to the caller; they show up as exit status 125, 126 or
// 127.
Child::Child(const std::string& program, const std::vector<std::string>& args,
             const ChildOptions& options) {
  int fds[2];
  // Close-on-exec keeps other programs started meanwhile from holding this pipe open. The dup2
  // copies on 1 and 2 lack the flag and survive execv.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    const int nullInput = open("/dev/null", O_RDONLY);
    dup2(nullInput, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(127);
    if (options.fileSizeLimit >= 0) {
      // Ignored, the signal lets the write fail with EFBIG as on a full disk.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // Last, so that chdir and setrlimit still run under the original user id.
    if (options.user >= 0) {
      const uid_t user = static_cast<uid_t>(options.user);
      if (setresuid(user, user, user) != 0) _exit(125);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held its own write end, Drain would never see end of file.
  close(fds[1]);
  pipe_ = fds[0];
}

Child::~Child() {
  // After collection the pid may belong to another process, so it must not be signalled.
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (pipe_ >= 0) close(pipe_);
}

// Does at most one read, after waiting up to timeoutMs. End of file or a read error closes the
// pipe, and pipe_ = -1 tells the callers that no more output will come.
void Child::Drain(int timeoutMs) {
  if (pipe_ < 0) return;
  pollfd fd{pipe_, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return;
  char buffer[65536];
  const ssize_t got = read(pipe_, buffer, sizeof buffer);
  if (got > 0) {
    output_.append(buffer, static_cast<std::size_t>(got));
  } else {
    close(pipe_);
    pipe_ = -1;
  }
}

bool Child::Ended() {
  if (ended_) return true;
  // Emptying the pipe on each call keeps a program with much output from blocking on a full pipe.
  Drain(0);
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  ended_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Bounded, since a surviving descendant may hold the pipe open: ten waits of 100 ms, about a
  // second.
  for (int i = 0; i < 10 && pipe_ >= 0; ++i) Drain(100);  // the rest of the output
  return true;
}

int Child::Wait(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!Ended()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut_ = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      status_ = -1;
      break;
    }
    if (pipe_ >= 0) {
      Drain(10);
    } else {
      poll(nullptr, 0, 2);  // output closed: the process is exiting
    }
  }
  return status_;
}

Outcome RunToEnd(const std::string& program, const std::vector<std::string>& args,
                 const ChildOptions& options) {
  Child child(program, args, options);
  const int status = child.Wait(60);  // a bound for a hung run only
  return {status, LogLines(child.output())};
}

std::string UsableStrace(std::string& why) {
  const std::string strace = FindCommand("strace");
  if (strace.empty()) {
    why = "strace is not installed";
    return "";
  }
  // A trial run with an injection shows whether tracing works here, not just whether strace
  // exists.
  if (RunToEnd(strace,
               {"-qq", "-o", "/dev/null", "-e", "inject=getpid:error=EIO:when=1", "/bin/true"})
          .status != 0) {
    why = "strace cannot trace here (ptrace not permitted)";
    return "";
  }
  return strace;
}
