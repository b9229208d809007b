// SPDX-License-Identifier: MIT
// Download counters with a request history: what tulix-srif named shows in
// tulix-list's counters, and Update mode writes it into files.bbs exactly
// once, also when a run between failed.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/sql.h"
#include "history/testing.h"
#include "srif/test_index.h"
#include "tests/hardening/child.h"
#include "tests/testing.h"

namespace {

// A responder whose answer left the write-ahead log long checkpoints it in a
// child that outlives the responder. While an Orphans lives, such children
// become this process's own when their responder ends, and Wait waits until
// none of them is left: the history's files are then used by nobody.
class Orphans {
 public:
  Orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Orphans() {
    Wait();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  Orphans(const Orphans&) = delete;
  Orphans& operator=(const Orphans&) = delete;
  // Only while no child of this process's own runs: it waits for that one too.
  static void Wait() {
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
  }
};

class CountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "areas/files/a.zip", "aaaa");
    WriteFile(dir_ / "areas/files/b.zip", "bb");
    WriteFile(dir_ / "areas/files/files.bbs", "a.zip [2] first\nb.zip second\n");
    // The index names the area through a link and with a trailing slash,
    // as an alias may: the counters match by the real path.
    ASSERT_EQ(0, symlink((dir_ / "areas/files").c_str(), (dir_ / "link").c_str()));
    WriteTestIndex(dir_ / "index/all", {{"a.zip", "%0%/", {}}, {"b.zip", "%0%/", {}}},
                   {dir_ / "link/"});
    WriteFile(dir_ / "srif.cfg", "Address 2:5020/1\nIndex " + dir_ / "index/all" + "\nMailDir " +
                                     dir_.path() + "\nHistory " + dir_ / "history.db" + "\n");
    WriteFile(dir_ / "list.cfg",
              "History " + dir_ / "history.db" +
                  "\nDefine files.bbs Free\n"
                  "Define Filelist NameFormat Long NameWidth 12 CounterPos 14 CounterFormat "
                  "Square-2 DescPos 19 DescWidth 20\n"
                  "Exclude files.bbs\nInfoMode files.bbs Update\nFileList " +
                  dir_ / "all.txt" + "\nFileArea Files Path " + dir_ / "areas/files" + "\n");
  }
  void Request(const std::string& name, int times) {
    for (int i = 0; i < times; ++i) {
      WriteFile(dir_ / "x.req", name + "\n");
      WriteFile(dir_ / "x.srif", "Sysop S\nAKA 2:5020/2\nRequestList " + dir_ / "x.req" +
                                     "\nResponseList " + dir_ / "x.rsp\n");
      ASSERT_EQ(0,
                RunProgram(kSrifProgram, {"-c", dir_ / "srif.cfg", "-s", dir_ / "x.srif"}).status);
    }
  }
  int List() { return RunProgram(kListProgram, {"-c", dir_ / "list.cfg"}).status; }
  std::string Listed() {
    const std::string list = ReadFile(dir_ / "all.txt");
    return list.substr(list.find("a.zip"));
  }
  std::string Bbs() { return ReadFile(dir_ / "areas/files/files.bbs"); }

  TempDir dir_;
};

TEST_F(CountersTest, UpdateCountsEachRequestOnceAcrossAFailedRun) {
  Request("a.zip", 3);
  Request("b.zip", 1);
  ASSERT_EQ(0, List());
  EXPECT_EQ("a.zip        [ 5] first\nb.zip        [ 1] second\n", Listed());
  const std::string written = "a.zip [5] first\nb.zip [1] second\n";
  EXPECT_EQ(written, Bbs());

  // A run that cannot replace files.bbs (it does not read to its end) shows
  // the new request but must not take it as written.
  Request("a.zip", 1);
  WriteFile(dir_ / "areas/files/files.bbs", written + std::string(5000, 'x'));
  EXPECT_EQ(1, List());
  EXPECT_EQ("a.zip        [ 6] first\n", Listed().substr(0, 24));
  WriteFile(dir_ / "areas/files/files.bbs", written);

  ASSERT_EQ(0, List());
  EXPECT_EQ("a.zip [6] first\nb.zip [1] second\n", Bbs());
  ASSERT_EQ(0, List());  // nothing new: nothing counted twice
  EXPECT_EQ("a.zip [6] first\nb.zip [1] second\n", Bbs());
  EXPECT_EQ("a.zip        [ 6] first\nb.zip        [ 1] second\n", Listed());
}

TEST_F(CountersTest, ACountWiderThanItsFieldShowsWhatFits) {
  Request("b.zip", 100);  // Square-2 holds two digits
  ASSERT_EQ(0, List());
  EXPECT_EQ("a.zip        [ 2] first\nb.zip        [99] second\n", Listed());
  EXPECT_EQ("a.zip [2] first\nb.zip [100] second\n", Bbs());
}

