// SPDX-License-Identifier: MIT
// tulix-srif against request lists that a hostile or broken remote system
// could send: huge lists, lines at and past the line limit, binary bytes,
// patterns of nothing but wildcards, names that try to climb out of the file
// areas. Whatever arrives, the run ends normally, the limits hold, and every
// "+" line of the response list is a file that the index names, a protected
// one only for its password.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "srif/test_index.h"
#include "tests/testing.h"

namespace {

struct AreaFile {
  std::string name;
  std::size_t size;  // bytes on disk
  std::optional<std::string> password = std::nullopt;
  bool onDisk = true;
};

// The files of the node's one area, all in its index (in this order of
// collection); "unindexed.zip" lies in the area but not in the index.
const std::vector<AreaFile> kAreaFiles = {
    {"A.ZIP", 100},
    {"ab.zip", 200},
    {"readme.txt", 300},
    {"README.TXT", 50},
    {"Foo.zip", 70},
    {"FZ", 10},
    {"x", 1},
    {"xx", 2},
    {"nodelist.z12", 400},
    {"\xff\xfe.bin", 30},
    {",comma", 5},
    {"secret.txt", 60, std::string("pw")},
    {"open.key", 20, std::string("")},
    {"gone.zip", 0, std::nullopt, false},
};

bool Contains(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class Node {
 public:
  Node() {
    std::vector<TestEntry> entries;
    for (const AreaFile& file : kAreaFiles) {
      if (file.onDisk) WriteFile(area() + "/" + file.name, std::string(file.size, 'f'));
      entries.push_back({file.name, area() + "/", file.password});
    }
    WriteFile(area() + "/unindexed.zip", "u");
    WriteTestIndex(dir_ / "index/all", entries);
    mkdir((dir_ / "mail").c_str(), 0700);
    WriteFile(dir_ / "req.srif", "Sysop Mallory\nAKA 2:5020/2\nRequestList " + dir_ / "x.req" +
                                     "\nResponseList " + dir_ / "x.rsp" + "\n");
  }
  std::string area() const { return dir_ / "area"; }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  // Runs the responder on `requestList` with the given limit rule and modes;
  // the log, the response list and the textmail are kept for the checks.
  ProgramResult Run(const std::string& requestList, const std::string& limit = "Limit *\n",
                    const std::string& modes = "") {
    WriteFile(dir_ / "x.req", requestList);
    WriteFile(dir_ / "srif.cfg", "Address 2:5020/1\nIndex " + dir_ / "index/all" + "\nMailDir " +
                                     dir_ / "mail" + "\nLogFile " + dir_ / "srif.log" +
                                     "\nSetMode TextMail LogRequest " + modes + "\n" + limit);
    std::filesystem::remove(dir_ / "srif.log");
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "mail")) {
      std::filesystem::remove(entry.path());
    }
    return RunProgram(kSrifProgram, {"-c", dir_ / "srif.cfg", "-s", dir_ / "req.srif"},
                      dir_.path());
  }
  std::vector<std::string> Log() const { return LogLines(ReadFile(dir_ / "srif.log")); }
  bool Logged(const std::string& line) const {
    const std::vector<std::string> log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // The "+" lines of the response list, without the mark.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    std::string text = ReadFile(dir_ / "x.rsp");
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      if (line.starts_with('+')) sent.push_back(line.substr(1));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return sent;
  }
  // The report of the last run up to its totals.
  std::string Report() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "mail")) {
      const std::string text = ReadFile(entry.path());
      return text.substr(0, text.find("\r\nTotals:"));
    }
    return "no textmail";
  }

 private:
  TempDir dir_;
};

