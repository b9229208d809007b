// SPDX-License-Identifier: MIT
// Instances of the programs running at the same time over the same files.
// Loops and times are bounded; every process started is ended by its id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hardening/child.h"
#include "tests/testing.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr int kMaxTries = 20;  // starts of a pair until they overlap
// Seconds after which one program run counts as hung: far beyond what a run
// takes even under the sanitizers on a small, loaded machine.
constexpr double kRunTimeout = 60.0;

Lines IndexFiles(const std::string& base) {
  return {ReadFile(base + ".data"), ReadFile(base + ".lookup"), ReadFile(base + ".alias"),
          ReadFile(base + ".offset")};
}

std::size_t EntriesIn(const std::string& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Pair {
  int first;
  int second;
  Lines firstLines;
  Lines secondLines;
};

// Starts both programs back to back and waits for both.
Pair RunPair(const std::string& program, const std::vector<std::string>& first,
             const std::vector<std::string>& second, const std::string& dir) {
  Child a(program, first, {dir});
  Child b(program, second, {dir});
  const int statusA = a.Wait(kRunTimeout);
  const int statusB = b.Wait(kRunTimeout);
  return {statusA, statusB, LogLines(a.output()), LogLines(b.output())};
}

// Two indexers without log files write the same index; both scripts are
// long, so that the writer holds the four locks for a while. When their
// writing overlaps, one fails on the locks, and the index is exactly the
// winner's: the loser emptied, wrote and left nothing. Run one after the
// other, both succeed and the index is the later one's.
TEST(Racing, TwoIndexersOnOneIndex) {
  TempDir dir;
  WriteFile(dir / "files/target.zip", "t");
  fs::create_directories(dir / "shared");
  const auto script = [&](char prefix, const std::string& base) {
    std::string text = "SetMode BinarySearch\n";
    for (int i = 0; i < 20000; ++i) {
      text += "Magic " + std::string(1, prefix) + std::to_string(100000 + i) +
              " File files/target.zip\n";
    }
    return text + "Index " + base + "\n";
  };
  WriteFile(dir / "a.cfg", script('A', "shared/idx"));
  WriteFile(dir / "b.cfg", script('B', "shared/idx"));
  WriteFile(dir / "ref-a.cfg", script('A', "ref-a"));
  WriteFile(dir / "ref-b.cfg", script('B', "ref-b"));
  ASSERT_EQ(0, RunToEnd(kIndexProgram, {"-c", "ref-a.cfg"}, {dir.path()}).status);
  ASSERT_EQ(0, RunToEnd(kIndexProgram, {"-c", "ref-b.cfg"}, {dir.path()}).status);
  const Lines refA = IndexFiles(dir / "ref-a");
  const Lines refB = IndexFiles(dir / "ref-b");

  // Refused the lock, or granted it on a file the winner had replaced already.
  const std::set<Lines> lost = {
      {"Can't lock index files (shared/idx)! (Resource temporarily unavailable)",
       "tulix-index v3.05 ended with error!"},
      {"Can't lock index files (shared/idx)!", "tulix-index v3.05 ended with error!"}};
  bool overlapped = false;
  int tries = 0;
  for (; tries < kMaxTries && !overlapped; ++tries) {
    SCOPED_TRACE(tries);
    const Pair run = RunPair(kIndexProgram, {"-c", "a.cfg"}, {"-c", "b.cfg"}, dir.path());
    const Lines index = IndexFiles(dir / "shared/idx");
    EXPECT_EQ(5u, EntriesIn(dir / "shared")) << "a temporary file was left";
    if (run.first == 0 && run.second == 0) {
      EXPECT_TRUE(index == refA || index == refB);
      continue;
    }
    overlapped = true;
    if (run.first == 0) {
      EXPECT_EQ(1, run.second);
      EXPECT_EQ(1u, lost.count(run.secondLines)) << ::testing::PrintToString(run.secondLines);
      EXPECT_TRUE(index == refA);
    } else {
      EXPECT_EQ(1, run.first);
      EXPECT_EQ(0, run.second);
      EXPECT_EQ(1u, lost.count(run.firstLines)) << ::testing::PrintToString(run.firstLines);
      EXPECT_TRUE(index == refB);
    }
  }
  EXPECT_TRUE(overlapped) << "no two runs overlapped in " << kMaxTries << " tries";
  RecordProperty("tries", tries);
}

// Two list generators write the same list; the list stays locked while a
// large area is listed. The loser is refused the lock and leaves the
// winner's list exactly as the winner alone writes it.
TEST(Racing, TwoListGeneratorsOnOneList) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i) WriteFile(dir / "area/f" + std::to_string(10000 + i), "x");
  const auto script = [](const std::string& text, const std::string& list) {
    return "Define Filelist NameFormat Long NameWidth 20 SizePos 22 SizeWidth 6 SizeFormat Unit "
           "DescPos 30 DescWidth 40\n"
           "FileList " +
           list + "\nAddText \"" + text + "\"\nFileArea Area Path area\n";
  };
  WriteFile(dir / "a.cfg", script("list of run A", "./all.txt"));
  WriteFile(dir / "b.cfg", script("list of run B", "./all.txt"));
  WriteFile(dir / "ref-a.cfg", script("list of run A", "./ref-a.txt"));
  WriteFile(dir / "ref-b.cfg", script("list of run B", "./ref-b.txt"));
  ASSERT_EQ(0, RunToEnd(kListProgram, {"-c", "ref-a.cfg"}, {dir.path()}).status);
  ASSERT_EQ(0, RunToEnd(kListProgram, {"-c", "ref-b.cfg"}, {dir.path()}).status);
  const std::string refA = ReadFile(dir / "ref-a.txt");
  const std::string refB = ReadFile(dir / "ref-b.txt");

  const Lines lost = {"Couldn't lock file (./all.txt)! (Resource temporarily unavailable)",
                      "Couldn't lock filelist!", "Another instance of tulix-list might be running.",
                      "Processed 0 files / 0 Bytes for all.txt.",
                      "tulix-list v3.05 ended with error!"};
  bool overlapped = false;
  int tries = 0;
  for (; tries < kMaxTries && !overlapped; ++tries) {
    SCOPED_TRACE(tries);
    const Pair run = RunPair(kListProgram, {"-c", "a.cfg"}, {"-c", "b.cfg"}, dir.path());
    const std::string list = ReadFile(dir / "all.txt");
    if (run.first == 0 && run.second == 0) {
      EXPECT_TRUE(list == refA || list == refB);
      continue;
    }
    overlapped = true;
    if (run.first == 0) {
      EXPECT_EQ(1, run.second);
      EXPECT_EQ(lost, run.secondLines);
      EXPECT_TRUE(list == refA);
    } else {
      EXPECT_EQ(1, run.first);
      EXPECT_EQ(0, run.second);
      EXPECT_EQ(lost, run.firstLines);
      EXPECT_TRUE(list == refB);
    }
  }
  EXPECT_TRUE(overlapped) << "no two runs overlapped in " << kMaxTries << " tries";
  RecordProperty("tries", tries);
}

