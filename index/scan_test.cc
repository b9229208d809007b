// SPDX-License-Identifier: MIT
#include "index/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "index/indexer_fixture.h"
#include "tests/testing.h"

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

class ScanTest : public IndexerFixture {
 protected:
  // area/ with two files, a hidden one, a symbolic link, and sub/deeper/.
  void MakeArea() {
    WriteFile(dir / "area/NODELIST.Z12", "n");
    WriteFile(dir / "area/.profile", "p");
    WriteFile(dir / "area/files.bbs", "b");
    WriteFile(dir / "area/sub/archive.tar.gz", "a");
    WriteFile(dir / "area/sub/deeper/README", "r");
    fs::create_symlink(dir / "area/NODELIST.Z12", dir / "area/link.txt");
  }
};

TEST_F(ScanTest, DepthCountsLevelsBelowTheArea) {
  MakeArea();
  const std::string area = dir / "area";
  struct Case {
    int depth;
    Lines entries;
  };
  const Case kCases[] = {
      {0, {".profile|" + area + "/", "NODELIST.Z12|" + area + "/", "files.bbs|" + area + "/"}},
      {1,
       {".profile|" + area + "/", "NODELIST.Z12|" + area + "/", "archive.tar.gz|" + area + "/sub/",
        "files.bbs|" + area + "/"}},
      {2,
       {".profile|" + area + "/", "NODELIST.Z12|" + area + "/", "README|" + area + "/sub/deeper/",
        "archive.tar.gz|" + area + "/sub/", "files.bbs|" + area + "/"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.depth);
    state.indexEntries.Clear();
    state.fileCount = 0;
    EXPECT_TRUE(ScanArea(state, area, std::nullopt, c.depth, AutoMagic::kOff));
    EXPECT_EQ(c.entries, SortedEntries());  // the link is skipped without a word
    EXPECT_EQ(static_cast<std::int32_t>(c.entries.size()), state.fileCount);
  }
  EXPECT_FALSE(ScanArea(state, area, std::nullopt, -1, AutoMagic::kOff));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(dir.path(), fs::current_path());
}

// A file system that leaves d_type DT_UNKNOWN has every entry examined: the
// same entries, aliases and magic names come out as from a typed one. The
// area holds what the types tell apart: links to a file, to a directory and
// to nothing, a FIFO, a subdirectory and its own; the magic directory a link
// and a subdirectory beside its magic file.
TEST_F(ScanTest, UntypedEntriesAreExaminedToTheSameResult) {
  MakeArea();
  fs::create_directory_symlink(dir / "area/sub", dir / "area/dirlink");
  fs::create_symlink(dir / "gone", dir / "area/dangling");
  ASSERT_EQ(0, mkfifo((dir / "area/fifo").c_str(), 0644));
  WriteFile(dir / "magic/FILES", "../area/files.bbs\n");
  fs::create_symlink(dir / "magic/FILES", dir / "magic/LINK");
  fs::create_directory(dir / "magic/DIR");
  const std::string area = dir / "area";
  const Lines expected = {".profile|%0%/",
                          "FILES|../area/files.bbs",
                          "NODELIST.Z12|%0%/",
                          "NODELIST|%0%/NODELIST.Z12",
                          "README|%" + std::to_string(2 * area.size() + 6) + "%/",
                          "archive.tar.gz|%" + std::to_string(area.size() + 1) + "%/",
                          "archive.tar|%" + std::to_string(area.size() + 1) + "%/archive.tar.gz",
                          "files.bbs|%0%/",
                          "files|%0%/files.bbs",
                          "|%0%/.profile"};
  for (const EntryTypes types : {EntryTypes::kFromDirectory, EntryTypes::kExamined}) {
    SCOPED_TRACE(types == EntryTypes::kExamined ? "examined" : "from the directory");
    state.indexEntries.Clear();
    state.pathAliases.clear();
    state.fileCount = 0;
    state.entryTypes = types;
    state.modeFlags = kModePathAliases;
    ASSERT_TRUE(ScanArea(state, "area", std::nullopt, 2, AutoMagic::kOn));
    ASSERT_TRUE(ScanMagicPath(state, "magic"));
    EXPECT_EQ(expected, SortedEntries());
    ASSERT_EQ(3u, state.pathAliases.size());
    EXPECT_EQ((std::vector<std::string>{area, area + "/sub", area + "/sub/deeper"}),
              (std::vector<std::string>{state.pathAliases[0].path, state.pathAliases[1].path,
                                        state.pathAliases[2].path}));
    EXPECT_EQ(6, state.fileCount);
    EXPECT_EQ(dir.path(), fs::current_path());
  }
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ScanTest, AutoMagicAddsNamesWithoutTheLastExtension) {
  MakeArea();
  AddExclude(state.excludes, "*.bbs");
  AddExclude(state.excludes, "sub");  // excludes never match directories
  ASSERT_TRUE(ScanArea(state, "area", std::string("pw"), 2, AutoMagic::kOn));
  const std::string area = dir / "area";          // a relative area is stored absolute
  Lines expected = {"|" + area + "/.profile|pw",  // .profile loses all but its dot
                    ".profile|" + area + "/|pw",
                    "NODELIST.Z12|" + area + "/|pw",
                    "NODELIST|" + area + "/NODELIST.Z12|pw",
                    "README|" + area + "/sub/deeper/|pw",  // no dot, no second name
                    "archive.tar.gz|" + area + "/sub/|pw",
                    "archive.tar|" + area + "/sub/archive.tar.gz|pw"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, SortedEntries());
  EXPECT_EQ(4, state.fileCount);  // the AutoMagic names are not counted
}

TEST_F(ScanTest, PathAliasesNumberEveryDirectoryEntered) {
  WriteFile(dir / "a/one", "1");
  WriteFile(dir / "a/sub/two", "2");
  WriteFile(dir / "b/three.txt", "3");
  state.modeFlags = kModePathAliases;
  ASSERT_TRUE(ScanArea(state, dir / "a", std::nullopt, 1, AutoMagic::kOff));
  ASSERT_TRUE(ScanArea(state, dir / "b", std::nullopt, 0, AutoMagic::kOn));
  ASSERT_EQ(3u, state.pathAliases.size());
  const std::string a = dir / "a";
  EXPECT_EQ(a, state.pathAliases[0].path);
  EXPECT_EQ(a + "/sub", state.pathAliases[1].path);
  EXPECT_EQ(dir / "b", state.pathAliases[2].path);
  const std::int32_t sub = static_cast<std::int32_t>(a.size()) + 1;
  const std::int32_t b = sub + static_cast<std::int32_t>(a.size() + 4) + 1;
  EXPECT_EQ(sub, state.pathAliases[1].position);
  EXPECT_EQ(b, state.pathAliases[2].position);
  const std::string bField = "%" + std::to_string(b) + "%/";
  EXPECT_EQ((Lines{"one|%0%/", "three.txt|" + bField, "three|" + bField + "three.txt",
                   "two|%" + std::to_string(sub) + "%/"}),
            SortedEntries());
}

TEST_F(ScanTest, DirectoryFormBeyondTheLastAlias) {
  WriteFile(dir / "a/file", "f");
  state.modeFlags = kModePathAliases;
  for (std::uint32_t number = 1; number < kMaxAliases; ++number) {
    ASSERT_TRUE(AddPathAlias(state, number, "/d"));
  }
  ASSERT_TRUE(ScanArea(state, dir / "a", std::nullopt, 0, AutoMagic::kOff));  // alias 10,000
  ASSERT_TRUE(ScanArea(state, dir / "a", std::nullopt, 0, AutoMagic::kOff));  // none
  EXPECT_EQ(kMaxAliases, state.pathAliases.size());
  EXPECT_EQ((Lines{"file|%" + std::to_string(3 * (kMaxAliases - 1)) + "%/", "file|" + dir / "a/"}),
            Entries());
}

// US and LF cannot stand in a field of the index: such a file is left out,
// not written as lines that offer binkd.cfg (from the responder's directory)
// under the name x. A name with a blank or another control byte fits a line
// and is kept; binkd cannot send it, so it is named too. Each warning names
// the directory, control bytes escaped, and the outcome is the area's own,
// in whatever order the directory lists the names.
TEST_F(ScanTest, OddNamesAreLeftOutOrKeptWithAWarning) {
  const std::string area = dir / "area";
  struct Case {
    const char* file;
    const char* entry;    // none: left out
    const char* warning;  // {A} stands for the directory
  };
  const Case kCases[] = {
      {"x\x1f"
       "binkd.cfg\nq",
       nullptr, "Name not indexed, an index line cannot hold it (x\\x1Fbinkd.cfg\\nq in {A})."},
      {"bad\n2", nullptr, "Name not indexed, an index line cannot hold it (bad\\n2 in {A})."},
      {"new\nline/file", nullptr,
       "Directory not indexed, an index line cannot hold its path ({A}/new\\nline)."},
      {"secret notes.txt", "secret notes.txt|{A}/",
       "Name with a blank or control character indexed, binkd cannot send it (secret notes.txt in "
       "{A})."},
      {"tab\there", "tab\there|{A}/",
       "Name with a blank or control character indexed, binkd cannot send it (tab\\there in {A})."},
      {"cr\r", "cr\r|{A}/",
       "Name with a blank or control character indexed, binkd cannot send it (cr\\r in {A})."},
      {"plain.txt", "plain.txt|{A}/", nullptr},
  };
  const auto withArea = [&](std::string text) {
    for (std::size_t at; (at = text.find("{A}")) != std::string::npos;) text.replace(at, 3, area);
    return text;
  };
  // Each name alone and then all of them, so that a left-out name is once
  // the directory's last entry and once not.
  for (std::size_t only = 0; only <= std::size(kCases); ++only) {
    SCOPED_TRACE(only < std::size(kCases) ? kCases[only].file : "all");
    fs::remove_all(area);
    fs::create_directory(area);
    Lines entries;
    Lines warnings;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      if (only < std::size(kCases) && i != only) continue;
      WriteFile(area + "/" + kCases[i].file, "");
      if (kCases[i].entry) entries.push_back(withArea(kCases[i].entry));
      if (kCases[i].warning) warnings.push_back(withArea(kCases[i].warning));
    }
    state.indexEntries.Clear();
    log.head().logFile.reset(std::tmpfile());
    EXPECT_TRUE(ScanArea(state, "area", std::nullopt, 1, AutoMagic::kOff));
    std::sort(entries.begin(), entries.end());
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(entries, SortedEntries());
    Lines lines = log.Lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(warnings, lines);
  }
  EXPECT_FALSE(AddEntry(state, "ok", "/srv/", {}, std::string("pass\x1fword")));
  // A password of the configuration holding US fails its area, which the
  // message names instead of the password.
  log.head().logFile.reset(std::tmpfile());
  EXPECT_FALSE(ScanArea(state, "area", std::string("pass\x1fword"), 0, AutoMagic::kOff));
  EXPECT_EQ(Lines{"Bad character in index entry (" + area + ")!"}, log.Lines());
}

