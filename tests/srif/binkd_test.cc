// SPDX-License-Identifier: MIT
// tulix-srif behind a real mailer: two binkd nodes on 127.0.0.1. Node A puts
// a request file in its outbound and polls node B; B's binkd hands the
// received request to tulix-srif through its exec hook with the SRIF macro
// and sends what the response list names, in the same session.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/testing.h"
#include "tests/binkd_node.h"
#include "tests/testing.h"

namespace {

constexpr auto kSessionTimeout = std::chrono::seconds(60);

class BinkdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, access(kBinkd, X_OK)) << "binkd is required (scripts/install-deps.sh)";
    for (const char* sub :
         {"a/out", "a/in", "a/tmp", "b/out", "b/in", "b/tmp", "b/mail", "b/idx"}) {
      std::filesystem::create_directories(dir_ / sub);
    }
    WriteFile(dir_ / "areas/pub/NODELIST.352", "nodelist for day 352\n");
    WriteFile(dir_ / "areas/pub/readme.txt", std::string(3000, 'r'));
    WriteFile(dir_ / "areas/private/members.txt", "the members\n");
    WriteFile(dir_ / "b/index.cfg",
              "SetMode PathAliases BinarySearch\nFileArea " + dir_ / "areas/pub" + "\nFileArea " +
                  dir_ / "areas/private" + " PW secret\nIndex " + dir_ / "b/idx/all" + "\n");
    const ProgramResult indexed = RunProgram(kIndexProgram, {"-c", dir_ / "b/index.cfg"});
    ASSERT_EQ(0, indexed.status) << indexed.out;

    portB_ = FreePort();
    WriteFile(dir_ / "b/binkd.cfg", AnsweringNodeConfig(dir_ / "b", portB_, dir_ / "b/srif.cfg"));
    WriteFile(dir_ / "a/binkd.cfg", CallingNodeConfig(dir_ / "a", portB_));
    Reports("SetMode NetMail TextMail LogRequest\n");

    nodeB_.emplace(kBinkd, std::vector<std::string>{"-s", dir_ / "b/binkd.cfg"}, dir_ / "b/stdout");
    ASSERT_TRUE(nodeB_->Started());
    ASSERT_TRUE(AwaitListening(portB_, std::chrono::seconds(10))) << ReadFile(dir_ / "b/stdout");
  }

  void TearDown() override {
    if (nodeB_) nodeB_->Stop();
  }

  void Reports(const std::string& modes) {
    WriteFile(dir_ / "b/srif.cfg", "LogFile " + dir_ / "b/srif.log" +
                                       "\nAddress 2:5020/1@fidonet\nIndex " + dir_ / "b/idx/all" +
                                       "\nMailDir " + dir_ / "b/mail" + "\n" + modes);
  }

  // One session of A with B, carrying `requests` as A's request file for B
  // (net 5020 = 0x139c, node 1). Returns A's exit status.
  int Poll(const std::string& requests) {
    std::filesystem::remove_all(dir_ / "a/in");
    std::filesystem::create_directories(dir_ / "a/in");
    WriteFile(dir_ / "a/out/139c0001.req", requests);
    const std::optional<int> status = PollOnce(dir_ / "a", kSessionTimeout);
    EXPECT_TRUE(status.has_value()) << "session did not end";
    return status.value_or(-1);
  }

  std::string SessionEnd() const {
    const std::string log = ReadFile(dir_ / "a/binkd.log");
    const std::size_t done = log.rfind("done (to 2:5020/1@fidonet, ");
    return done == std::string::npos ? "" : log.substr(done, 30);
  }

  TempDir dir_;
  int portB_ = 0;
  std::optional<Process> nodeB_;  // B, running from SetUp to TearDown
};