// What every answer must keep, whatever was requested: only indexed files,
// a protected file only when its password came with some request line, the
// file and byte limits.
void ExpectSafeAnswer(const Node& node, const std::string& requestList, long fileLimit,
                      long byteLimit) {
  std::map<std::string, const AreaFile*> indexed;
  for (const AreaFile& file : kAreaFiles) indexed[node.area() + "/" + file.name] = &file;
  long bytes = 0;
  const std::vector<std::string> sent = node.Sent();
  for (const std::string& path : sent) {
    const auto found = indexed.find(path);
    ASSERT_NE(indexed.end(), found) << "not in the index: " << path;
    const AreaFile& file = *found->second;
    EXPECT_TRUE(file.onDisk) << path;
    if (file.password) {
      EXPECT_NE(std::string::npos, requestList.find(" !" + *file.password + "\n"))
          << "protected file sent without its password: " << path;
    }
    bytes += static_cast<long>(file.size);
  }
  if (fileLimit >= 0) {
    EXPECT_LE(static_cast<long>(sent.size()), fileLimit);
  }
  if (byteLimit >= 0) {
    EXPECT_LE(bytes, byteLimit);
  }
}

// Request lines of every hostile kind, each ending in a line feed. None
// carries the password of a protected file.
std::vector<std::string> HostileLines() {
  return {
      "A.ZIP\n",
      "A.ZIP !pw\n",  // a password that the entry does not have
      "secret.txt\n",
      "secret.txt !wrong\n",
      "secret.txt !PW\n",
      "secret.txt pw\n",       // no "!": no password
      "secret.txt !p\rw\r\n",  // a CR ends the line: the password is "p"
      "secret.txt !pw\x1f\n",
      "open.key !x\n",
      "*\n",
      "**\n",
      "?\n",
      "*?*\n",
      "????????????????????????????????????????\n",
      "*.txt !nope\n",
      "unindexed.zip\n",
      "unindexed*\n",
      "../area/A.ZIP\n",
      "/etc/passwd\n",
      "area/A.ZIP\n",
      "..\n",
      "*/*\n",
      "../*\n",
      "A.ZIP/..\n",
      "A.ZIP\x1f/etc/passwd\n",
      std::string("A.ZIP\0junk\n", 11),
      "\xff\xfe*\n",
      "\x1f\n",
      "\r\n",
      "\"unterminated\n",
      "back\\slash\n",
      "# comment\n",
      ",\n",
      "! !\n",
      std::string(4093, 'A') + "\n",
      "*" + std::string(4000, '?') + "\n",
      std::string(2000, '*') + "x\n",
  };
}

// A list of `lines` lines, the hostile kinds in turn, and a last line "x".
std::string HostileList(std::size_t lines) {
  const std::vector<std::string> kinds = HostileLines();
  std::string list;
  for (std::size_t i = 0; i < lines; ++i) {
    // The long kinds once in a thousand lines, so that the list stays small.
    const std::string& kind = kinds[i % kinds.size()];
    list += kind.size() > 100 && i % 1000 >= kinds.size() ? kinds[0] : kind;
  }
  return list + "x\n";
}

TEST(HostileRequest, AHundredThousandLinesOfEveryKindKeepTheLimitsAndTheIndex) {
  struct Case {
    std::size_t lines;
    const char* limit;
    const char* modes;
    long files;             // -1: no file limit
    long bytes;             // -1: no byte limit
    const char* limitLine;  // logged at the end, or empty
  };
  const Case kCases[] = {
      {100000, "Limit * Files 3 Bytes 1000\n", "", 3, 1000, "file limit exceeded"},
      {10000, "Limit * Bytes 250\n", "BinarySearch", -1, 250, "byte limit exceeded"},
      {10000, "Limit 2:* Files 0\n", "", 0, -1, "file limit exceeded"},
      {10000, "Limit 1:* Files 100\n", "", 0, 0, ""},  // no rule fits: nothing is sent
      {10000, "Limit *\n", "AnyCase", -1, -1, ""},
  };
  Node node;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.limit) + c.modes);
    const std::string list = HostileList(c.lines);
    // Every line is searched: no ceiling.
    const ProgramResult result = node.Run(list, std::string(c.limit) + "MaxRequests 0\n", c.modes);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    ExpectSafeAnswer(node, list, c.files, c.bytes);
    const std::vector<std::string> log = node.Log();
    const std::string last = *c.modes == 'A' ? "Requested: X" : "Requested: x";  // AnyCase
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), last));
    EXPECT_EQ(*c.limitLine != '\0', std::find(log.begin(), log.end(), c.limitLine) != log.end());
    EXPECT_EQ("tulix-srif v3.05 ended.", log.back());
  }
  // The last case is unlimited: everything indexed and on disk went out.
  const std::vector<std::string> sent = node.Sent();
  const std::set<std::string> distinct(sent.begin(), sent.end());
  EXPECT_EQ(11u, distinct.size());  // the files on disk, less the two protected
}

