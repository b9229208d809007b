// SPDX-License-Identifier: MIT
// What an area holds, as a careless sysop or a hostile uploader leaves it:
// tulix-list's Update mode rewrites only the files.bbs it owns, keeps its
// owner, group and mode, and neither tulix-list nor tulix-index waits for a
// FIFO or writes a name from a disk raw into its log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/hardening/child.h"
#include "tests/testing.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr const char* kLayouts =
    "Define files.bbs NameFormat DOS CounterPos 14 CounterFormat Square-3 DescPos 20\n"
    "Define Filelist NameFormat DOS DescPos 14 DescWidth 40\n";

bool Contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

constexpr long long kNobody = 65534;

class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "area/a.zip", "a");
    WriteFile(dir_ / "area/b.zip", "b");
  }
  // Runs tulix-list over the area in Update mode; the log's lines.
  // Runs as `user` when one is given (by root).
  Lines List(long long user = -1) {
    WriteFile(dir_ / "list.cfg", std::string(kLayouts) +
                                     "Exclude files.bbs\nInfoMode files.bbs Update\n"
                                     "FileList all.txt\nFileArea Files Path area\n");
    fs::remove(dir_ / "list.log");
    const Outcome run =
        RunToEnd(kListProgram, {"-c", "list.cfg", "-l", "list.log"}, {dir_.path(), -1, user});
    status_ = run.status;
    return LogLines(ReadFile(dir_ / "list.log"));
  }
  std::string Bbs() { return ReadFile(dir_ / "area/files.bbs"); }

  TempDir dir_;
  int status_ = -1;
};

// A files.bbs linked to another file (here an index's data file, which the
// responder answers from) is read for its descriptions, and neither the
// link nor the file it leads to is rewritten.
TEST_F(UpdateRun, ALinkedFilesBbsIsReadAndLeftAsItIs) {
  const std::string data = "a.zip        [  3] from the link\n";
  WriteFile(dir_ / "index/all.data", data);
  ASSERT_EQ(0, symlink("../index/all.data", (dir_ / "area/files.bbs").c_str()));
  const Lines log = List();
  EXPECT_EQ(0, status_);
  EXPECT_EQ(data, ReadFile(dir_ / "index/all.data"));
  struct stat status {};
  ASSERT_EQ(0, lstat((dir_ / "area/files.bbs").c_str(), &status));
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_TRUE(Contains(log, "Kept area/files.bbs as it is: Update mode rewrites no symbolic link."))
      << testing::PrintToString(log);
  EXPECT_NE(std::string::npos, ReadFile(dir_ / "all.txt").find("a.zip        from the link\n"));
}

// The rewritten files.bbs is the old one's: owner, group and mode.
TEST_F(UpdateRun, TheRewrittenFilesBbsKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files.bbs another owner needs root";
  WriteFile(dir_ / "area/files.bbs", "a.zip        [  1] first\n");
  ASSERT_EQ(0, chown((dir_ / "area/files.bbs").c_str(), 1234, 5678));
  ASSERT_EQ(0, chmod((dir_ / "area/files.bbs").c_str(), 0664));
  List();
  ASSERT_EQ(0, status_);
  EXPECT_EQ("a.zip        [  1] first\nb.zip        [  0] n/a\n", Bbs());
  struct stat status {};
  ASSERT_EQ(0, stat((dir_ / "area/files.bbs").c_str(), &status));
  EXPECT_EQ(1234u, status.st_uid);
  EXPECT_EQ(5678u, status.st_gid);
  EXPECT_EQ(0664u, status.st_mode & 07777);
}

// A lister that is not root keeps the group and mode and says that the owner
// changed; one that cannot keep the group either keeps the old file.
TEST_F(UpdateRun, WithoutRootGroupAndModeAreKeptOrNothingIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "setting up files of other users needs root";
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0777));
  ASSERT_EQ(0, chmod((dir_ / "area").c_str(), 0777));
  const std::string old = "a.zip        [  1] first\n";
  struct Case {
    gid_t group;  // the test's own group (root's, which the lister keeps), or a foreign one
    bool written;
  };
  for (const Case& c : {Case{getegid(), true}, Case{5678, false}}) {
    SCOPED_TRACE(c.group);
    WriteFile(dir_ / "area/files.bbs", old);
    ASSERT_EQ(0, chown((dir_ / "area/files.bbs").c_str(), 1234, c.group));
    ASSERT_EQ(0, chmod((dir_ / "area/files.bbs").c_str(), 0664));
    const Lines log = List(kNobody);
    struct stat status {};
    ASSERT_EQ(0, stat((dir_ / "area/files.bbs").c_str(), &status));
    EXPECT_EQ(c.group, status.st_gid);
    EXPECT_EQ(0664u, status.st_mode & 07777);
    if (c.written) {
      EXPECT_EQ(0, status_) << testing::PrintToString(log);
      EXPECT_EQ(old + "b.zip        [  0] n/a\n", Bbs());
      EXPECT_EQ(65534u, status.st_uid);
      EXPECT_TRUE(Contains(log,
                           "Owner of area/files.bbs (1234) cannot be kept: the new one is "
                           "65534's, group and mode kept."))
          << testing::PrintToString(log);
    } else {
      EXPECT_EQ(old, Bbs());
      EXPECT_EQ(1234u, status.st_uid);
      EXPECT_TRUE(Contains(log,
                           "Kept area/files.bbs as it was: its group (5678) cannot be kept! "
                           "(Operation not permitted)"))
          << testing::PrintToString(log);
    }
    EXPECT_EQ(Lines({"a.zip", "b.zip", "files.bbs"}), DirectoryNames(dir_ / "area"));
  }
}