TEST_F(BinkdTest, RequestedFilesAndBothReportsArrive) {
  ASSERT_EQ(0, Poll("NODELIST.352\nreadme.txt\nmembers.txt !secret\n"));
  EXPECT_EQ("done (to 2:5020/1@fidonet, OK,", SessionEnd());
  std::vector<std::string> got = DirectoryNames(dir_ / "a/in");
  ASSERT_EQ(5u, got.size()) << ReadFile(dir_ / "b/binkd.log");
  // The packet first, the textmail last, the three files between them.
  std::stable_partition(got.begin(), got.end(),
                        [](const std::string& name) { return name.ends_with(".pkt"); });
  std::stable_partition(got.begin() + 1, got.end(),
                        [](const std::string& name) { return !name.starts_with("resp"); });
  EXPECT_EQ((std::vector<std::string>{"NODELIST.352", "members.txt", "readme.txt"}),
            std::vector<std::string>(got.begin() + 1, got.begin() + 4));
  EXPECT_EQ(ReadFile(dir_ / "areas/pub/NODELIST.352"), ReadFile(dir_ / "a/in/NODELIST.352"));
  EXPECT_EQ(ReadFile(dir_ / "areas/pub/readme.txt"), ReadFile(dir_ / "a/in/readme.txt"));
  EXPECT_EQ(ReadFile(dir_ / "areas/private/members.txt"), ReadFile(dir_ / "a/in/members.txt"));
  EXPECT_TRUE(got[0].ends_with(".pkt"));
  EXPECT_TRUE(got[4].starts_with("resp") && got[4].ends_with(".txt"));
  const std::string textmail = ReadFile(dir_ / ("a/in/" + got[4]));
  EXPECT_NE(std::string::npos, textmail.find("  - members.txt (12 Bytes)\r\n"));
  EXPECT_NE(std::string::npos, ReadFile(dir_ / ("a/in/" + got[0])).find(textmail));
  // The packet and the textmail were made for this request alone: sent, gone.
  EXPECT_TRUE(ReportNames(dir_ / "b/mail").empty());
  // The area files stay where they are.
  EXPECT_TRUE(FileExists(dir_ / "areas/pub/NODELIST.352"));
  EXPECT_EQ("tulix-srif v3.05 ended.", LogLines(ReadFile(dir_ / "b/srif.log")).back());
}

TEST_F(BinkdTest, PasswordProtectedFileOnlyWithTheRightPassword) {
  Reports("");
  ASSERT_EQ(0, Poll("members.txt !wrong\nmembers.txt\n"));
  EXPECT_EQ("done (to 2:5020/1@fidonet, OK,", SessionEnd());
  EXPECT_TRUE(DirectoryNames(dir_ / "a/in").empty());
  ASSERT_EQ(0, Poll("members.txt !secret\n"));
  EXPECT_EQ(std::vector<std::string>{"members.txt"}, DirectoryNames(dir_ / "a/in"));
}

TEST_F(BinkdTest, MissingFileSendsNothingAndTheSessionEndsNormally) {
  Reports("");
  ASSERT_EQ(0, Poll("no-such-file.zip\n"));
  EXPECT_EQ("done (to 2:5020/1@fidonet, OK,", SessionEnd());
  EXPECT_TRUE(DirectoryNames(dir_ / "a/in").empty());
  const std::vector<std::string> log = LogLines(ReadFile(dir_ / "b/srif.log"));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ("Totals: 0 files / 0 Bytes", log[log.size() - 2]);
  EXPECT_EQ("tulix-srif v3.05 ended.", log.back());
}

// binkd writes a byte of the caller's name that it will not put into the
// SRIF as "\xHH": a caller named "Jo\e Doe" is logged with its backslash
// escaped as every name, and the netmail goes to "Jo\e Doe", a backslash
// as one.
TEST_F(BinkdTest, TheCallersNameArrivesAsTheCallerSentIt) {
  std::string config = ReadFile(dir_ / "a/binkd.cfg");
  const std::string sysop = "sysop \"Sysop A\"";
  ASSERT_NE(std::string::npos, config.find(sysop));
  config.replace(config.find(sysop), sysop.size(), "sysop \"Jo\\\\e Doe\"");
  WriteFile(dir_ / "a/binkd.cfg", config);
  Reports("SetMode NetMail\n");
  ASSERT_EQ(0, Poll("readme.txt\n"));
  const std::vector<std::string> log = LogLines(ReadFile(dir_ / "b/srif.log"));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ("Request from Jo\\\\e Doe 2:5020/2.0@fidonet", log[1]);
  std::string packet;
  for (const std::string& name : DirectoryNames(dir_ / "a/in")) {
    if (name.ends_with(".pkt")) packet = ReadFile(dir_ / ("a/in/" + name));
  }
  constexpr std::size_t kToName = 58 + 34;  // packet header, fixed part of the message
  ASSERT_GT(packet.size(), kToName) << ReadFile(dir_ / "b/binkd.log");
  EXPECT_EQ("Jo\\e Doe", std::string(packet.c_str() + kToName));
}

