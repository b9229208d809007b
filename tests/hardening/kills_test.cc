// SPDX-License-Identifier: MIT
// An indexer killed at any step of a rebuild (strace delivers SIGKILL at the
// n-th call of a kind, n = 1, 2, ... until a run has no such call left).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hardening/child.h"
#include "tests/testing.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool Holds(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// After every kill the responder answers as one whole generation does, the
// previous or the new one, with status 0 (from the files the rebuild keeps
// linked aside while the four are mixed); tulix-srif -t fails exactly while
// they are mixed. The next tulix-index run, with files to index or without,
// leaves one whole generation that answers and nothing beside the index.
TEST(KilledIndexer, AnswersStayRightAndTheNextRunCleansUp) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  TempDir dir;
  WriteFile(dir / "old/one.zip", "1");
  WriteFile(dir / "old/sub/two.zip", "22");
  WriteFile(dir / "new/one.zip", "333");
  WriteFile(dir / "new/three.zip", "4444");
  fs::create_directories(dir / "empty");
  fs::create_directory(dir / "out");
  const std::string modes = "SetMode PathAliases BinarySearch\n";
  WriteFile(dir / "old.cfg", modes + "FileArea old Depth 1 PW secret\nIndex out/idx\n");
  WriteFile(dir / "new.cfg", modes + "FileArea new Depth 1\nIndex out/idx\n");
  WriteFile(dir / "empty.cfg", modes + "FileArea empty\nIndex out/idx\n");
  WriteFile(dir / "srif.cfg",
            "Address 2:5020/1\nIndex out/idx\nMailDir .\nSetMode BinarySearch\n"
            "Limit * Files 100\n");
  WriteFile(dir / "x.req", "*.zip !secret\n");
  WriteFile(dir / "x.srif",
            "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\nResponseList x.rsp\n");
  const auto answer = [&](bool* fromPrevious = nullptr) {
    fs::remove(dir / "x.rsp");
    const Outcome outcome =
        RunToEnd(kSrifProgram, {"-c", "srif.cfg", "-s", "x.srif"}, {dir.path()});
    if (fromPrevious != nullptr) {
      *fromPrevious = Holds(outcome.lines,
                            "Index files (out/idx) are between two generations, the previous "
                            "one answers.");
    }
    return std::to_string(outcome.status) + "\n" + ReadFile(dir / "x.rsp");
  };
  const auto index = [&](const char* cfg) {
    return RunToEnd(kIndexProgram, {"-c", cfg}, {dir.path()}).status;
  };
  ASSERT_EQ(0, index("new.cfg"));
  const std::string newAnswer = answer();
  ASSERT_EQ(0, index("old.cfg"));
  const std::string previousAnswer = answer();
  ASSERT_NE(previousAnswer, newAnswer);
  ASSERT_TRUE(newAnswer.starts_with("0\n+"));
  ASSERT_TRUE(previousAnswer.starts_with("0\n+"));
  const Lines names = DirectoryNames(dir / "out");

  int kills = 0;
  int mixed = 0;
  for (const char* call : {"rename", "link", "unlink", "write", "fsync"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(n));
      ASSERT_LT(n, 100) << "the injection never ran out of calls";
      const std::string inject =
          "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(n);
      RunToEnd(strace,
               {"-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "trace", "-e",
                std::string("trace=") + call, "-e", inject, kIndexProgram, "-c", "new.cfg"},
               {dir.path()});
      if (ReadFile(dir / "trace").find("killed by SIGKILL") == std::string::npos) break;
      ++kills;
      bool fromPrevious = false;
      const std::string after = answer(&fromPrevious);
      EXPECT_TRUE(after == previousAnswer || after == newAnswer) << after;
      if (fromPrevious) {
        ++mixed;
        EXPECT_EQ(previousAnswer, after);
      }
      const Outcome check = RunToEnd(kSrifProgram, {"-c", "srif.cfg", "-t"}, {dir.path()});
      EXPECT_EQ(fromPrevious ? 1 : 0, check.status) << ::testing::PrintToString(check.lines);

      // The next run, with files or without, puts things right.
      const bool withFiles = n % 2 == 0;
      ASSERT_EQ(0, index(withFiles ? "new.cfg" : "empty.cfg"));
      EXPECT_EQ(withFiles ? newAnswer : after, answer());
      EXPECT_EQ(0, RunToEnd(kSrifProgram, {"-c", "srif.cfg", "-t"}, {dir.path()}).status);
      EXPECT_EQ(names, DirectoryNames(dir / "out")) << "something was left beside the index";
      ASSERT_EQ(0, index("old.cfg"));
      ASSERT_EQ(previousAnswer, answer());
    }
  }
  RecordProperty("kills", kills);
  RecordProperty("mixed", mixed);
  EXPECT_GT(mixed, 0) << "no kill left the four files mixed";
}

}  // namespace