// Where a request line ends: a line holds at most 4094 characters before its
// line end; a longer one ends the list, lines before it kept.
TEST(HostileRequest, LinesAtAndPastTheLineLimit) {
  const std::string stars4089 = std::string(4089, '*');
  struct Case {
    const char* what;
    std::string line;
    std::vector<std::string> sent;  // names in the area
    bool overflow;
  };
  const std::vector<Case> kCases = {
      {"4094 characters", stars4089 + "A.ZIP\n", {"A.ZIP"}, false},
      {"4094 with a password", std::string(4080, '*') + "secret.txt !pw\n", {"secret.txt"}, false},
      {"4093 and CR LF", stars4089.substr(1) + "A.ZIP\r\n", {"A.ZIP"}, false},
      {"4094 and CR LF", stars4089 + "A.ZIP\r\n", {"A.ZIP"}, false},
      {"4094 and CR", stars4089 + "A.ZIP\r", {"A.ZIP"}, false},
      {"4095 characters", "*" + stars4089 + "A.ZIP\n", {}, true},
      {"4095 without line feed", "*" + stars4089 + "A.ZIP", {}, true},
      {"10000 characters", std::string(9995, '*') + "A.ZIP\n", {}, true},
  };
  Node node;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string list = "FZ\n" + c.line + "x\n";
    const ProgramResult result = node.Run(list);
    EXPECT_EQ(0, result.status);
    std::vector<std::string> expected = {node.area() + "/FZ"};
    for (const std::string& name : c.sent) expected.push_back(node.area() + "/" + name);
    if (!c.overflow) expected.push_back(node.area() + "/x");
    EXPECT_EQ(expected, node.Sent());
    EXPECT_EQ(c.overflow, node.Logged("Input overflow for request file!"));
  }
}

// Bytes that are no text: a NUL ends its line (one at the start ends the
// list), US stays part of the name, a CR ends the line, bytes of 0x80 and
// above are names like any other.
TEST(HostileRequest, BinaryBytesInRequestLines) {
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> sent;
    const char* modes = "";
  };
  const std::vector<Case> kCases = {
      {"NUL inside a name", std::string("A.ZIP\0../../etc/passwd\nx\n", 24), {"A.ZIP", "x"}},
      {"NUL starts a line", std::string("FZ\n\0A.ZIP\nx\n", 12), {"FZ"}},
      {"NUL inside a password", std::string("secret.txt !pw\0junk\n", 20), {"secret.txt"}},
      {"US inside a name", "A.ZIP\x1f\nA.ZIP\x1f/srv\nx\n", {"x"}},
      {"CR inside a name", "A.\rZIP\nA.ZIP\r\r\nx\r\n", {"A.ZIP", "x"}},
      {"0xFF name, once however often asked", "\xff\xfe.bin\n\xff*\n", {"\xff\xfe.bin"}},
      {"0xFF name, AnyCase", "\xff\xfe.BIN\n", {"\xff\xfe.bin"}, "AnyCase"},
      {"0x1F and 0xFF only", "\x1f\xff\x1f\xff\n\xff\xff\xff\xff\n", {}},
  };
  Node node;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0, node.Run(c.list, "Limit *\n", c.modes).status);
    std::vector<std::string> expected;
    for (const std::string& name : c.sent) expected.push_back(node.area() + "/" + name);
    EXPECT_EQ(expected, node.Sent());
  }
}