TEST_F(ScanTest, UnreadableAreas) {
  EXPECT_FALSE(ScanArea(state, "missing", std::nullopt, 0, AutoMagic::kOff));
  WriteFile(dir / "plain", "x");
  EXPECT_FALSE(ScanArea(state, dir / "plain", std::nullopt, 0, AutoMagic::kOff));
  EXPECT_EQ((Lines{"Can't access directory (" + dir / "missing" + ")! (No such file or directory)",
                   "Can't access directory (" + dir / "plain" + ")! (Not a directory)"}),
            log.Lines());
  EXPECT_TRUE(state.indexEntries.empty());
}

TEST_F(ScanTest, SubdirectoryThatCannotBeOpenedFailsTheArea) {
  // Even root cannot open a directory whose path is longer than the system
  // takes: here the tenth level below the area.
  std::string area = "area";
  while (dir.path().size() + area.size() < 1700) area += "/" + std::string(200, 'a');
  fs::create_directories(area);
  fs::current_path(area);  // a level at a time: mkdir takes no longer paths either
  for (int level = 1; level <= kMaxScanDepth; ++level) {
    fs::create_directory(std::string(255, 'd'));
    fs::current_path(std::string(255, 'd'));
  }
  fs::current_path(dir.path());
  EXPECT_FALSE(ScanArea(state, area, std::nullopt, kMaxScanDepth, AutoMagic::kOff));
  const Lines lines = log.Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(0u, lines[0].rfind("Can't access directory (" + dir.path() + "/area/", 0));
}

