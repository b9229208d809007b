// SPDX-License-Identifier: MIT
#include "common/lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/file.h"
#include "tests/testing.h"

namespace {

// Asks for the lock from another process, as a second instance would:
// the exit status of the child is 0 when it got the lock.
int LockFromOtherProcess(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    // lockf locks are not inherited across fork, so the child competes for the lock like an
    // unrelated process.
    File file(std::fopen(path.c_str(), "a"));
    // _exit skips the exit handlers and stdio buffers copied from the test process; the end of the
    // child drops its lock.
    _exit(LockFile(file.get(), nullptr) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WEXITSTATUS(status);
}

TEST(LockFile, SecondProcessIsRefusedUntilUnlocked) {
  TempDir dir;
  const std::string path = dir / "tulix.log";
  LogCapture log;
  File file(std::fopen(path.c_str(), "a"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(LockFile(file.get(), path.c_str()));
  EXPECT_EQ(1, LockFromOtherProcess(path));
  UnlockFile(file.get());
  EXPECT_EQ(0, LockFromOtherProcess(path));
  {
    // The guard only releases, so the lock has to be granted before it is built.
    ASSERT_TRUE(LockFile(file.get(), nullptr));
    LockGuard guard(file.get());
    EXPECT_EQ(1, LockFromOtherProcess(path));
  }
  EXPECT_EQ(0, LockFromOtherProcess(path));
  EXPECT_TRUE(log.Lines().empty());
}

TEST(LockFile, RefusalIsLoggedOnlyWithAName) {
  TempDir dir;
  const std::string path = dir / "held";
  WriteFile(path, "");
  const pid_t holder = fork();
  if (holder == 0) {
    File file(std::fopen(path.c_str(), "a"));
    if (!LockFile(file.get(), nullptr)) _exit(1);
    // Keeps the lock held until the SIGTERM below ends this process.
    pause();
    _exit(0);
  }
  // Wait until the holder has its lock.
  File probe(std::fopen(path.c_str(), "a"));
  // F_TEST returns 0 while the range is free and takes no lock itself, so the probe can't get in
  // the holder's way. At 10 ms a turn, 500 turns give up after about 5 seconds.
  for (int i = 0; i < 500 && lockf(fileno(probe.get()), F_TEST, 0) == 0; ++i) usleep(10000);

  LogCapture log;
  EXPECT_FALSE(LockFile(probe.get(), nullptr));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(LockFile(probe.get(), "held"));
  EXPECT_EQ(
      std::vector<std::string>{"Couldn't lock file (held)! (Resource temporarily unavailable)"},
      log.Lines());
  // A null stream is refused before any locking, so no message is logged despite the name.
  EXPECT_FALSE(LockFile(nullptr, "held"));
  kill(holder, SIGTERM);
  waitpid(holder, nullptr, 0);
}

}  // namespace