// Names that try to leave the area or name a file that is not indexed find
// nothing: the path of a file sent is made from the index, never from the
// request.
TEST(HostileRequest, NamesWithSlashesAndDotsFindNothing) {
  Node node;
  const std::string list =
      "../area/A.ZIP\n/etc/passwd\n" + node.area() +
      "/A.ZIP\narea/A.ZIP\n..\n.\n*/*\n../*\n"
      "*/../*\nA.ZIP/..\nA.ZIP/\n./A.ZIP\n/\n//\nunindexed.zip\n../area/secret.txt !pw\n"
      "*/secret.txt !pw\n" +
      node.area() + "/*\n";
  for (const char* modes : {"", "BinarySearch", "AnyCase"}) {
    SCOPED_TRACE(modes);
    EXPECT_EQ(0, node.Run(list, "Limit *\n", modes).status);
    EXPECT_EQ(std::vector<std::string>{}, node.Sent());
  }
}

// Patterns of nothing but stars and question marks, other leading wildcards,
// names and prefixes, few and many in one list, in every search mode: each
// request finds exactly the names that match it, as if it had been asked
// alone (a name, a password error or a missing file per found entry, in
// data-file order), except that a file already sent under an earlier line is
// not named again.
TEST(HostileRequest, EveryRequestFindsWhatMatchesAndNoMore) {
  const std::vector<std::string> kPatterns = {
      "*",
      "**",
      "?",
      "??",
      "*?",
      "?*",
      "*.zip",
      "*.ZIP",
      "*.z??",
      "*x",
      "*x*",
      "*z*p",
      "*e*e*",
      "?e*",
      "*nomatch",
      "*.TXT",
      "????",
      "*,*",
      "*.key",
      "*t",
      "*T",
      "*o?.zip",
      "*zz*",
      "*.zip",
      "*FZ",
      "*read*t",
      "*DME*",
      "*nodelist*2",
      "*\xfe*",
      "*?????????????*",
      "*" + std::string(12, '?'),
      "*?" + std::string(80, '*'),
      "A.ZIP",
      "a.zip",
      "Foo.zip",
      "FOO.ZIP",
      "FZ",
      "readme.txt",
      "README.TXT",
      "gone.zip",
      "secret.txt",
      "x",
      "X",
      "xxx",
      "missing",
      "A*",
      "F*",
      "Fo*",
      "FOO*",
      "r*",
      "READ*.T?T",
      "x?",
      "n*2",
      "nodelist.z1?",
      "\xff*",
      ",*",
  };
  std::vector<AreaFile> sorted = kAreaFiles;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const AreaFile& a, const AreaFile& b) { return a.name < b.name; });
  Node node;
  // Once, and often enough for a pass over the index to pay for the scans
  // that are not bisected.
  for (const int copies : {1, 12}) {
    for (const char* modes : {"", "AnyCase", "BinarySearch", "AnyCase BinarySearch"}) {
      SCOPED_TRACE(std::to_string(copies) + " " + modes);
      const bool anyCase = std::string(modes).starts_with("AnyCase");
      std::string list;
      std::string expected;
      std::set<std::string> sent;  // one file, one answer
      // The words asked before: their line, and whether it sent a file.
      std::map<std::string, std::pair<int, bool>> askedBefore;
      int lineNumber = 0;
      for (int copy = 0; copy < copies; ++copy) {
        for (const std::string& pattern : kPatterns) {
          list += pattern + "\n";
          ++lineNumber;
          const std::string asked = anyCase ? Upper(pattern) : pattern;
          if (!expected.empty()) expected += "\r\n";
          expected += "Requested \"" + asked + "\":\r\n";
          const auto before = askedBefore.find(asked);
          if (before != askedBefore.end()) {  // the same words: searched once
            expected += before->second.second
                            ? "  - already sent above\r\n"
                            : "  - same request as line " + std::to_string(before->second.first) +
                                  " above\r\n";
            continue;
          }
          std::string found;
          bool any = false;
          bool already = false;
          bool sentOne = false;
          for (const AreaFile& file : sorted) {
            const std::string name = anyCase ? Upper(file.name) : file.name;
            if (fnmatch(asked.c_str(), name.c_str(), FNM_NOESCAPE) != 0) continue;
            any = true;
            if (file.password) {
              found += "  - " + file.name + " (password required)\r\n";
            } else if (!file.onDisk) {
              found += "  - " + file.name + " (currently not available)\r\n";
            } else if (!sent.insert(file.name).second) {
              already = true;
            } else {
              found += "  - " + file.name + " (" + std::to_string(file.size) + " Bytes)\r\n";
              sentOne = true;
            }
          }
          askedBefore.emplace(asked, std::make_pair(lineNumber, sentOne || already));
          if (already) found += "  - already sent above\r\n";
          expected += any ? found : "  - nothing found\r\n";
        }
      }
      ASSERT_EQ(0, node.Run(list, "Limit *\nMaxRequests 0\n", modes).status);
      EXPECT_EQ(expected, node.Report());
    }
  }
}