TEST_F(ScanTest, AreaThatCannotBeEnteredStillGetsItsAlias) {
  WriteFile(dir / "area/file", "f");
  // Readable, not searchable, for its owner too: a test run by a normal user
  // sees what nobody sees under root.
  ASSERT_EQ(0, chmod((dir / "area").c_str(), 0444));
  state.modeFlags = kModePathAliases;
  const std::optional<bool> checked = WithoutRoot([this] {
    const bool scanned = ScanArea(state, dir / "area", std::nullopt, 0, AutoMagic::kOff);
    return !scanned && state.indexEntries.empty() && state.pathAliases.size() == 1;
  });
  ASSERT_EQ(0, chmod((dir / "area").c_str(), 0755));  // for the removal
  if (!checked) GTEST_SKIP() << "no unprivileged user can reach the test directory";
  EXPECT_TRUE(*checked);
  EXPECT_EQ(Lines{"Processing error (" + dir / "area" + ")! (Permission denied)"}, log.Lines());
}

TEST_F(ScanTest, IsRegularFileNamesWhatItFound) {
  WriteFile(dir / "file", "f");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_directory(dir / "directory");
  EXPECT_TRUE(IsRegularFile("file"));
  EXPECT_FALSE(IsRegularFile("link"));
  EXPECT_FALSE(IsRegularFile("directory"));
  EXPECT_FALSE(IsRegularFile("missing"));
  EXPECT_FALSE(IsRegularFile(""));
  EXPECT_EQ((Lines{"No regular file (link)!", "No regular file (directory)!",
                   "Can't access file (missing)! (No such file or directory)",
                   "Can't access file ()! (No such file or directory)"}),
            log.Lines());
}