// A FIFO where files.bbs, dir.bbs or a magic file should be would stop a
// program that opens it for good, holding its locks; each is logged and
// passed over, and the run ends.
TEST_F(UpdateRun, AFifoInAnAreaBlocksNoProgram) {
  struct Case {
    const char* fifo;
    const char* program;
    const char* config;
  };
  const Case kCases[] = {
      {"area/files.bbs", kListProgram, "InfoMode files.bbs Update\nFileArea Files Path area\n"},
      {"area/FILES.BBS", kListProgram, "InfoMode files.bbs\nFileArea Files Path area\n"},
      {"area/dir.bbs", kListProgram, "InfoMode dir.bbs\nFileArea Files Path area\n"},
      {"magic/NODELIST", kIndexProgram, "MagicPath magic\nFileArea area\nIndex idx\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fifo);
    fs::remove_all(dir_ / "magic");
    fs::remove(dir_ / "area/files.bbs");
    fs::remove(dir_ / "area/FILES.BBS");
    fs::remove(dir_ / "area/dir.bbs");
    WriteFile(dir_ / "magic/FILES", (dir_ / "area/a.zip") + "\n");
    ASSERT_EQ(0, mkfifo((dir_ / c.fifo).c_str(), 0644));
    const std::string list = std::string(kLayouts) + "FileList all.txt\n";
    WriteFile(dir_ / "run.cfg", (c.program == kListProgram ? list : "") + c.config);
    Child run(c.program, {"-c", "run.cfg"}, {dir_.path()});
    run.Wait(10);
    EXPECT_FALSE(run.timedOut()) << "the program waited for the FIFO";
    // A magic directory's scan passes over what is no regular file unsaid.
    if (c.program == kListProgram) {
      EXPECT_NE(std::string::npos,
                run.output().find("No regular file, passed over (" + std::string(c.fifo) + ")!"))
          << run.output();
    }
  }
}

// ESC and CR from a files.bbs line or a directory name reach no log raw:
// a log read in a terminal must show what is there, not what it says.
TEST_F(UpdateRun, NamesFromDisksReachTheLogsEscaped) {
  const std::string sub = "sub\x1b[31m\rFAKE";
  const std::string shown = "sub\\x1B[31m\\rFAKE";
  WriteFile(dir_ / "area/files.bbs", "evil\x1b[31mRED\r [  1] x\n");
  WriteFile(dir_ / ("area/" + sub + "/c.zip"), "c");
  ASSERT_EQ(0, chmod((dir_ / ("area/" + sub)).c_str(), 0));
  WriteFile(dir_ / "list.cfg", std::string(kLayouts) +
                                   "InfoMode files.bbs\nFileList all.txt\n"
                                   "FileArea Files Path area Depth 1\n");
  WriteFile(dir_ / "index.cfg", "FileArea area Depth 1\nIndex idx\n");
  for (const std::string& path : {dir_.path(), dir_ / "area"}) chmod(path.c_str(), 0777);
  const ChildOptions options{dir_.path(), -1, geteuid() == 0 ? kNobody : -1};  // root reads all
  const Outcome list = RunToEnd(kListProgram, {"-c", "list.cfg"}, options);
  const Outcome index = RunToEnd(kIndexProgram, {"-c", "index.cfg"}, options);
  const Outcome check = RunToEnd(kListProgram, {"-t", "-c", "list.cfg"}, options);
  for (const Outcome* run : {&list, &index, &check}) {
    for (const std::string& line : run->lines) {
      EXPECT_EQ(std::string::npos, line.find_first_of("\x1b\r")) << line;
    }
  }
  EXPECT_TRUE(Contains(list.lines,
                       "Maximum field width exceeded (line 1)! (area/files.bbs, file "
                       "evil\\x1B[31mRED\\r; Define files.bbs Free would fit it)"))
      << testing::PrintToString(list.lines);
  EXPECT_TRUE(Contains(list.lines, "Processing path: area/" + shown))
      << testing::PrintToString(list.lines);
  EXPECT_TRUE(
      Contains(list.lines, "Can't access directory: area/" + shown + "! (Permission denied)"))
      << testing::PrintToString(list.lines);
  EXPECT_TRUE(
      Contains(index.lines, "Can't access directory (" + dir_.path() + "/area/" + shown +
                                ")! (Permission denied; cfg file index.cfg line 1, FileArea)"))
      << testing::PrintToString(index.lines);
  EXPECT_TRUE(
      Contains(check.lines, "FAILED: area (area/" + shown + ") can't be read! (Permission denied)"))
      << testing::PrintToString(check.lines);
}

}  // namespace