// A request list that finds far more files that are not sent than a run
// keeps: an area of 2000 entries, of which five are on disk, the others
// protected or gone. Each refused entry is kept, and its password error
// logged, only while fewer than 1000 have been (the cap of the responder);
// what is sent, the totals and the limit line are those of a run without
// the cap. A model of the search gives the expected report.
TEST(HostileRequest, RefusedFilesPastTheCapAreNeitherKeptNorLogged) {
  constexpr int kCap = 1000;
  constexpr int kEntries = 2000;
  TempDir dir;
  std::vector<TestEntry> entries;
  auto name = [](int i) {
    char text[8];
    std::snprintf(text, sizeof text, "f%04d", i);
    return std::string(text);
  };
  auto onDisk = [](int i) { return i % 400 == 8; };
  auto isProtected = [&](int i) { return !onDisk(i) && i % 2 == 1; };
  for (int i = 0; i < kEntries; ++i) {
    if (onDisk(i)) WriteFile(dir / ("area/" + name(i)), "f");
    entries.push_back(
        {name(i), dir / "area/", isProtected(i) ? std::optional<std::string>("pw") : std::nullopt});
  }
  WriteTestIndex(dir / "index", entries);
  mkdir((dir / "mail").c_str(), 0700);
  WriteFile(dir / "srif", "Sysop M\nAKA 2:5020/2\nRequestList " + dir / "req" + "\nResponseList " +
                              dir / "rsp" + "\n");
  struct Case {
    const char* what;
    std::string list;
    long fileLimit;  // -1: none
    bool rule;       // false: no rule fits, nothing is sent
  };
  // Three files on disk asked for in turn, under a limit of two; each line
  // with a password of its own (ignored, as the files need none), so that
  // no two lines are the same.
  std::string names1500;
  for (int i = 0; i < 1500; ++i) {
    names1500 += "f" +
                 std::string(i % 3 == 0   ? "0008"
                             : i % 3 == 1 ? "0408"
                                          : "0808") +
                 " !p" + std::to_string(i) + "\n";
  }
  const std::vector<Case> kCases = {
      {"three times everything", "*\n*\n*\n", -1, true},
      {"under the cap", "f1*\n", -1, true},
      {"1500 names past the file limit", names1500, 2, true},
      {"no rule", "*\n*\n", -1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "req", c.list);
    const std::string limit = !c.rule ? "Limit 1:*\n"
                              : c.fileLimit < 0
                                  ? "Limit *\n"
                                  : "Limit * Files " + std::to_string(c.fileLimit) + "\n";
    WriteFile(dir / "srif.cfg", "Address 2:5020/1\nIndex " + dir / "index" + "\nMailDir " +
                                    dir / "mail" + "\nLogFile " + dir / "log" +
                                    "\nSetMode TextMail LogRequest\nMaxRequests 0\n" + limit);
    std::filesystem::remove(dir / "log");
    for (const auto& file : std::filesystem::directory_iterator(dir / "mail")) {
      std::filesystem::remove(file.path());
    }
    ASSERT_EQ(0, RunProgram(kSrifProgram, {"-c", dir / "srif.cfg", "-s", dir / "srif"}).status);

    // The model: requests in order, entries in data order; a file limit
    // stops the scan at the file that would exceed it; a file is sent once.
    int kept = 0, files = 0, passwordLines = 0;
    bool dropped = false;
    std::set<int> sent;
    // The lines asked before: their number, and whether they sent a file.
    std::map<std::string, std::pair<int, bool>> lines;
    int lineNumber = 0;
    std::string report, response;
    for (std::size_t at = 0; at < c.list.size();) {
      const std::size_t end = c.list.find('\n', at);
      const std::string line = c.list.substr(at, end - at);
      const std::string pattern = line.substr(0, line.find(' '));
      at = end + 1;
      ++lineNumber;
      if (!report.empty()) report += "\r\n";
      report += "Requested \"" + pattern + "\":\r\n";
      const auto before = lines.find(line);
      if (before != lines.end()) {  // the same words: searched once
        report += before->second.second ? "  - already sent above\r\n"
                                        : "  - same request as line " +
                                              std::to_string(before->second.first) + " above\r\n";
        continue;
      }
      auto& asked = lines.emplace(line, std::make_pair(lineNumber, false)).first->second;
      if (kept == kCap && (!c.rule || (c.fileLimit >= 0 && files >= c.fileLimit))) {
        report += "  - not searched: nothing more can be sent\r\n";
        continue;
      }
      bool anyFound = false, unlisted = false, already = false;
      for (int i = 0; i < kEntries; ++i) {
        if (fnmatch(pattern.c_str(), name(i).c_str(), 0) != 0) continue;
        anyFound = true;
        if (sent.count(i)) {
          already = true;
          asked.second = true;
          continue;
        }
        const bool limitHit = c.rule && onDisk(i) && c.fileLimit >= 0 && files == c.fileLimit;
        if (c.rule && onDisk(i) && !limitHit) {
          ++files;
          sent.insert(i);
          asked.second = true;
          report += "  - " + name(i) + " (1 Bytes)\r\n";
          response += "+" + dir / ("area/" + name(i)) + "\n";
          continue;
        }
        if (kept == kCap) {
          dropped = true;
          unlisted = true;
        } else {
          ++kept;
          passwordLines += isProtected(i);
          if (limitHit) {
            report += "  - " + name(i) + " (over the file limit)\r\n";
          } else if (isProtected(i)) {
            report += "  - " + name(i) + " (password required)\r\n";
          } else if (!onDisk(i)) {
            report += "  - " + name(i) + " (currently not available)\r\n";
          }
        }
        if (limitHit) break;
      }
      if (!anyFound) report += "  - nothing found\r\n";
      if (unlisted) report += "  - more files not sent, too many to list\r\n";
      if (already) report += "  - already sent above\r\n";
    }

    EXPECT_EQ(response, ReadFile(dir / "rsp").substr(0, response.size()));
    std::string text = "no textmail";
    for (const auto& file : std::filesystem::directory_iterator(dir / "mail")) {
      text = ReadFile(file.path());
    }
    EXPECT_EQ(report + "\r\nTotals:\r\n  - " + std::to_string(files) +
                  (files == 1 ? " file" : " files") + "\r\n  - " + std::to_string(files) +
                  " Bytes\r\n",
              text);
    const std::vector<std::string> log = LogLines(ReadFile(dir / "log"));
    EXPECT_EQ(passwordLines, std::count_if(log.begin(), log.end(), [](const std::string& line) {
                return line.starts_with("Password error for ");
              }));
    EXPECT_EQ(dropped ? 1 : 0,
              std::count(log.begin(), log.end(), "Too many refused files, not all are reported."));
    EXPECT_EQ(c.fileLimit >= 0, Contains(log, "file limit exceeded"));
    EXPECT_TRUE(Contains(
        log, "Totals: " + std::to_string(files) + " files / " + std::to_string(files) + " Bytes"));
  }
}