// A free-form counter wider than 16 bits is a counter, and of two entries of
// one file both stay: the first carries the count of both, the second 0.
TEST_F(CountersTest, WideCountersAndTwoEntriesOfOneFileCountOnce) {
  WriteFile(dir_ / "areas/files/files.bbs",
            "a.zip [70000] first\nb.zip [99] second\nb.zip [1] again\n");
  Request("a.zip", 1);
  Request("b.zip", 2);
  const std::string written = "a.zip [70001] first\nb.zip [102] second\nb.zip [0] again\n";
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(0, List());
    EXPECT_EQ(written, Bbs());
    EXPECT_EQ("a.zip        [99] first\nb.zip        [99] second\n                  again\n",
              Listed());
  }
}

// Update mode's steps (files.bbs read and locked, the history read, a mark
// for files never marked, the new files.bbs written, synced and renamed
// over the old one, the history's mark, the lock released) each fail in
// turn: strace makes the n-th call of a kind fail with EIO, or kills the
// lister there, n = 1, 2, ... until a run has no such call left. Whatever
// run follows counts every download exactly once.
TEST_F(CountersTest, EveryDownloadCountsOnceWhateverFailsBetweenTheSteps) {
  namespace fs = std::filesystem;
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  const Orphans orphans;
  Request("a.zip", 3);
  Request("b.zip", 1);
  // history.db alone, copied, holds every answer once nobody checkpoints
  // the log any more and this checkpoint emptied it (busy 0, no frame left).
  Orphans::Wait();
  {
    std::optional<History> history = OpenHistory(dir_ / "history.db", HistoryAccess::kWrite);
    ASSERT_TRUE(history);
    Statement checkpoint = Prepare(history->db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(checkpoint);
    ASSERT_EQ(SQLITE_ROW, Sqlite().step(checkpoint.get()));
    ASSERT_EQ(0, Sqlite().columnInt(checkpoint.get(), 0)) << "the checkpoint was blocked";
    ASSERT_EQ(0, Sqlite().columnInt(checkpoint.get(), 1)) << "the log was not emptied";
  }
  const std::string bbs = Bbs();
  const std::string saved = dir_ / "saved.db";
  fs::copy_file(dir_ / "history.db", saved);
  const auto restore = [&] {
    Orphans::Wait();  // a checkpoint still running would write into the copy
    for (const char* beside : {"-wal", "-shm"})
      fs::remove(dir_ / ("history.db" + std::string(beside)));
    fs::copy_file(saved, dir_ / "history.db", fs::copy_options::overwrite_existing);
    WriteFile(dir_ / "areas/files/files.bbs", bbs);
  };
  struct Case {
    const char* call;
    const char* fault;
  };
  const Case kCases[] = {{"rename", "error=EIO"},    {"rename", "signal=KILL"},
                         {"fsync", "error=EIO"},     {"fsync", "signal=KILL"},
                         {"fdatasync", "error=EIO"}, {"fdatasync", "signal=KILL"},
                         {"pwrite64", "error=EIO"},  {"pwrite64", "signal=KILL"},
                         {"flock", "error=EAGAIN"},  {"write", "signal=KILL"}};
  int failed = 0;
  for (const auto& [call, fault] : kCases) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(call) + " " + fault + " at call " + std::to_string(n));
      ASSERT_LT(n, 200) << "the injection never ran out of calls";
      restore();
      const Outcome run = RunToEnd(
          strace, {"-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", dir_ / "trace", "-e",
                   std::string("trace=") + call, "-e",
                   "inject=" + std::string(call) + ":" + fault + ":when=" + std::to_string(n),
                   kListProgram, "-c", dir_ / "list.cfg"});
      const std::string trace = ReadFile(dir_ / "trace");
      const bool injected = trace.find("INJECTED") != std::string::npos ||
                            trace.find("killed by SIGKILL") != std::string::npos;
      if (!injected) {
        EXPECT_EQ(0, run.status);
        break;
      }
      if (run.status != 0) ++failed;
      // What a killed run was writing is left beside files.bbs.
      for (const std::string& name : DirectoryNames(dir_ / "areas/files")) {
        if (name.starts_with("files.bbs.")) fs::remove(dir_ / ("areas/files/" + name));
      }
      Request("a.zip", 1);  // named after the failed run, counted by the next
      ASSERT_EQ(0, List());
      EXPECT_EQ("a.zip [6] first\nb.zip [1] second\n", Bbs());
      ASSERT_EQ(0, List());
      EXPECT_EQ("a.zip [6] first\nb.zip [1] second\n", Bbs());
    }
  }
  EXPECT_LT(20, failed) << "the faults hardly ever hit the lister";
}

