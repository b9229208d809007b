// Download counters with a request history: what tulix-srif named shows in
// tulix-list's counters, and Update mode writes it into files.bbs exactly
// once, also when a run between failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "srif/test_index.h"
#include "tests/testing.h"

namespace {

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

}  // namespace