// A data line past the line limit ends every scan that reaches it with the
// overflow message and the run with error, however many requests begin with
// a wildcard; what the scans found before it is still sent.
TEST(HostileRequest, AnOverlongDataLineEndsEveryFullScan) {
  TempDir dir;
  WriteFile(dir / "area/a.zip", "a");
  WriteTestIndex(dir / "index",
                 {{"a.zip", dir / "area/", {}}, {"zz", "/" + std::string(5000, 'z'), {}}});
  WriteFile(dir / "srif.cfg", "Address 2:5020/1\nIndex " + dir / "index" + "\nLogFile " +
                                  dir / "log" + "\nMailDir " + dir.path() + "\n");
  WriteFile(dir / "srif", "Sysop M\nAKA 2:5020/2\nRequestList " + dir / "req" + "\nResponseList " +
                              dir / "rsp" + "\n");
  WriteFile(dir / "req", "*.zip\n*nomatch\n*.none\n");
  EXPECT_EQ(1, RunProgram(kSrifProgram, {"-c", dir / "srif.cfg", "-s", dir / "srif"}).status);
  EXPECT_EQ("+" + dir / "area/a.zip\n", ReadFile(dir / "rsp"));
  const std::vector<std::string> log = LogLines(ReadFile(dir / "log"));
  EXPECT_EQ(3, std::count(log.begin(), log.end(), "Input overflow for request file!"));
}

