// SPDX-License-Identifier: MIT
// What the caller gets for its request lines, through the built tulix-srif:
// every file's outcome in the report, the response list, and the log lines
// that name the request line of each refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "srif/test_index.h"
#include "tests/testing.h"

namespace {

// Also serves as the time in the update requests, so files of exactly this age test the boundary.
constexpr long kOld = 1000000000;  // modification time of every file but "new.txt"
constexpr long kNew = 1700000000;

// One area with an index of its files: public ones, one under a password,
// names the mailer cannot carry, and an entry whose file is gone.
class AnswerNode {
 public:
  // Creates the files first and then one index over them. The sizes matter: the limit cases in the
  // table below are worked out from them.
  AnswerNode() {
    std::vector<TestEntry> entries;
    // Without a password the entry is public. The time is set after the write, since writing would
    // reset it.
    auto add = [&](const std::string& name, std::size_t size, std::optional<std::string> pw = {}) {
      WriteFile(area() + "/" + name, std::string(size, 'f'));
      SetTime(area() + "/" + name, name == "new.txt" ? kNew : kOld);
      entries.push_back({name, area() + "/", pw});
    };
    add("readme.txt", 100);
    add("faq.txt", 200);
    add("new.txt", 300);
    add("members.zip", 400, "sesame");
    add("big1.bin", 1000);
    add("big2.bin", 1000);
    add("secret notes.txt", 10);
    add("tab\tname.txt", 10);
    // An index entry with no file behind it, as when a file is deleted after indexing.
    entries.push_back({"gone.zip", area() + "/", {}});
    WriteTestIndex(dir_ / "index/all", entries);
    // Run iterates over this directory before the program starts, and the iterator throws if it
    // does not exist.
    mkdir((dir_ / "mail").c_str(), 0700);
  }
  std::string area() const { return dir_ / "area"; }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  static void SetTime(const std::string& path, long time) {
    const timeval times[2] = {{time, 0}, {time, 0}};
    utimes(path.c_str(), times);
  }

  // Writes the request list, the SRIF and the cfg anew, then runs tulix-srif on them. The extra
  // SRIF lines and the cfg lines are spliced in as they are, so each must end with a newline. The
  // index path is relative to the node's directory.
  ProgramResult Run(const std::string& requestList, const std::string& config,
                    const std::string& srifExtra = "", const std::string& index = "index/all") {
    WriteFile(dir_ / "x.req", requestList);
    WriteFile(dir_ / "req.srif", "Sysop Jane\nAKA 2:5020/2\n" + srifExtra + "RequestList " +
                                     dir_ / "x.req" + "\nResponseList " + dir_ / "x.rsp" + "\n");
    WriteFile(dir_ / "srif.cfg", "Address 2:5020/1\nIndex " + dir_ / index + "\nMailDir " +
                                     dir_ / "mail" + "\nLogFile " + dir_ / "srif.log" +
                                     "\nSetMode TextMail LogRequest AnyCase\n" + config);
    // Log and mail directory are emptied so that Log() and Report() speak of this run alone;
    // Report() returns the first file it meets, so an old textmail could be taken for the new one.
    std::filesystem::remove(dir_ / "srif.log");
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "mail")) {
      std::filesystem::remove(entry.path());
    }
    return RunProgram(kSrifProgram, {"-c", dir_ / "srif.cfg", "-s", dir_ / "req.srif"},
                      dir_.path());
  }
  // The base names of the "+" lines of the response list.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const std::string& line : LogLines(ReadFile(dir_ / "x.rsp"))) {
      // Keeps what follows the last slash: a line ending in "/area/faq.txt" gives "faq.txt".
      if (line.starts_with('+')) sent.push_back(line.substr(line.rfind('/') + 1));
    }
    return sent;
  }
  // Without a mail the text returned holds no totals, so a caller's comparison fails and shows
  // why.
  std::string Report() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "mail")) {
      return ReadFile(entry.path());
    }
    return "no textmail";
  }
  std::vector<std::string> Log() const { return LogLines(ReadFile(dir_ / "srif.log")); }

 private:
  TempDir dir_;
};