// The MSGID serial of a packet: its own, also beside another in the same second.
std::string MsgidSerial(const std::string& packet) {
  const std::size_t at = packet.find("\x01MSGID: ");
  if (at == std::string::npos) return "";
  const std::size_t end = packet.find("\r\n", at);
  const std::size_t blank = packet.rfind(' ', end);
  return packet.substr(blank + 1, end - blank - 1);
}

// Two responders that start in the same second each get their own packet and
// textmail, both complete, each named in its own response list only, and
// their netmails two MSGID serials.
TEST(Racing, TwoRespondersInOneSecondShareTheMailDirectory) {
  TempDir dir;
  WriteFile(dir / "areas/docs/readme.txt", std::string(100, 'r'));
  WriteFile(dir / "index.cfg", "FileArea areas/docs\nIndex all\n");
  ASSERT_EQ(0, RunToEnd(kIndexProgram, {"-c", "index.cfg"}, {dir.path()}).status);
  WriteFile(dir / "srif.cfg",
            "Address 2:5020/1\nIndex all\nMailDir mail\nSetMode NetMail TextMail\n");
  WriteFile(dir / "x.req", "readme.txt\n");
  for (const char* run : {"a", "b"}) {
    WriteFile(dir / run + std::string(".srif"),
              "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\n"
              "ResponseList " +
                  std::string(run) + ".rsp\n");
  }
  const std::string report =
      "Requested \"readme.txt\":\r\n  - readme.txt (100 Bytes)\r\n"
      "\r\nTotals:\r\n  - 1 file\r\n  - 100 Bytes\r\n";

  bool sameSecond = false;
  int tries = 0;
  for (; tries < kMaxTries && !sameSecond; ++tries) {
    SCOPED_TRACE(tries);
    fs::remove_all(dir / "mail");
    fs::create_directory(dir / "mail");
    const Pair run = RunPair(kSrifProgram, {"-c", "srif.cfg", "-s", "a.srif"},
                             {"-c", "srif.cfg", "-s", "b.srif"}, dir.path());
    ASSERT_EQ(0, run.first);
    ASSERT_EQ(0, run.second);
    std::set<std::string> named;
    std::vector<std::string> serials, times;
    for (const char* list : {"a.rsp", "b.rsp"}) {
      const Lines lines = SplitLines(ReadFile(dir / list));
      ASSERT_EQ(3u, lines.size());
      EXPECT_EQ("+" + dir / "areas/docs/readme.txt", lines[0]);
      ASSERT_TRUE(lines[1].starts_with("=mail/") && lines[1].ends_with(".pkt"));
      ASSERT_TRUE(lines[2].starts_with("=mail/resp") && lines[2].ends_with(".txt"));
      const std::string packet = ReadFile(dir / lines[1].substr(1));
      EXPECT_EQ(report, ReadFile(dir / lines[2].substr(1)));
      EXPECT_TRUE(packet.ends_with(report + std::string(3, '\0')));
      serials.push_back(MsgidSerial(packet));
      times.push_back(packet.substr(4, 12));  // the start, year to second
      named.insert(lines[1]);
      named.insert(lines[2]);
    }
    EXPECT_EQ(4u, named.size()) << "two runs were handed one report";
    EXPECT_EQ(4u, ReportNames(dir / "mail").size());
    EXPECT_NE(serials[0], serials[1]);
    sameSecond = times[0] == times[1];
  }
  EXPECT_TRUE(sameSecond) << "no two runs started in one second in " << kMaxTries << " tries";
  RecordProperty("tries", tries);
}