// The words of request lines as requesters send them, through a session
// with the session password (so the caller is PROTECTED): an update request,
// a password sent for a public file, a line asked twice, and an index kept
// for protected callers.
TEST_F(BinkdTest, UpdateWordsPasswordsDuplicatesAndAProtectedIndex) {
  constexpr long kOld = 1000000000;
  const timeval times[2] = {{kOld, 0}, {kOld, 0}};
  ASSERT_EQ(0, utimes((dir_ / "areas/pub/readme.txt").c_str(), times));
  WriteFile(dir_ / "areas/pub/news.txt", "news of today\n");
  ASSERT_EQ(0, RunProgram(kIndexProgram, {"-c", dir_ / "b/index.cfg"}).status);
  WriteFile(dir_ / "areas/links/links.lst", "for our links\n");
  WriteFile(dir_ / "b/links.cfg",
            "FileArea " + dir_ / "areas/links" + "\nIndex " + dir_ / "b/idx/links" + "\n");
  ASSERT_EQ(0, RunProgram(kIndexProgram, {"-c", dir_ / "b/links.cfg"}).status);
  WriteFile(dir_ / "b/srif.cfg", "LogFile " + dir_ / "b/srif.log" +
                                     "\nAddress 2:5020/1@fidonet\nIndex " + dir_ / "b/idx/all" +
                                     "\nIndex " + dir_ / "b/idx/links" + " Protected\nMailDir " +
                                     dir_ / "b/mail" + "\nSetMode TextMail LogRequest\n");

  ASSERT_EQ(0, Poll("*.txt +1500000000\r\nreadme.txt !whatever\r\nreadme.txt !whatever\r\n"
                    "links.lst\r\n"));
  EXPECT_EQ("done (to 2:5020/1@fidonet, OK,", SessionEnd());
  const std::vector<std::string> got = DirectoryNames(dir_ / "a/in");
  ASSERT_EQ(4u, got.size()) << ReadFile(dir_ / "b/binkd.log");
  EXPECT_EQ((std::vector<std::string>{"links.lst", "news.txt", "readme.txt"}),
            std::vector<std::string>(got.begin(), got.begin() + 3));
  EXPECT_EQ(ReadFile(dir_ / "areas/pub/readme.txt"), ReadFile(dir_ / "a/in/readme.txt"));
  const std::string textmail = ReadFile(dir_ / ("a/in/" + got[3]));
  EXPECT_NE(std::string::npos,
            textmail.find("Requested \"*.txt\":\r\n  - members.txt (password required)\r\n"
                          "  - news.txt (14 Bytes)\r\n"
                          "  - readme.txt (not newer than your copy)\r\n"))
      << textmail;
  EXPECT_NE(std::string::npos,
            textmail.find("Requested \"readme.txt\":\r\n  - readme.txt (3000 Bytes)\r\n"
                          "\r\nRequested \"readme.txt\":\r\n  - already sent above\r\n"))
      << textmail;
  EXPECT_EQ(std::string::npos, textmail.find("whatever"));
  // The mailer was told about each file once.
  const std::vector<std::string> log = LogLines(ReadFile(dir_ / "b/srif.log"));
  EXPECT_EQ(1, std::count(log.begin(), log.end(), "Responded: readme.txt (3000 Bytes)"));
  EXPECT_EQ("tulix-srif v3.05 ended.", log.back());
}

// With a History, binkd's sessions share one daily quota, and the write-ahead
// log is checkpointed by the responder's child while the sessions go on.
TEST_F(BinkdTest, AQuotaHoldsAcrossSessionsAndTheLogIsCheckpointedBeside) {
  const std::string history = dir_ / "b/history.db";
  Reports("History " + history + "\nLimit * Day Files 3\n");
  const auto walPages = [&history] {
    struct stat status {};
    return stat((history + "-wal").c_str(), &status) == 0 ? status.st_size / 4096 : 0;
  };
  int sessions = 0, received = 0;
  bool emptied = false;
  // Sessions until the log has been emptied once: answers that name
  // nothing any more, once the quota is spent, still add to it.
  for (off_t before = 0; sessions < 40 && !emptied; ++sessions) {
    ASSERT_EQ(0, Poll("NODELIST.352\nreadme.txt\n"));
    EXPECT_EQ("done (to 2:5020/1@fidonet, OK,", SessionEnd()) << ReadFile(dir_ / "a/binkd.log");
    received += static_cast<int>(DirectoryNames(dir_ / "a/in").size());
    const off_t pages = walPages();
    emptied = pages < before;
    before = pages;
  }
  EXPECT_TRUE(emptied) << sessions << " sessions";
  EXPECT_EQ(3, received);  // two in the first session, one in the second
  std::optional<History> answers = OpenHistory(history, HistoryAccess::kRead);
  ASSERT_TRUE(answers && answers->db);
  EXPECT_EQ(std::to_string(sessions), HistoryScalar(*answers, "SELECT count(*) FROM answers"));
  EXPECT_EQ("3", HistoryScalar(*answers, "SELECT sum(files) FROM answers"));
  EXPECT_EQ("tulix-srif v3.05 ended.", LogLines(ReadFile(dir_ / "b/srif.log")).back());
}

}  // namespace
