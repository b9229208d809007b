// SPDX-License-Identifier: MIT
// Writes that fail as on a full disk: each program runs under a file size
// limit (RLIMIT_FSIZE, SIGXFSZ ignored, so a write beyond it fails with
// EFBIG). Whatever fails, nothing that was there before is lost and the
// mailer is never handed a half-written or failed file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hardening/child.h"
#include "tests/testing.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

Lines IndexFiles(const std::string& base) {
  return {ReadFile(base + ".data"), ReadFile(base + ".lookup"), ReadFile(base + ".alias"),
          ReadFile(base + ".offset")};
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The previous index, with all four files filled, must come through a failed
// run byte for byte, and no temporary file of the failed run may stay. The
// cases make each kind of index file the one that overflows: a large data
// file fails while it is written, a small one only when it is flushed, and
// long directory names with few files overflow the alias file.
TEST(FailingDisk, TheIndexWriterKeepsThePreviousIndex) {
  struct Case {
    const char* name;
    int directories;      // subdirectories of the new area, one file each
    std::size_t dirName;  // length of their names
    int files;            // files in the area itself
    std::size_t fileName;
    long long limit;
    const char* message;
  };
  const Case kCases[] = {
      {"data file while written", 0, 0, 200, 150, 4096,
       "Write error for index data file (out/idx)! (File too large)"},
      {"data file when flushed", 0, 0, 12, 150, 1024,
       "Write error for index data file (out/idx)! (File too large)"},
      {"alias file", 20, 200, 0, 0, 2048,
       "Write error for index alias file (out/idx)! (File too large)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "old/one.zip", "1");
    WriteFile(dir / "old/sub/two.zip", "2");
    for (int i = 0; i < c.directories; ++i) {
      WriteFile(dir / "new/" + std::to_string(100 + i) + std::string(c.dirName, 'd') + "/f", "");
    }
    for (int i = 0; i < c.files; ++i) {
      WriteFile(dir / "new/" + std::to_string(1000 + i) + std::string(c.fileName, 'x'), "");
    }
    fs::create_directory(dir / "out");
    const std::string modes = "SetMode PathAliases BinarySearch\n";
    WriteFile(dir / "old.cfg", modes + "FileArea old Depth 1\nIndex out/idx\n");
    WriteFile(dir / "new.cfg", modes + "FileArea new Depth 1\nIndex out/idx\n");
    ASSERT_EQ(0, RunToEnd(kIndexProgram, {"-c", "old.cfg"}, {dir.path()}).status);
    const Lines previous = IndexFiles(dir / "out/idx");
    for (const std::string& file : previous) ASSERT_FALSE(file.empty());

    const Outcome failed = RunToEnd(kIndexProgram, {"-c", "new.cfg"}, {dir.path(), c.limit});
    EXPECT_EQ(1, failed.status);
    EXPECT_EQ((Lines{c.message, "tulix-index v3.05 ended with error!"}), failed.lines);
    EXPECT_EQ(previous, IndexFiles(dir / "out/idx"));
    EXPECT_EQ((Lines{"idx.alias", "idx.data", "idx.gen", "idx.lookup", "idx.offset"}),
              DirectoryNames(dir / "out"));

    // With room on the disk the same script replaces the index.
    ASSERT_EQ(0, RunToEnd(kIndexProgram, {"-c", "new.cfg"}, {dir.path()}).status);
    EXPECT_NE(previous[0], ReadFile(dir / "out/idx.data"));
  }
}

constexpr const char* kLayouts =
    "Define files.bbs NameFormat Long NameWidth 20 CounterPos 22 CounterFormat Square-2 "
    "DescPos 27\n"
    "Define Filelist NameFormat Long NameWidth 20 SizePos 22 SizeWidth 6 SizeFormat Unit "
    "DatePos 29 DateFormat ISO DescPos 40 DescWidth 30\n";

// Update mode: a files.bbs that no longer fits stays as the sysop left it,
// the area's block is still listed and the run succeeds; a list that does
// not fit fails the run, while the files.bbs that did fit is rewritten in
// full. Neither leaves a temporary file in the area.
TEST(FailingDisk, TheListGeneratorKeepsFilesBbsWhole) {
  struct Case {
    const char* name;
    int files;
    std::size_t description;  // characters of each file's description
    long long limit;
    bool filesBbsKept;
    int status;
    Lines tail;  // the last lines of the output; files.bbs counts in the totals
  };
  const Case kCases[] = {
      {"files.bbs does not fit",
       3,
       1500,
       4096,
       true,
       1,  // a configured Update that could not be done fails the run
       {"Writing: area/files.bbs", "Couldn't write area/files.bbs! (File too large)",
        "Processed 4 files / 4584 Bytes for all.txt.", "tulix-list v3.05 ended with error!"}},
      {"the list does not fit",
       60,
       12,
       2800,
       false,
       1,
       {"Writing: area/files.bbs", "Write error for filelist (./all.txt)! (File too large)",
        "./all.txt not replaced: the list was not written to its end!",
        "Processed 61 files / 2400 Bytes for all.txt.", "tulix-list v3.05 ended with error!"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string bbs;
    for (int i = c.files; i-- > 0;) {  // in reverse: the rewritten file is sorted
      const std::string name = "file" + std::to_string(100 + i) + ".zip";
      WriteFile(dir / "area/" + name, "x");
      bbs += name + std::string(21 - name.size(), ' ') + "[ 0] " +
             std::string(c.description, static_cast<char>('a' + i % 26)) + "\n";
    }
    WriteFile(dir / "area/files.bbs", bbs);
    WriteFile(dir / "list.cfg", std::string(kLayouts) +
                                    "Exclude files.bbs\nInfoMode files.bbs Update\n"
                                    "FileList ./all.txt\nFileArea Area Path area\n");

    const Outcome limited = RunToEnd(kListProgram, {"-c", "list.cfg"}, {dir.path(), c.limit});
    EXPECT_EQ(c.status, limited.status);
    ASSERT_LE(c.tail.size(), limited.lines.size());
    EXPECT_EQ(c.tail, Lines(limited.lines.end() - c.tail.size(), limited.lines.end()));
    const std::string afterLimited = ReadFile(dir / "area/files.bbs");
    const std::string listLimited = ReadFile(dir / "all.txt");
    EXPECT_EQ(static_cast<std::size_t>(c.files + 1), DirectoryNames(dir / "area").size());
    if (c.filesBbsKept) {
      EXPECT_EQ(bbs, afterLimited);
    }

    // Run again with room: the list is complete, and a files.bbs that was
    // rewritten under the limit was rewritten whole (a second rewrite of an
    // unchanged area gives the same bytes).
    ASSERT_EQ(0, RunToEnd(kListProgram, {"-c", "list.cfg"}, {dir.path()}).status);
    const std::string list = ReadFile(dir / "all.txt");
    if (c.filesBbsKept) {
      EXPECT_NE(bbs, ReadFile(dir / "area/files.bbs"));
      EXPECT_EQ(list, listLimited);
    } else {
      EXPECT_EQ(afterLimited, ReadFile(dir / "area/files.bbs"));
      EXPECT_LT(listLimited.size(), list.size());
      EXPECT_EQ(listLimited, list.substr(0, listLimited.size()));
    }
  }
}

// A node with one area indexed by tulix-index, answering through tulix-srif.
class Node {
 public:
  Node() {
    WriteFile(dir_ / "areas/docs/readme.txt", std::string(100, 'r'));
    for (int i = 0; i < 60; ++i) {
      WriteFile(dir_ / "areas/docs/" + std::to_string(100 + i) + std::string(100, 'n') + ".zip",
                "z");
    }
    WriteFile(dir_ / "index.cfg", "FileArea areas/docs\nIndex index/all\n");
    fs::create_directories(dir_ / "index");
    fs::create_directories(dir_ / "mail");
    if (RunToEnd(kIndexProgram, {"-c", "index.cfg"}, {dir_.path()}).status != 0) {
      ADD_FAILURE() << "index";
    }
    WriteFile(dir_ / "req.srif",
              "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\nResponseList x.rsp\n");
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  Outcome Run(const std::string& settings, const std::string& requests, long long limit) {
    WriteFile(dir_ / "srif.cfg",
              "Address 2:5020/1\nIndex index/all\nMailDir mail\nLimit * Files 1000\n" + settings);
    WriteFile(dir_ / "x.req", requests);
    return RunToEnd(kSrifProgram, {"-c", "srif.cfg", "-s", "req.srif"}, {dir_.path(), limit});
  }

 private:
  TempDir dir_;
};

// A report that does not fit is removed and not named in the response list;
// a response list that does not fit keeps only whole lines, so the mailer
// is never handed a cut path. Every failure ends the run with error.
TEST(FailingDisk, TheResponderHandsTheMailerOnlyWholeFiles) {
  const std::string header = "MailHeader \"" + std::string(3000, 'h') + "\"\n";
  struct Case {
    const char* name;
    std::string settings;
    std::string requests;
    Lines messages;  // between the search and the totals
  };
  const Case kCases[] = {
      {"textmail",
       "SetMode TextMail\n" + header + header,
       "readme.txt\n",
       {"Couldn't create textmail!"}},
      {"packet",
       "SetMode NetMail\n" + header + header,
       "readme.txt\n",
       {"Couldn't create netmail packet!"}},
      {"both reports",
       "SetMode NetMail TextMail\n" + header + header,
       "readme.txt\n",
       {"Couldn't create netmail packet!", "Couldn't create textmail!"}},
      {"response list",
       "",
       "*.zip\nreadme.txt\n",
       {"Write error for response file (x.rsp)! (File too large)",
        "Couldn't create response file!"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Node node;
    const Outcome full = node.Run(c.settings, c.requests, -1);
    ASSERT_EQ(0, full.status);
    const Lines fullList = SplitLines(ReadFile(node / "x.rsp"));
    std::set<std::string> offered;
    for (const std::string& line : fullList) {
      if (line.starts_with('+')) offered.insert(line);
    }
    for (const std::string& name : ReportNames(node / "mail")) fs::remove(node / "mail/" + name);

    const Outcome limited = node.Run(c.settings, c.requests, 4096);
    EXPECT_EQ(1, limited.status);
    ASSERT_LE(c.messages.size() + 2, limited.lines.size());
    EXPECT_EQ(c.messages,
              Lines(limited.lines.end() - 2 - c.messages.size(), limited.lines.end() - 2));
    EXPECT_EQ("tulix-srif v3.05 ended with error!", limited.lines.back());
    EXPECT_TRUE(ReportNames(node / "mail").empty());

    const std::string list = ReadFile(node / "x.rsp");
    EXPECT_TRUE(list.empty() || list.ends_with('\n'));
    const Lines lines = SplitLines(list);
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(1u, offered.count(line)) << line;
    // The lines kept are the first ones of the whole list.
    EXPECT_EQ(Lines(fullList.begin(), fullList.begin() + lines.size()), lines);
  }
}

// Each rename, each write and each link of a rebuild fails in turn (strace injects
// EIO into the n-th call, n = 1, 2, ... until a run has no call left to
// fail). A run that fails leaves the previous generation, its generation
// file included, byte for byte and answering exactly as before, and nothing
// beside it; a run that succeeds despite the fault (a failed write of a log
// line) leaves the new generation whole. Every file of the index, the
// generation file too, has had each of its writes and its rename fail.
TEST(FailingDisk, AFaultInAnyRenameOrWriteKeepsThePreviousGeneration) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  TempDir dir;
  WriteFile(dir / "old/one.zip", "1");
  WriteFile(dir / "old/sub/two.zip", "22");
  WriteFile(dir / "new/one.zip", "333");
  WriteFile(dir / "new/three.zip", "4444");
  fs::create_directory(dir / "out");
  const std::string modes = "SetMode PathAliases BinarySearch\n";
  WriteFile(dir / "old.cfg", modes + "FileArea old Depth 1 PW secret\nIndex out/idx\n");
  WriteFile(dir / "new.cfg", modes + "FileArea new Depth 1\nIndex out/idx\n");
  WriteFile(dir / "srif.cfg",
            "Address 2:5020/1\nIndex out/idx\nMailDir .\nSetMode BinarySearch\n"
            "Limit * Files 100\n");
  WriteFile(dir / "x.req", "*.zip !secret\n");
  WriteFile(dir / "x.srif",
            "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\nResponseList x.rsp\n");
  const auto answer = [&] {
    const Outcome outcome =
        RunToEnd(kSrifProgram, {"-c", "srif.cfg", "-s", "x.srif"}, {dir.path()});
    return std::to_string(outcome.status) + "\n" + ReadFile(dir / "x.rsp");
  };
  const auto generation = [&] {
    Lines files = IndexFiles(dir / "out/idx");
    files.push_back(ReadFile(dir / "out/idx.gen"));
    return files;
  };
  ASSERT_EQ(0, RunToEnd(kIndexProgram, {"-c", "new.cfg"}, {dir.path()}).status);
  const std::string newAnswer = answer();
  ASSERT_EQ(0, RunToEnd(kIndexProgram, {"-c", "old.cfg"}, {dir.path()}).status);
  Lines previous = generation();
  const std::string previousAnswer = answer();
  ASSERT_NE(previousAnswer, newAnswer);
  ASSERT_NE(std::string::npos, previousAnswer.find("/old/sub/two.zip\n"));
  const Lines names = DirectoryNames(dir / "out");

  // An index without generation file (an older indexer's) gets one for its
  // present files before the first rename, which then stays.
  struct Case {
    const char* call;
    bool withoutGeneration;
  };
  const Case kCases[] = {
      {"rename", false}, {"write", false}, {"link", false}, {"rename", true}, {"write", true}};
  std::set<std::string> seen;  // the messages of the failed runs
  for (const auto& [call, withoutGeneration] : kCases) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(n) +
                   (withoutGeneration ? " without generation file" : ""));
      if (withoutGeneration) {
        fs::remove(dir / "out/idx.gen");
        previous.back() = "";
      }
      ASSERT_LT(n, 100) << "the injection never ran out of calls";
      const std::string inject =
          "inject=" + std::string(call) + ":error=EIO:when=" + std::to_string(n);
      // LeakSanitizer cannot run under a tracer; the sanitizer build's leak
      // check is left to the other tests.
      const Outcome run =
          RunToEnd(strace,
                   {"-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "trace", "-e",
                    std::string("trace=") + call, "-e", inject, kIndexProgram, "-c", "new.cfg"},
                   {dir.path()});
      const bool injected = ReadFile(dir / "trace").find("(INJECTED)") != std::string::npos;
      if (run.status == 0) {
        EXPECT_EQ(newAnswer, answer());
        ASSERT_EQ(0, RunToEnd(kIndexProgram, {"-c", "old.cfg"}, {dir.path()}).status);
        previous = generation();
        if (!injected) break;
        continue;
      }
      EXPECT_EQ(1, run.status);
      EXPECT_TRUE(injected);
      for (const std::string& line : run.lines) seen.insert(line);
      Lines now = generation();
      if (withoutGeneration) now.back() = "";
      EXPECT_EQ(previous, now);
      EXPECT_EQ(previousAnswer, answer());
      Lines left = DirectoryNames(dir / "out");
      Lines expected = names;
      if (withoutGeneration) {  // the generation file may have been made
        std::erase(left, "idx.gen");
        std::erase(expected, "idx.gen");
      }
      EXPECT_EQ(expected, left) << "something was left beside the index";
    }
  }
  for (const char* file : {"data", "lookup", "alias", "offset", "generation"}) {
    EXPECT_EQ(1u, seen.count("Write error for index " + std::string(file) +
                             " file (out/idx)! (Input/output error)"))
        << file;
  }
}

}  // namespace