// Responders answer one after another while indexers rewrite the index
// they read. The area's names also exist as files in the directories above
// it, which no index names: a responder that read a line of the data file
// cut short (its path ending at one of those directories) would offer one.
// Each responder ends in time, and offers exactly the files the index names.
TEST(Racing, RespondersWhileTheIndexIsRewritten) {
  TempDir dir;
  std::set<std::string> named;
  for (int d = 0; d < 100; ++d) {
    for (int n = 0; n < 50; ++n) {
      const std::string path = "P/R/d" + std::to_string(10 + d) + "/n" + std::to_string(10 + n);
      WriteFile(dir / path, "");
      named.insert("+" + dir / path);  // the indexer names areas by absolute paths
    }
  }
  for (int n = 0; n < 50; ++n) {
    WriteFile(dir / "n" + std::to_string(10 + n), "");
    WriteFile(dir / "P/n" + std::to_string(10 + n), "");
  }
  fs::create_directory(dir / "idx");
  WriteFile(dir / "index.cfg", "SetMode BinarySearch\nFileArea P/R Depth 1\nIndex idx/all\n");
  ASSERT_EQ(0, RunToEnd(kIndexProgram, {"-c", "index.cfg"}, {dir.path()}).status);
  WriteFile(dir / "srif.cfg",
            "Address 2:5020/1\nIndex idx/all\nMailDir .\nSetMode BinarySearch\n"
            "Limit * Files 100000\n");
  std::string requests;  // a scan each, so that one run reads the data file for a while
  for (int n = 0; n < 50; ++n) requests += "n" + std::to_string(10 + n) + "*\n";
  WriteFile(dir / "x.req", requests);
  WriteFile(dir / "x.srif",
            "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\nResponseList x.rsp\n");

  // Until the index was replaced under enough responders. Every indexer run
  // ends under one responder, so this takes kRewrites indexer runs however
  // slow the machine is; the deadline only stops a run that no longer moves.
  constexpr int kRewrites = 20;
  const auto deadline = Clock::now() + std::chrono::seconds(240);
  std::unique_ptr<Child> indexer;
  int indexerRuns = 0;
  int rewrittenDuring = 0;
  for (int answered = 0; answered < 2000 && rewrittenDuring < kRewrites && Clock::now() < deadline;
       ++answered) {
    if (!indexer || indexer->Ended()) {
      if (indexer) {
        ASSERT_EQ(0, indexer->Wait(kRunTimeout)) << indexer->output();
      }
      indexer = std::make_unique<Child>(kIndexProgram, std::vector<std::string>{"-c", "index.cfg"},
                                        ChildOptions{dir.path()});
      ++indexerRuns;
    }
    Child responder(kSrifProgram, {"-c", "srif.cfg", "-s", "x.srif"}, {dir.path()});
    const int status = responder.Wait(kRunTimeout);
    ASSERT_FALSE(responder.timedOut()) << "a responder hung";
    // An indexer is running whenever a responder starts; count the runs in
    // which it replaced the index before the responder had ended.
    if (indexer->Ended()) ++rewrittenDuring;
    ASSERT_EQ(0, status) << responder.output();
    const Lines lines = SplitLines(ReadFile(dir / "x.rsp"));
    for (const std::string& line : lines) ASSERT_EQ(1u, named.count(line)) << line;
    ASSERT_EQ(named.size(), lines.size()) << "a responder read an incomplete index";
  }
  if (indexer) {
    EXPECT_EQ(0, indexer->Wait(kRunTimeout));
  }
  RecordProperty("indexer_runs", indexerRuns);
  RecordProperty("rewritten_during_a_responder", rewrittenDuring);
  EXPECT_EQ(kRewrites, rewrittenDuring) << "the index was seldom rewritten while a responder ran";
}