// Two listers over the same area and history, started together, again and
// again: of the two, one updates files.bbs, and the other one, when it finds
// it locked, keeps it as it was; no download is counted twice or lost.
TEST_F(CountersTest, TwoListersStartedTogetherCountEveryDownloadOnce) {
  std::string second = ReadFile(dir_ / "list.cfg");
  second.replace(second.find(dir_ / "all.txt"), (dir_ / "all.txt").size(), dir_ / "other.txt");
  WriteFile(dir_ / "other.cfg", second);
  int total = 2;  // files.bbs's counter of a.zip
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Request("a.zip", round % 3);
    total += round % 3;
    Child one(kListProgram, {"-c", dir_ / "list.cfg"});
    Child two(kListProgram, {"-c", dir_ / "other.cfg"});
    for (Child* child : {&one, &two}) {
      const int status = child->Wait(20);
      EXPECT_TRUE(
          status == 0 ||
          (status == 1 && child->output().find("another run is updating it") != std::string::npos))
          << child->output();
    }
    EXPECT_EQ("a.zip [" + std::to_string(total) + "] first\nb.zip second\n", Bbs());
  }
}

// A lister that read the history at an earlier area and reaches files.bbs
// only after another lister counted it (and a download came meanwhile)
// reads the marks again: what the other one counted is not counted twice.
TEST_F(CountersTest, AListerThatWaitedDoesNotCountWhatAnotherCountedMeanwhile) {
  const std::string strace = FindCommand("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  WriteFile(dir_ / "areas/other/c.zip", "c");
  std::string late = ReadFile(dir_ / "list.cfg");
  late.replace(late.find(dir_ / "all.txt"), (dir_ / "all.txt").size(), dir_ / "other.txt");
  late.replace(late.find("\nFileArea Files"), 1,
               "\nInfoMode files.bbs\nFileArea Other Path " + dir_ / "areas/other" +
                   "\nInfoMode files.bbs Update\n");
  WriteFile(dir_ / "late.cfg", late);
  Request("a.zip", 1);
  // The late lister stops for two seconds before it locks files.bbs.
  Child waiting(strace, {"-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                         "trace=flock", "-e", "inject=flock:delay_enter=2000000:when=1",
                         kListProgram, "-c", dir_ / "late.cfg"});
  usleep(700000);
  ASSERT_FALSE(waiting.Ended());
  Request("a.zip", 1);
  ASSERT_EQ(0, List());
  EXPECT_EQ("a.zip [4] first\nb.zip second\n", Bbs());
  EXPECT_EQ(0, waiting.Wait(20)) << waiting.output();
  EXPECT_EQ("a.zip [4] first\nb.zip second\n", Bbs());
}

// Responders and listers at once, round after round, while the responders'
// checkpoint children copy the log into the database beside them: every
// download is recorded once and counted once.
TEST_F(CountersTest, DownloadsCountOnceWhileTheLogIsCheckpointedBeside) {
  namespace fs = std::filesystem;
  constexpr int kResponders = 6;
  constexpr int kRounds = 10;
  for (int i = 0; i < kResponders; ++i) {
    const std::string n = std::to_string(i);
    WriteFile(dir_ / ("x" + n + ".req"), "a.zip\n");
    WriteFile(dir_ / ("x" + n + ".srif"), "Sysop S\nAKA 2:5020/2\nRequestList " +
                                              dir_ / ("x" + n + ".req") + "\nResponseList " +
                                              dir_ / ("x" + n + ".rsp") + "\n");
  }
  std::string second = ReadFile(dir_ / "list.cfg");
  second.replace(second.find(dir_ / "all.txt"), (dir_ / "all.txt").size(), dir_ / "other.txt");
  WriteFile(dir_ / "other.cfg", second);
  const Orphans orphans;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<Child>> runs;
    for (int i = 0; i < kResponders; ++i) {
      const std::string n = std::to_string(i);
      runs.push_back(std::make_unique<Child>(
          kSrifProgram,
          std::vector<std::string>{"-c", dir_ / "srif.cfg", "-s", dir_ / ("x" + n + ".srif")}));
      if (i % 3 == 0) {
        const std::string config = dir_ / (i == 0 ? "list.cfg" : "other.cfg");
        runs.push_back(
            std::make_unique<Child>(kListProgram, std::vector<std::string>{"-c", config}));
      }
    }
    for (const auto& run : runs) {
      const int status = run->Wait(30);
      EXPECT_TRUE(status == 0 || (status == 1 && run->output().find("another run is updating it") !=
                                                     std::string::npos))
          << run->output();
    }
  }
  ASSERT_EQ(0, List());
  EXPECT_EQ("a.zip [" + std::to_string(2 + kRounds * kResponders) + "] first\nb.zip second\n",
            Bbs());
  // The database alone, without its log, holds answers: checkpoints ran.
  Orphans::Wait();
  fs::copy_file(dir_ / "history.db", dir_ / "alone.db");
  std::optional<History> alone = OpenHistory(dir_ / "alone.db", HistoryAccess::kRead);
  ASSERT_TRUE(alone && alone->db);
  const std::string files = HistoryScalar(*alone, "SELECT count(*) FROM files");
  EXPECT_TRUE(files != "0" && files != "error") << files;
}

}  // namespace