TEST_F(ScanTest, MagicFilesNameFilesRelativeToTheirDirectory) {
  WriteFile(dir / "files/allfiles.zip", "z");
  WriteFile(dir / "magic/rel.txt", "r");
  fs::create_symlink(dir / "files/allfiles.zip", dir / "magic/link");
  WriteFile(dir / "magic/FILES", dir /
                                     "files/allfiles.zip\n"
                                     "rel.txt\n"
                                     "link\n"
                                     "\n"
                                     "rel.txt\r\n"
                                     "gone");
  ASSERT_TRUE(ReadMagicFile(state, "magic/FILES"));  // relative to the current directory
  EXPECT_EQ(Lines{"magic/FILES|" + dir / "files/allfiles.zip"}, Entries());
  EXPECT_EQ(5u, log.Lines().size());
  state.indexEntries.Clear();
  state.fileCount = 0;
  AddExclude(state.excludes, "*.txt");  // keeps rel.txt from being read as a magic file
  ASSERT_TRUE(ScanMagicPath(state, "magic"));
  EXPECT_EQ(dir.path(), fs::current_path());
  EXPECT_EQ((Lines{"FILES|" + dir / "files/allfiles.zip", "FILES|rel.txt"}), Entries());
  EXPECT_EQ(2, state.fileCount);
  const Lines lines = log.Lines();
  EXPECT_EQ((Lines{"No regular file (link)!", "Can't access file ()! (No such file or directory)",
                   "Can't access file (rel.txt\\r)! (No such file or directory)",
                   "Can't access file (gone)! (No such file or directory)"}),
            Lines(lines.begin() + 5, lines.end()));
}