// Two index configurations swap a public and a protected area between them,
// and two indexers take turns rebuilding one index from them, while
// responders answer without a password. Every answer is the answer of one
// whole generation, the one or the other: a responder that paired files of
// the two (the data file of one build with the alias or lookup file of the
// other) would offer a file of the protected area without its password, or
// a mix of both answers. An index caught between generations twice in a row
// is damaged: nothing from it is named and the run ends with status 1.
TEST(Racing, RespondersNeverMixTwoGenerations) {
  TempDir dir;
  for (const char* area : {"A", "B"}) {
    for (int n = 10; n < 60; ++n) {
      WriteFile(dir / area + ("/" + std::string(1, static_cast<char>(std::tolower(*area))) +
                              std::to_string(n)),
                area);
    }
    WriteFile(dir / area + "/both.zip", area);
  }
  fs::create_directory(dir / "idx");
  const auto script = [](const char* open, const char* closed, const std::string& base) {
    return "SetMode PathAliases BinarySearch\nFileArea " + std::string(open) + "\nFileArea " +
           closed + " PW secret\nIndex " + base + "\n";
  };
  WriteFile(dir / "x.cfg", script("A", "B", "idx/all"));
  WriteFile(dir / "y.cfg", script("B", "A", "idx/all"));
  WriteFile(dir / "x.req", "a*\nb*\nboth.zip\na33\nb44\n");
  const auto answer = [&](const std::string& name) {
    WriteFile(dir / name + ".srif",
              "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\n"
              "ResponseList " +
                  name + ".rsp\n");
    const Outcome outcome =
        RunToEnd(kSrifProgram, {"-c", "srif.cfg", "-s", name + ".srif"}, {dir.path()});
    return std::make_pair(outcome, ReadFile(dir / name + ".rsp"));
  };
  WriteFile(dir / "srif.cfg",
            "Address 2:5020/1\nIndex idx/all\nMailDir .\nSetMode BinarySearch\n"
            "Limit * Files 1000\n");
  std::set<std::string> whole;  // the answers of the two generations
  for (const char* cfg : {"x.cfg", "y.cfg"}) {
    ASSERT_EQ(0, RunToEnd(kIndexProgram, {"-c", cfg}, {dir.path()}).status);
    const auto [outcome, list] = answer("ref");
    ASSERT_EQ(0, outcome.status);
    ASSERT_NE(std::string::npos, list.find("/both.zip\n"));
    whole.insert(list);
  }
  ASSERT_EQ(2u, whole.size());
  const Lines damaged = {"Index files do not match their generation file (idx/all)!"};

  constexpr int kResponders = 16;  // answering side by side
  const auto deadline = Clock::now() + std::chrono::seconds(6);
  std::unique_ptr<Child> indexer;
  bool useX = true;
  int answers = 0;
  int damagedAnswers = 0;
  int mixed = 0;
  while (Clock::now() < deadline) {
    if (!indexer || indexer->Ended()) {
      if (indexer) {
        ASSERT_EQ(0, indexer->Wait(kRunTimeout)) << indexer->output();
      }
      indexer = std::make_unique<Child>(kIndexProgram,
                                        std::vector<std::string>{"-c", useX ? "x.cfg" : "y.cfg"},
                                        ChildOptions{dir.path()});
      useX = !useX;
    }
    std::vector<std::unique_ptr<Child>> responders;
    for (int r = 0; r < kResponders; ++r) {
      const std::string name = "r" + std::to_string(r);
      WriteFile(dir / name + ".srif",
                "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\n"
                "ResponseList " +
                    name + ".rsp\n");
      responders.push_back(std::make_unique<Child>(
          kSrifProgram, std::vector<std::string>{"-c", "srif.cfg", "-s", name + ".srif"},
          ChildOptions{dir.path()}));
    }
    for (int r = 0; r < kResponders; ++r) {
      const int status = responders[r]->Wait(kRunTimeout);
      ASSERT_FALSE(responders[r]->timedOut()) << "a responder hung";
      const std::string list = ReadFile(dir / "r" + std::to_string(r) + ".rsp");
      ++answers;
      if (status == 0 && whole.count(list) == 1) continue;
      const Lines output = LogLines(responders[r]->output());
      if (status == 1 && list.empty() &&
          std::search(output.begin(), output.end(), damaged.begin(), damaged.end()) !=
              output.end()) {
        ++damagedAnswers;
        continue;
      }
      ++mixed;
      ADD_FAILURE() << "status " << status << ", an answer of no generation:\n"
                    << list << ::testing::PrintToString(output);
    }
    if (mixed > 3) break;
  }
  if (indexer) {
    EXPECT_EQ(0, indexer->Wait(kRunTimeout));
  }
  RecordProperty("answers", answers);
  RecordProperty("damaged_answers", damagedAnswers);
  EXPECT_EQ(0, mixed);
}

}  // namespace