// The whole line must match, including the request line's number and name.
bool Logged(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

struct AnswerCase {
  const char* what;
  std::string list;
  std::string config;
  std::string srif;               // lines added to the SRIF
  std::vector<std::string> sent;  // base names in the response list, in order
  std::string blocks;             // the report between its first line and the totals
  std::vector<std::string> log;   // lines the log holds ("@" stands for the area)
  const char* totals;             // the totals' file count line
};

// Checks the same run from several sides: exit status, response list, report and log. A refused
// file does not make the run fail, so status 0 is expected in every case.
TEST(Answer, RequestLinesAndTheirOutcomes) {
  // Limits are worked out per file, and a refusal does not stop later, smaller ones. With 1200
  // bytes allowed, big1.bin takes 1000, big2.bin would make 2000 and is refused, and readme.txt
  // still fits at 1100. Likewise 300 baud at 10 bits a byte is 30 bytes a second, 1800 in a
  // minute: 2000 is too much, 1100 is not. For update words a file of exactly the given time is
  // not newer, so "+" refuses it and "-" sends it.
  const std::vector<AnswerCase> kCases = {
      {"passwords: ignored for a public file, required and compared for a protected one",
       "faq.txt !whatever\nmembers.zip\nmembers.zip !nope\nmembers.zip !sesame\n",
       "Limit *\n",
       "",
       {"faq.txt", "members.zip"},
       "Requested \"FAQ.TXT\":\r\n  - faq.txt (200 Bytes)\r\n"
       "\r\nRequested \"MEMBERS.ZIP\":\r\n  - members.zip (password required)\r\n"
       "\r\nRequested \"MEMBERS.ZIP\":\r\n  - members.zip (wrong password)\r\n"
       "\r\nRequested \"MEMBERS.ZIP\":\r\n  - members.zip (400 Bytes)\r\n",
       {"Password error for members.zip (line 2: MEMBERS.ZIP)",
        "Password error for members.zip (line 3: MEMBERS.ZIP)"},
       "  - 2 files"},
      {"update words: +t only newer files, -t only files not newer",
       "*.txt +" + std::to_string(kOld) + "\nfaq.txt -" + std::to_string(kOld) + "\nnew.txt -" +
           std::to_string(kOld) + "\n",
       "Limit *\n",
       "",
       {"new.txt", "faq.txt"},
       "Requested \"*.TXT\":\r\n  - faq.txt (not newer than your copy)\r\n"
       "  - new.txt (300 Bytes)\r\n  - readme.txt (not newer than your copy)\r\n"
       "  - secret notes.txt (currently not available)\r\n"
       "  - tab\\tname.txt (currently not available)\r\n"
       "\r\nRequested \"FAQ.TXT\":\r\n  - faq.txt (200 Bytes)\r\n"
       "\r\nRequested \"NEW.TXT\":\r\n  - already sent above\r\n",
       {"Not newer than asked: faq.txt (line 1: *.TXT)",
        "Not newer than asked: readme.txt (line 1: *.TXT)"},
       "  - 2 files"},
      {"one file, one answer; a refusal is no answer",
       "readme.txt\n*.txt\nREADME.TXT\nmembers.zip\nm*.zip !sesame\n",
       "Limit *\n",
       "",
       {"readme.txt", "faq.txt", "new.txt", "members.zip"},
       "Requested \"README.TXT\":\r\n  - readme.txt (100 Bytes)\r\n"
       "\r\nRequested \"*.TXT\":\r\n  - faq.txt (200 Bytes)\r\n  - new.txt (300 Bytes)\r\n"
       "  - secret notes.txt (currently not available)\r\n"
       "  - tab\\tname.txt (currently not available)\r\n  - already sent above\r\n"
       "\r\nRequested \"README.TXT\":\r\n  - already sent above\r\n"
       "\r\nRequested \"MEMBERS.ZIP\":\r\n  - members.zip (password required)\r\n"
       "\r\nRequested \"M*.ZIP\":\r\n  - members.zip (400 Bytes)\r\n",
       {"Not available: @/secret notes.txt (line 2: *.TXT) (a blank or control character in the "
        "path)",
        "Not available: @/tab\\tname.txt (line 2: *.TXT) (a blank or control character in the "
        "path)"},
       "  - 4 files"},
      {"a file gone since indexing, and nothing found",
       "gone.zip\nnone.zip\n",
       "Limit *\n",
       "",
       {},
       "Requested \"GONE.ZIP\":\r\n  - gone.zip (currently not available)\r\n"
       "\r\nRequested \"NONE.ZIP\":\r\n  - nothing found\r\n",
       {"Not available: @/gone.zip (line 1: GONE.ZIP) (No such file or directory)"},
       "  - 0 files"},
      {"limits: files and bytes",
       "big1.bin\nbig2.bin\nreadme.txt\nfaq.txt\n",
       "Limit * Files 2 Bytes 1200\n",
       "",
       {"big1.bin", "readme.txt"},
       "Requested \"BIG1.BIN\":\r\n  - big1.bin (1000 Bytes)\r\n"
       "\r\nRequested \"BIG2.BIN\":\r\n  - big2.bin (over the byte limit)\r\n"
       "\r\nRequested \"README.TXT\":\r\n  - readme.txt (100 Bytes)\r\n"
       "\r\nRequested \"FAQ.TXT\":\r\n  - faq.txt (over the file limit)\r\n",
       {"Over the byte limit: big2.bin (line 2: BIG2.BIN)",
        "Over the file limit: faq.txt (line 4: FAQ.TXT)", "file limit exceeded"},
       "  - 2 files"},
      {"the session's time: 300 baud for 1 minute carry 1800 bytes",
       "big1.bin\nbig2.bin\nreadme.txt\n",
       "Limit *\n",
       "Baud 300\nTime 1\n",
       {"big1.bin", "readme.txt"},
       "Requested \"BIG1.BIN\":\r\n  - big1.bin (1000 Bytes)\r\n"
       "\r\nRequested \"BIG2.BIN\":\r\n  - big2.bin (over the session's time)\r\n"
       "\r\nRequested \"README.TXT\":\r\n  - readme.txt (100 Bytes)\r\n",
       {"Over the session's time: big2.bin (line 2: BIG2.BIN)", "session time exceeded"},
       "  - 2 files"},
      {"Time 0 lets nothing through; Time -1 is no limit",
       "readme.txt\n",
       "Limit *\n",
       "Baud 115200\nTime 0\n",
       {},
       "Requested \"README.TXT\":\r\n  - readme.txt (over the session's time)\r\n",
       {},
       "  - 0 files"},
      {"binkd's Time -1 limits nothing",
       "big1.bin\nbig2.bin\n",
       "Limit *\n",
       "Baud 115200\nTime -1\n",
       {"big1.bin", "big2.bin"},
       "Requested \"BIG1.BIN\":\r\n  - big1.bin (1000 Bytes)\r\n"
       "\r\nRequested \"BIG2.BIN\":\r\n  - big2.bin (1000 Bytes)\r\n",
       {},
       "  - 2 files"},
      {"one file is \"1 file\"",
       "readme.txt\n",
       "Limit *\n",
       "",
       {"readme.txt"},
       "Requested \"README.TXT\":\r\n  - readme.txt (100 Bytes)\r\n",
       {"Requested: README.TXT", "Responded: readme.txt (100 Bytes)"},
       "  - 1 file"},
  };
  // One node serves all cases; its files and index stay as they are, and Run replaces the inputs
  // and clears the log and the mail.
  AnswerNode node;
  for (const AnswerCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const ProgramResult result = node.Run(c.list, c.config, c.srif);
    EXPECT_EQ(0, result.status) << result.out;
    EXPECT_EQ(c.sent, node.Sent());
    const std::string report = node.Report();
    // The match starts with the line break of the blank line before the totals, so the part cut
    // off in front keeps the break that ends its last block.
    const std::size_t totals = report.find("\r\nTotals:\r\n");
    ASSERT_NE(std::string::npos, totals) << report;
    EXPECT_EQ(c.blocks, report.substr(0, totals));
    // Searching from the totals on keeps a file's own line from matching, and the line break at
    // the end keeps "1 file" from matching "1 files".
    EXPECT_NE(std::string::npos, report.find(std::string(c.totals) + "\r\n", totals)) << report;
    const std::vector<std::string> log = node.Log();
    // A copy, because "@" is replaced by the area's path, which is not known until the temporary
    // directory exists.
    for (std::string line : c.log) {
      const std::size_t at = line.find('@');
      if (at != std::string::npos) line.replace(at, 1, node.area());
      EXPECT_TRUE(Logged(log, line)) << line;
    }
    // No password ever reaches the log, the report or the response list.
    for (const char* password : {"sesame", "nope", "whatever"}) {
      // The list covers the right password, a wrong one and one given for a public file, and it is
      // checked after every case, whether or not that case used them.
      for (const std::string& line : log) EXPECT_EQ(std::string::npos, line.find(password)) << line;
      EXPECT_EQ(std::string::npos, report.find(password));
    }
  }
}

// Beyond MaxRequests lines are not searched: the report names the first ten
// of them and counts the rest, the log says it once with the count.
TEST(Answer, TheMaxRequestsCeiling) {
  AnswerNode node;
  // Three of these five lines are requests, which uses up MaxRequests 3 exactly; counting a blank
  // one would leave the second readme.txt unsearched.
  std::string list = "readme.txt\n\n   \nfaq.txt\nreadme.txt\n";  // blank lines never count
  // Twelve lines beyond the ceiling, each with a different password; the report shows the bare
  // name for them.
  for (int i = 0; i < 12; ++i) list += "new.txt !n" + std::to_string(i) + "\n";
  const ProgramResult result = node.Run(list, "Limit *\nMaxRequests 3\n");
  EXPECT_EQ(0, result.status);
  EXPECT_EQ((std::vector<std::string>{"readme.txt", "faq.txt"}), node.Sent());
  std::string blocks =
      "Requested \"README.TXT\":\r\n  - readme.txt (100 Bytes)\r\n"
      "\r\nRequested \"FAQ.TXT\":\r\n  - faq.txt (200 Bytes)\r\n"
      "\r\nRequested \"README.TXT\":\r\n  - already sent above\r\n";  // the third line counts
  // Ten of the twelve are named, which leaves the 2 of the closing line.
  for (int i = 0; i < 10; ++i) {
    blocks += "\r\nRequested \"NEW.TXT\":\r\n  - not searched: too many requests\r\n";
  }
  blocks += "\r\nand 2 more not searched: too many requests\r\n";
  const std::string report = node.Report();
  EXPECT_EQ(blocks, report.substr(0, report.find("\r\nTotals:")));
  const std::vector<std::string> log = node.Log();
  // The log counts all 12, the ten named in the report included, and must say so exactly once.
  EXPECT_EQ(1, std::count(log.begin(), log.end(), "Too many requests: 12 lines not searched."));
  // A line that was not searched must not be logged as a request.
  EXPECT_FALSE(Logged(log, "Requested: NEW.TXT"));
  // 0: no ceiling.
  ASSERT_EQ(0, node.Run(list, "Limit *\nMaxRequests 0\n").status);
  // With no ceiling the same list reaches new.txt, which goes out once although twelve lines ask
  // for it.
  EXPECT_EQ((std::vector<std::string>{"readme.txt", "faq.txt", "new.txt"}), node.Sent());
}

// Once nothing more can be sent and no more refusals are kept, a line is
// not searched; the report says so.
TEST(Answer, ALineThatCanChangeNothingIsNotSearched) {
  AnswerNode node;
  std::vector<TestEntry> entries = {{"readme.txt", node.area() + "/", {}}};
  // These entries point to a directory that is not there, and there are enough of them to overflow
  // the refusals the report keeps, as its "too many to list" line shows.
  for (int i = 0; i < 1001; ++i) entries.push_back({"g" + std::to_string(i), "/nowhere/", {}});
  WriteTestIndex(node / "index/gone", entries);
  // The order matters: readme.txt uses up the one file allowed, "g*" fills the list of refusals,
  // and after that faq.txt can change neither.
  const ProgramResult result =
      node.Run("readme.txt\ng*\nfaq.txt\n", "Limit * Files 1\n", "", "index/gone");
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(std::vector<std::string>{"readme.txt"}, node.Sent());
  const std::string report = node.Report();
  EXPECT_NE(std::string::npos, report.find("  - more files not sent, too many to list\r\n"));
  // faq.txt is not in this index, so a search would have reported "nothing found"; the text
  // expected here proves that none took place.
  EXPECT_NE(std::string::npos,
            report.find("Requested \"FAQ.TXT\":\r\n  - not searched: nothing more can be sent\r\n"))
      << report;
}

// An alias that does not resolve is never named, not even when a file of the
// unresolved name lies in the working directory; the run ends with error.
TEST(Answer, AnUnresolvedAliasIsNeverNamed) {
  AnswerNode node;
  // The entry's directory is an alias reference that the empty alias file cannot resolve.
  WriteTestIndex(node / "index/broken", {{"readme.txt", "%0%/", {}}});  // an empty alias file
  // Run starts the program in the node's directory, so "%0%/readme.txt" taken literally as a
  // relative path would find the planted file.
  std::filesystem::create_directories(node / "%0%");
  WriteFile(node / "%0%/readme.txt", "planted");
  const ProgramResult result = node.Run("readme.txt\n", "Limit *\n", "", "index/broken");
  // Unlike a file that is merely gone, which leaves the status at 0, an alias that cannot be
  // resolved makes the run end with 1.
  EXPECT_EQ(1, result.status);
  EXPECT_EQ(std::vector<std::string>{}, node.Sent());
  // The caller still gets a report, with the same wording as for a missing file; the error itself
  // shows in the log's end line.
  EXPECT_NE(std::string::npos, node.Report().find("  - readme.txt (currently not available)"));
  EXPECT_TRUE(Logged(node.Log(), "tulix-srif v3.05 ended with error!"));
}

}  // namespace
