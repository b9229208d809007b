// SPDX-License-Identifier: MIT
// tulix-srif with a request history: quotas that hold across sessions and
// parallel responders, and an answer that still goes out when the history
// cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/history.h"
#include "history/testing.h"
#include "srif/test_index.h"
#include "tests/testing.h"

namespace {

// Runs the built responder against a SQLite request history and checks what is granted, logged and
// recorded. A HistoryNode holds one area, index, history and log, which its sessions share, so
// their answers add up against the same quota. Config must come before Run, which passes the file
// it writes, and Named reads the response list of a session that has ended. Each test, or each
// case in a loop, builds a node of its own and so starts without a history.
constexpr int kFiles = 12;

// One area of kFiles small files, one index over it, and a caller that can
// run several sessions at once (one SRIF, request and response list each).
class HistoryNode {
 public:
  HistoryNode() {
    std::vector<TestEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "file" + std::to_string(10 + i) + ".zip";
      WriteFile(dir_ / ("area/" + name), std::string(100, 'x'));
      entries.push_back({name, "%0%/", {}});
    }
    WriteTestIndex(dir_ / "index/all", entries, {dir_ / "area"});
    mkdir((dir_ / "mail").c_str(), 0700);
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  void Config(const std::string& settings) {
    WriteFile(dir_ / "srif.cfg", "Address 2:5020/1@fidonet\nIndex " + dir_ / "index/all" +
                                     "\nMailDir " + dir_ / "mail" + "\nHistory " +
                                     dir_ / "history.db" + "\nLogFile " + dir_ / "srif.log" + "\n" +
                                     settings);
  }
  // Session `n` of the caller, asking for `request`; `status` as the mailer
  // reports it; `akas` the SRIF's AKA lines.
  ProgramResult Run(int n, const std::string& request = "*\n", const std::string& status = "",
                    const std::string& akas = "AKA 2:5020/2@fidonet\nAKA 1:1/2\n") {
    const std::string base = dir_ / ("in/" + std::to_string(n));
    WriteFile(base + ".req", request);
    WriteFile(base + ".srif", "Sysop Jane Roe\n" + akas + "RequestList " + base +
                                  ".req\nResponseList " + base + ".rsp\n" + status);
    return RunProgram(kSrifProgram, {"-c", dir_ / "srif.cfg", "-s", base + ".srif"}, dir_.path());
  }
  int Named(int n) const {
    const std::string list = ReadFile(dir_ / ("in/" + std::to_string(n) + ".rsp"));
    return static_cast<int>(std::count(list.begin(), list.end(), '+'));
  }
  std::vector<std::string> Log() const { return LogLines(ReadFile(dir_ / "srif.log")); }
  bool Logged(const std::string& line) const {
    const std::vector<std::string> log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }

 private:
  TempDir dir_;
};

TEST(HistoryProgram, EightParallelSessionsOfOneCallerNeverExceedTheQuota) {
  HistoryNode node;
  // A single session may take 3 files and the day allows 7, so the eight sessions, each asking for
  // everything, could take 24 without the shared quota.
  node.Config("Limit * Files 3 Day Files 7\n");
  constexpr int kSessions = 8;
  // Sized before the threads start, so each of them writes its own element and no lock is needed.
  std::vector<ProgramResult> results(kSessions);
  std::barrier start(kSessions);
  std::vector<std::thread> sessions;
  for (int n = 0; n < kSessions; ++n) {
    // `n` is copied because the loop goes on changing it. The rest is captured by reference and
    // must outlive the threads, which the joins ensure.
    sessions.emplace_back([&, n] {
      // Holds every thread until all eight have arrived, so that the programs start close together
      // and compete for the history.
      start.arrive_and_wait();
      results[n] = node.Run(n);
    });
  }
  for (std::thread& session : sessions) session.join();
  int named = 0;
  for (int n = 0; n < kSessions; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(0, results[n].status) << results[n].out;
    named += node.Named(n);
  }
  EXPECT_EQ(7, named);  // 3 + 3 + 1, whichever sessions got them
  EXPECT_TRUE(node.Logged("daily quota exceeded"));
}

TEST(HistoryProgram, TheQuotaHoldsAcrossAKAsAndTheReportSaysWhy) {
  HistoryNode node;
  // Two files in the first session leave one of the day's three, so the second gets file12.zip and
  // is refused file13.zip. The week's four are not reached, which is why the daily quota is the
  // reason given.
  node.Config("SetMode TextMail\nLimit * Files 10 Day Files 3 Week Files 4\n");
  ASSERT_EQ(0, node.Run(0, "file10.zip\nfile11.zip\n").status);
  // The next session names another of the caller's AKAs first.
  ASSERT_EQ(0, node.Run(1, "file12.zip\nfile13.zip\nfile14.zip\n").status);
  EXPECT_EQ(1, node.Named(1));
  std::string report;
  // Run does not clear the mail directory, so the reports of both sessions may lie here; the one
  // that mentions file12 belongs to the second.
  for (const auto& entry : std::filesystem::directory_iterator(node / "mail")) {
    const std::string text = ReadFile(entry.path());
    if (text.find("FILE12") != std::string::npos || text.find("file12") != std::string::npos) {
      report = text;
    }
  }
  EXPECT_NE(std::string::npos, report.find("  - file13.zip (over the daily quota)\r\n")) << report;
  EXPECT_NE(std::string::npos, report.find("  - 1 file")) << report;
}

// An unprotected caller's AKAs are claims: a point AKA listed first earns no
// more, and a fresh AKA from the same address no fresh quota.
TEST(HistoryProgram, AnUnprotectedCallersAkasOnlyNarrowAndItsAddressCounts) {
  HistoryNode node;
  node.Config("Limit 2:5020/1.* Files 5\nLimit * Files 2 Day Files 3\n");
  const std::string from = "RemoteStatus UNPROTECTED\nCallerID 192.0.2.7\n";
  ASSERT_EQ(0, node.Run(0, "*\n", from, "AKA 2:5020/1.5\nAKA 2:5020/7\n").status);
  EXPECT_EQ(2, node.Named(0));
  EXPECT_TRUE(node.Logged("Limits used: 2 files / -1 bytes (unlimited: -1)"));
  ASSERT_EQ(0, node.Run(1, "*\n", from, "AKA 2:5020/7.1\n").status);
  EXPECT_EQ(1, node.Named(1));  // the day's quota of this address: 3
  ASSERT_EQ(0, node.Run(2, "*\n", "RemoteStatus UNPROTECTED\nCallerID 2001:db8:5:6::1\n",
                        "AKA 2:5020/7.2\n")
                   .status);
  EXPECT_EQ(2, node.Named(2));  // another address, another AKA
  // A protected session keeps the rule of its first AKA, and its quota
  // counts no unprotected answer to its AKAs.
  ASSERT_EQ(0, node.Run(3, "*\n", "RemoteStatus PROTECTED\nCallerID 192.0.2.7\n",
                        "AKA 2:5020/1.5\nAKA 2:5020/8\n")
                   .status);
  EXPECT_EQ(5, node.Named(3));
  ASSERT_EQ(0, node.Run(4, "*\n", "RemoteStatus PROTECTED\n", "AKA 2:5020/7\n").status);
  EXPECT_EQ(2, node.Named(4));
}

// A file the quota refused under one line is refused under every later line
// that asks for it, and a repeated line says what it repeats.
TEST(HistoryProgram, AFileTheQuotaRefusedIsNeverReportedAsSentAbove) {
  HistoryNode node;
  node.Config("SetMode TextMail\nLimit * Files 3 Day Files 1\n");
  ASSERT_EQ(0, node.Run(0, "file10.zip\n").status);
  ASSERT_EQ(0, node.Run(1, "file11.zip\nfile1?.zip\nfile11.zip\nfile11.zip\n").status);
  EXPECT_EQ(0, node.Named(1));
  std::string report;
  for (const auto& entry : std::filesystem::directory_iterator(node / "mail")) {
    const std::string text = ReadFile(entry.path());
    if (text.find("file11") != std::string::npos) report = text;
  }
  EXPECT_EQ(std::string::npos, report.find("already sent above")) << report;
  EXPECT_NE(
      std::string::npos,
      report.find("Requested \"file11.zip\":\r\n  - file11.zip (over the daily quota)\r\n"
                  "\r\nRequested \"file1?.zip\":\r\n  - file10.zip (over the daily quota)\r\n"))
      << report;
  EXPECT_NE(std::string::npos,
            report.find("  - file11.zip (over the daily quota)\r\n"
                        "\r\nRequested \"file11.zip\":\r\n  - same request as line 1 above\r\n"
                        "\r\nRequested \"file11.zip\":\r\n  - same request as line 1 above\r\n"))
      << report;
}

// A broken history ends the run with status 1 in both cases, but its effect on the answer depends
// on the limits: without a quota the five files still go out, with one nothing does, since past
// use cannot be counted.
TEST(HistoryProgram, AnUnusableHistoryIsLoggedAndTheAnswerGoesOutWithoutQuota) {
  struct Case {
    const char* name;
    const char* limit;
    int named;
  };
  const Case kCases[] = {
      {"corrupt, no quota", "Limit * Files 5\n", 5},
      {"corrupt, a quota", "Limit * Files 5 Week Files 50\n", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HistoryNode node;
    node.Config(c.limit);
    // Written before the run, so the program meets an existing file that is not a database instead
    // of creating a new one.
    WriteFile(node / "history.db", std::string(4096, 'c'));
    EXPECT_EQ(1, node.Run(0).status);
    EXPECT_EQ(c.named, node.Named(0));
    EXPECT_TRUE(node.Logged("Couldn't open history (" + node / "history.db" +
                            ")! (file is not a database)"));
    EXPECT_EQ(std::string(4096, 'c'), ReadFile(node / "history.db"));  // left as it was
  }
}

// The SQLite library is loaded only for a history: without one a library
// that cannot be loaded changes nothing; with one the history cannot be used.
TEST(HistoryProgram, AnUnloadableSqliteLibraryMakesOnlyTheHistoryUnusable) {
  struct Case {
    const char* name;
    bool history;
    const char* limit;
    int status;
    int named;
  };
  const Case kCases[] = {
      {"no history", false, "Limit * Files 5\n", 0, 5},
      {"a history, no quota", true, "Limit * Files 5\n", 1, 5},
      {"a history, a quota", true, "Limit * Files 5 Week Files 50\n", 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HistoryNode node;
    if (c.history) {
      node.Config(c.limit);
    } else {
      WriteFile(node / "srif.cfg", "Address 2:5020/1@fidonet\nIndex " + node / "index/all" +
                                       "\nMailDir " + node / "mail" + "\nLogFile " +
                                       node / "srif.log" + "\n" + c.limit);
    }
    mkdir((node / "lib").c_str(), 0700);
    WriteFile(node / "lib/libsqlite3.so.0", "not a library\n");  // the loader's first choice
    const char* saved = std::getenv("LD_LIBRARY_PATH");
    const std::string kept = saved ? saved : "";
    setenv("LD_LIBRARY_PATH", (node / "lib").c_str(), 1);
    const ProgramResult result = node.Run(0);
    if (saved) {
      setenv("LD_LIBRARY_PATH", kept.c_str(), 1);
    } else {
      unsetenv("LD_LIBRARY_PATH");
    }
    EXPECT_EQ(c.status, result.status) << result.out;
    EXPECT_EQ(c.named, node.Named(0));
    const std::string unusable = "Couldn't open history (" + node / "history.db" +
                                 ")! (libsqlite3.so.0 cannot be loaded: " + node / "lib" +
                                 "/libsqlite3.so.0: ";
    const std::vector<std::string> log = node.Log();
    EXPECT_EQ(c.history, std::any_of(log.begin(), log.end(), [&](const std::string& line) {
                return line.rfind(unusable, 0) == 0;
              }));
    EXPECT_FALSE(FileExists(node / "history.db"));
  }
}

// The search counts the quotas when it first could send a file, but the
// history's failure is logged by the history step, after the search's lines.
TEST(HistoryProgram, AnUnusableHistoryIsLoggedAfterWhatTheSearchLogged) {
  HistoryNode node;
  node.Config("Limit * Files 5 Week Files 50\n");
  WriteFile(node / "history.db", std::string(4096, 'c'));
  EXPECT_EQ(1, node.Run(0).status);
  const std::vector<std::string> log = node.Log();
  const auto over =
      std::find(log.begin(), log.end(), "Over the file limit: file15.zip (line 1: *)");
  const auto failed =
      std::find(log.begin(), log.end(),
                "Couldn't open history (" + node / "history.db" + ")! (file is not a database)");
  ASSERT_NE(log.end(), over);
  ASSERT_NE(log.end(), failed);
  EXPECT_LT(over, failed);
  EXPECT_EQ(1, std::count(log.begin(), log.end(), *failed));
  EXPECT_EQ("weekly quota exceeded", *(failed + 1));
}

TEST(HistoryProgram, ALockedHistoryIsWaitedForThenLogged) {
  HistoryNode node;
  node.Config("Limit * Files 2 Day Bytes 1MB\n");
  ASSERT_EQ(0, node.Run(0, "file10.zip\n").status);
  std::optional<History> holder = OpenHistory(node / "history.db", HistoryAccess::kWrite);
  ASSERT_TRUE(holder && HistoryExecute(*holder, "BEGIN IMMEDIATE"));
  const ProgramResult locked = node.Run(1);  // waits out the busy timeout
  holder.reset();
  EXPECT_EQ(1, locked.status);
  EXPECT_EQ(0, node.Named(1));  // a quota that cannot be checked is not granted
  EXPECT_TRUE(
      node.Logged("Couldn't write history (" + node / "history.db" + ")! (database is locked)"));
  EXPECT_TRUE(node.Logged("tulix-srif v3.05 ended with error!"));
  EXPECT_EQ(0, node.Run(2).status);  // unlocked again: answered and counted
  EXPECT_EQ(2, node.Named(2));
}

TEST(HistoryProgram, StatsShowWhatWasAnswered) {
  HistoryNode node;
  node.Config("Limit * Files 5\n");
  ASSERT_EQ(0, node.Run(0, "file10.zip\nfile11.zip\n").status);
  ASSERT_EQ(0, node.Run(1, "file10.zip\n").status);
  // The day is formed in local time, as the statistics are expected to show it. The ten characters
  // and their terminator fit the buffer.
  const std::string today = [] {
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return std::string(day);
  }();
  // Taken after the real sessions and before both statistics runs, so one comparison at the end
  // covers the two.
  const std::size_t logged = node.Log().size();
  const std::vector<std::string> base = {"-c", node / "srif.cfg"};
  std::vector<std::string> args = base;
  args.insert(args.end(), {"--stats-csv", "7"});
  const ProgramResult csv = RunProgram(kSrifProgram, args);
  EXPECT_EQ(0, csv.status) << csv.err;
  // file10.zip went out in both sessions and file11.zip in one, which makes 2 requests, 3 files
  // and 300 bytes for the day. The caller appears under its first AKA, with the point number .0
  // filled in.
  EXPECT_EQ(
      "section,key,requests,files,bytes\n"
      "day," +
          today +
          ",2,3,300\n"
          "file," +
          RealPath(node / "area/file10.zip") +
          ",2,2,200\n"
          "file," +
          RealPath(node / "area/file11.zip") +
          ",1,1,100\n"
          "caller,2:5020/2.0@fidonet,2,3,300\n",
      csv.out);
  args = base;
  args.push_back("--stats");
  const ProgramResult text = RunProgram(kSrifProgram, args);
  EXPECT_EQ(0, text.status) << text.err;
  // Position 0 means that the output begins with this text; what follows the first day's line is
  // left open.
  EXPECT_EQ(0u, text.out.find("Requests per day, last 30 days:\nRequests  Files  Bytes  Day\n"
                              "       2      3    300  " +
                              today + "\n"))
      << text.out;
  EXPECT_EQ(logged, node.Log().size());  // statistics write no log line
}

TEST(HistoryProgram, TryAndCheckReadTheHistoryAndNeverWriteIt) {
  HistoryNode node;
  node.Config("Limit * Files 5 Day Files 2\n");
  const std::vector<std::string> config = {"-c", node / "srif.cfg"};
  std::vector<std::string> check = config;
  check.push_back("-t");
  RunProgram(kSrifProgram, check);
  EXPECT_FALSE(FileExists(node / "history.db"));  // -t creates nothing
  // --try answers as a protected session, which counts protected answers.
  ASSERT_EQ(0, node.Run(0, "file10.zip\n", "RemoteStatus PROTECTED\n").status);
  std::vector<std::string> tried = config;
  tried.insert(tried.end(), {"--try", "2:5020/2", "file11.zip", "file12.zip"});
  const ProgramResult result = RunProgram(kSrifProgram, tried);
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_NE(std::string::npos, result.out.find("+" + node / "area/file11.zip\n")) << result.out;
  EXPECT_NE(std::string::npos, result.out.find("  - file12.zip (over the daily quota)\r\n"))
      << result.out;
  {
    const std::optional<History> db = OpenHistory(node / "history.db", HistoryAccess::kRead);
    ASSERT_TRUE(db);
    EXPECT_EQ("1", HistoryScalar(*db, "SELECT count(*) FROM answers"));  // only the real answer
  }
  EXPECT_EQ(0, node.Run(1, "file11.zip\nfile12.zip\n", "RemoteStatus PROTECTED\n").status);
  EXPECT_EQ(1, node.Named(1));  // the try spent nothing of the quota
}

}  // namespace