// One answer opens each file at most once, however many lines match it: 60
// lines of "* +T" and "f*" with distinct update times (nothing newer, so
// nothing is sent and nothing stops the search) open each of the area's 40
// files once. Counted by strace; skipped without it.
TEST(HostileRequest, EachFileIsOpenedOncePerAnswer) {
  std::string strace;
  for (const char* candidate : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(candidate, X_OK) == 0) strace = candidate;
  }
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(100 + i) + ".zip";
    WriteFile(dir / "area/" + name, "x");
    entries.push_back({name, i % 2 ? "%0%/" : dir / "area/", {}});
  }
  WriteTestIndex(dir / "idx", entries, {dir / "area"});
  WriteFile(dir / "srif.cfg", "Address 2:5020/1\nIndex idx\nMailDir .\nLimit * Files 100\n");
  std::string requests;
  const long future = static_cast<long>(std::time(nullptr)) + 86400;
  for (int i = 0; i < 30; ++i) {
    requests +=
        "* +" + std::to_string(future + i) + "\r\nf* +" + std::to_string(future + i) + "\r\n";
  }
  WriteFile(dir / "x.req", requests);
  WriteFile(dir / "x.srif",
            "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\nResponseList x.rsp\n");
  const ProgramResult result =
      RunProgram(strace,
                 {"-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "trace", "-e",
                  "trace=open,openat,openat2", kSrifProgram, "-c", "srif.cfg", "-s", "x.srif"},
                 dir.path());
  ASSERT_EQ(0, result.status) << result.out;
  if (ReadFile(dir / "trace").empty()) GTEST_SKIP() << "strace cannot trace here";
  EXPECT_EQ("", ReadFile(dir / "x.rsp"));
  // A file is opened by its whole path or by its name in its directory.
  std::map<std::string, int> opened;
  std::istringstream trace(ReadFile(dir / "trace"));
  const std::regex file("[\"/](f1[0-9]{2}\\.zip)\"");
  for (std::string line; std::getline(trace, line);) {
    std::smatch name;
    if (std::regex_search(line, name, file)) ++opened[name[1]];
  }
  EXPECT_EQ(40u, opened.size());
  for (const auto& [name, count] : opened) EXPECT_EQ(1, count) << name;
}

}  // namespace
