// SPDX-License-Identifier: MIT
// A run of the indexer for unit tests: a fresh directory that is both the
// working directory and `workDir`, a captured log, and an empty state.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/tokens.h"
#include "index/indexer_state.h"
#include "tests/testing.h"

class IndexerFixture : public testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    state.workDir = dir.path();
  }
  void TearDown() override { std::filesystem::current_path(previousDir_); }

  // The collected entries as "name|path field" or "name|path field|password".
  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < state.indexEntries.size(); ++i) {
      std::string entry = std::string(state.indexEntries.Name(i)) + "|" +
                          std::string(state.indexEntries.PathField(i));
      if (const auto password = state.indexEntries.Password(i))
        entry += "|" + std::string(*password);
      entries.push_back(entry);
    }
    return entries;
  }

  // The same, sorted, for scans whose directory order is the file system's.
  std::vector<std::string> SortedEntries() const {
    std::vector<std::string> entries = Entries();
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  // Runs `body` in a child process that has given up root (for nobody) if
  // this one has it, so that file permissions count; gives body's result, or
  // none when nobody cannot reach the test directory. The child logs into the
  // same captured log.
  std::optional<bool> WithoutRoot(const std::function<bool()>& body) {
    if (geteuid() == 0 && chmod(dir.path().c_str(), 0755) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
      if (access(dir.path().c_str(), X_OK) != 0) _exit(3);
      _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
    return WEXITSTATUS(status) == 0;
  }
  static constexpr uid_t kNobody = 65534;

  TempDir dir;
  LogCapture log;
  IndexerState state;

 private:
  std::filesystem::path previousDir_;
};

// Another process holding a lockf lock on a whole file, as a second indexer
// writing that index would, until the end of the scope.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe");
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release[1]);  // or the child would wait for itself
      const int fd = open(path.c_str(), O_WRONLY);
      char byte = fd >= 0 && lockf(fd, F_LOCK, 0) == 0 ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0) _exit(1);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte = 'n';
    if (read(ready[0], &byte, 1) != 1 || byte != 'y') throw std::runtime_error("lock " + path);
    close(ready[0]);
    release_ = release[1];
  }
  ~LockHolder() {
    close(release_);
    waitpid(child_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t child_ = -1;
  int release_ = -1;
};
