// SPDX-License-Identifier: MIT
// MSGID serials: one after the other within a second, the clock once it is
// ahead, distinct across processes at once, and never from a file that is
// not ours.
#include "srif/msgid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "srif/mail_dir.h"
#include "tests/testing.h"

namespace {

// Runs NextMsgidSerial in fresh temporary directories with a fixed time, so that exact serials can
// be expected. One test calls it in sequence, one from many forked children that report through
// pipes, and one with a link where the serial file belongs. LogCapture shows whether the random
// fallback was taken.
constexpr std::time_t kNow = 1800000000;

TEST(NextMsgidSerial, NeverTheSameTwiceAndTheClockWhenItIsAhead) {
  TempDir dir;
  LogCapture log;
  EXPECT_EQ(static_cast<std::uint32_t>(kNow), NextMsgidSerial(dir.path(), kNow));
  EXPECT_EQ(static_cast<std::uint32_t>(kNow + 1), NextMsgidSerial(dir.path(), kNow));
  // The clock has gone back 100 seconds, yet the stored kNow + 1 still decides the result.
  EXPECT_EQ(static_cast<std::uint32_t>(kNow + 2), NextMsgidSerial(dir.path(), kNow - 100));
  EXPECT_EQ(static_cast<std::uint32_t>(kNow + 50), NextMsgidSerial(dir.path(), kNow + 50));
  // 1800000050 in hexadecimal, the serial given last.
  EXPECT_EQ("6b49d232\n", ReadFile(dir / kMsgidSerialFile));
  WriteFile(dir / kMsgidSerialFile, "garbage");  // read as no serial: the clock
  EXPECT_EQ(static_cast<std::uint32_t>(kNow), NextMsgidSerial(dir.path(), kNow));
  EXPECT_TRUE(log.Lines().empty());
}

TEST(NextMsgidSerial, ProcessesAtOnceGetDistinctSerials) {
  TempDir dir;
  constexpr int kProcesses = 30;
  constexpr int kEach = 20;
  std::vector<int> pipes;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ends[0]);
      for (int i = 0; i < kEach; ++i) {
        const std::uint32_t serial = NextMsgidSerial(dir.path(), kNow);
        if (write(ends[1], &serial, sizeof serial) != sizeof serial) _exit(1);
      }
      // _exit skips destructors, so a child does not remove the directory the others still use.
      _exit(0);
    }
    // The parent's copy of the write end must go before the next fork, or the read loop below
    // would wait for an end of file that never comes.
    close(ends[1]);
    pipes.push_back(ends[0]);
    children.push_back(child);
  }
  std::set<std::uint32_t> serials;
  for (int fd : pipes) {
    std::uint32_t serial = 0;
    while (read(fd, &serial, sizeof serial) == sizeof serial) serials.insert(serial);
    close(fd);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(static_cast<std::size_t>(kProcesses * kEach), serials.size());
  EXPECT_EQ(static_cast<std::uint32_t>(kNow), *serials.begin());
  // 600 distinct serials from kNow to kNow + 599 leave no gap, which also shows that no child fell
  // back on a random one.
  EXPECT_EQ(static_cast<std::uint32_t>(kNow + kProcesses * kEach - 1), *serials.rbegin());
}

TEST(NextMsgidSerial, ALinkInItsPlaceIsNeverWrittenThrough) {
  // The symbolic link already fails at the open with O_NOFOLLOW; the hard link opens as a regular
  // file and is caught by its link count of two.
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    TempDir dir;
    WriteFile(dir / "target", "kept");
    const std::string serialFile = dir / kMsgidSerialFile;
    ASSERT_EQ(0, hard ? link((dir / "target").c_str(), serialFile.c_str())
                      : symlink((dir / "target").c_str(), serialFile.c_str()));
    LogCapture log;
    NextMsgidSerial(dir.path(), kNow);
    EXPECT_EQ("kept", ReadFile(dir / "target"));
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ(0u, log.Lines()[0].find("Couldn't keep the MSGID serial (" + serialFile + ")! ("))
        << log.Lines()[0];
  }
}

}  // namespace