TEST_F(ScanTest, MagicPathFailures) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    bool result;
  };
  const Case kCases[] = {
      {"empty", {}, false},
      {"ok", {{"A", "A\n"}}, true},
      {"overflow", {{"A", "A\n" + std::string(kMaxLineLength, 'x') + "\nA\n"}}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::create_directory(dir / c.name);
    for (const auto& [name, content] : c.files) WriteFile(dir / c.name + "/" + name, content);
    EXPECT_EQ(c.result, ScanMagicPath(state, c.name));
  }
  EXPECT_FALSE(ScanMagicPath(state, "missing"));
  EXPECT_EQ((Lines{"Input overflow for magic file (A)!",
                   "Can't access directory (missing)! (No such file or directory)"}),
            log.Lines());
  EXPECT_EQ((Lines{"A|A", "A|A"}), Entries());  // the overflow ended the second file
}

TEST_F(ScanTest, UnreadableMagicFileAndDirectory) {
  WriteFile(dir / "magic/A", "A\n");
  ASSERT_EQ(0, chmod((dir / "magic/A").c_str(), 0));
  WriteFile(dir / "closed/B", "B\n");
  ASSERT_EQ(0, chmod((dir / "closed").c_str(), 0));  // closed to its owner too
  const std::optional<bool> checked = WithoutRoot([this] {
    return !ScanMagicPath(state, "magic") && !ScanMagicPath(state, "closed") &&
           !ScanArea(state, "closed", std::nullopt, 0, AutoMagic::kOff);
  });
  ASSERT_EQ(0, chmod((dir / "closed").c_str(), 0755));  // for the removal
  if (!checked) GTEST_SKIP() << "no unprivileged user can reach the test directory";
  EXPECT_TRUE(*checked);
  EXPECT_EQ((Lines{"Couldn't open magic file (A)! (Permission denied)",
                   "Can't access directory (closed)! (Permission denied)",
                   "Can't access directory (" + dir / "closed" + ")! (Permission denied)"}),
            log.Lines());
}

// A line too long for the index costs only itself.
TEST_F(ScanTest, LineBeyondTheLimitIsLeftOut) {
  // "LONG" US path LF: a path of 4088 bytes makes a line of 4094, which fits.
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += std::string(200, 'd') + "/";
  const std::string fits = deep + std::string(kMaxIndexLine - 6 - deep.size(), 'f');
  const std::string over = deep + std::string(kMaxIndexLine - 4 - deep.size(), 'o');
  WriteFile(fits, "f");  // relative: the absolute path is longer than the system takes
  WriteFile(over, "o");
  WriteFile(dir / "LONG", fits + "\n" + over + "\n" + fits + "\n");
  EXPECT_TRUE(ReadMagicFile(state, "LONG"));
  EXPECT_EQ((Lines{"LONG|" + fits, "LONG|" + fits}), Entries());
  EXPECT_EQ(2, state.fileCount);
  EXPECT_EQ(Lines{"Index line too long (LONG)!"}, log.Lines());
}

// Only the last component is a pattern; the run and the check both split so.
struct SplitCase {
  const char* file;
  const char* directory;  // nullptr: one file, no pattern
  const char* pattern;
};
const SplitCase kSplitCases[] = {
    {"NODELIST.*", ".", "NODELIST.*"},
    {"nl/NODELIST.?", "nl", "NODELIST.?"},
    {"/N*", "/", "N*"},
    {"/pub/nl//N*", "/pub/nl/", "N*"},
    {"NODELIST.123", nullptr, nullptr},
    {"nl*/NODELIST", nullptr, nullptr},  // a wildcard above the last slash is a name
};
TEST(SplitMagicPattern, DirectoryAndLastComponent) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.file);
    const std::optional<MagicPattern> magic = SplitMagicPattern(c.file);
    ASSERT_EQ(c.directory != nullptr, magic.has_value());
    if (magic) {
      EXPECT_EQ(c.directory, magic->directory);
      EXPECT_EQ(c.pattern, magic->pattern);
    }
  }
}

}  // namespace
