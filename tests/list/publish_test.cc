// SPDX-License-Identifier: MIT
// What tulix-list publishes beside a list: descriptions from FILE_ID.DIZ,
// lists of new files, zipped lists and web pages, run as a sysop runs them.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "tests/archive_fixture.h"
#include "tests/testing.h"

namespace {

constexpr const char* kEnded = "tulix-list v3.05 ended.";
// Last log line of a run that a faulty script line stops; the exit status is then 1.
constexpr const char* kFailed = "tulix-list v3.05 ended with error!";
// Far outside the 14 days the new-files test asks for, so a file given this time does not count as
// new.
constexpr std::time_t kLongAgo = 1367409600;  // 2013-05-01 12:00 UTC

constexpr const char* kListLayout =
    "Define Filelist NameFormat DOS SizePos 14 SizeWidth 6 SizeFormat Unit DatePos 21 "
    "DateFormat ISO CounterPos 32 CounterFormat Square-2 DescPos 37 DescWidth 42\n";

// Returns void because ASSERT_EQ needs that; a failed assertion leaves just this helper, not the
// calling test.
void Backdate(const std::string& path, std::time_t when) {
  const utimbuf times{when, when};
  ASSERT_EQ(0, utime(path.c_str(), &times));
}

class PublishRun : public ::testing::Test {
 protected:
  // The program runs in the temporary directory, so relative paths in the script resolve there.
  // The log is not removed here; a test that judges the log's last lines must delete the old one
  // first.
  ProgramResult Run(const std::string& script) {
    WriteFile(dir_ / "list.cfg", script);
    return RunProgram(kListProgram, {"-c", "list.cfg", "-l", "list.log"}, dir_.path());
  }
  std::vector<std::string> Log() { return LogLines(ReadFile(dir_ / "list.log")); }
  // Compares whole lines as LogLines returns them; a part of a line is no match.
  bool Logged(const std::string& line) {
    const std::vector<std::string> log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  TempDir dir_;
};

TEST_F(PublishRun, NewFilesListsAndCountsOnlyTheLastDays) {
  WriteFile(dir_ / "areas/old/old.zip", "old");
  Backdate(dir_ / "areas/old/old.zip", kLongAgo);
  WriteFile(dir_ / "areas/mixed/a.zip", "aaaa");
  Backdate(dir_ / "areas/mixed/a.zip", kLongAgo);
  WriteFile(dir_ / "areas/mixed/b.zip", "bb");
  // 13 days lies inside the window of 14 with a day to spare, so the time the run itself takes
  // cannot push the file out.
  Backdate(dir_ / "areas/mixed/b.zip", std::time(nullptr) - 13 * 86400);
  WriteFile(dir_ / "areas/mixed/c.zip", "c");  // now
  ASSERT_EQ(0, Run(std::string(kListLayout) + "FileList ./new.txt Newer 14\n"
                                              "FileArea Old Path areas/old\n"
                                              "FileArea Mixed Path areas/mixed\n")
                   .status);
  const std::string list = ReadFile(dir_ / "new.txt");
  // The search is case-sensitive: it looks for the area's heading, which old.zip would not match.
  EXPECT_EQ(std::string::npos, list.find("Old")) << list;  // no new file: left out
  EXPECT_NE(std::string::npos, list.find("\nMixed\n")) << list;
  EXPECT_EQ(std::string::npos, list.find("a.zip")) << list;
  EXPECT_NE(std::string::npos, list.find("\nb.zip             2 ")) << list;
  EXPECT_NE(std::string::npos, list.find("\nc.zip             1 ")) << list;
  // b.zip's 2 bytes and c.zip's 1 make 3; the 4 bytes of a.zip and the 3 of old.zip must not be
  // counted.
  EXPECT_TRUE(Logged("Processed 2 files / 3 Bytes for new.txt.")) << ReadFile(dir_ / "list.log");
}

TEST_F(PublishRun, ZipAndWebPageBesideTheList) {
  WriteFile(dir_ / "areas/a/x.zip", "xx");
  // The last three bytes are box-drawing characters in CP437; the page is expected to hold them as
  // U+2554, U+2550 and U+2557.
  WriteFile(dir_ / "areas/a/files.bbs", "x.zip [3] <b>bold</b> & \"quoted\" \xc9\xcd\xbb\n");
  WriteFile(dir_ / "areas/a/dir.bbs", "Area <A>\n");
  // A stale file under the name the bare Zip line derives from allfiles.txt, so the run has to
  // replace it.
  WriteFile(dir_ / "lists/allfiles.zip", "old zip");
  // Zip and HtmlList belong to the FileList above them, and the second FileList starts a list of
  // its own. FILES.ZIP has no directory, yet is expected beside its list in lists/, not in the
  // working directory.
  ASSERT_EQ(0, Run(std::string(kListLayout) +
                   "Define files.bbs Free\nExclude *.bbs\nInfoMode files.bbs\n"
                   "FileList lists/allfiles.txt\nZip\nHtmlList lists/allfiles.html\n"
                   "AddText Welcome\nFileArea \"Tools & <toys>\" Path areas/a\n"
                   "FileList lists/other.txt\nZip FILES.ZIP\nFileArea A Path areas/a\n")
                   .status)
      << ReadFile(dir_ / "list.log");
  // Compares the full set of names, so a temporary file left behind would fail the test too.
  EXPECT_EQ((std::vector<std::string>{"FILES.ZIP", "allfiles.html", "allfiles.txt", "allfiles.zip",
                                      "other.txt"}),
            DirectoryNames(dir_ / "lists"));
  // One member, the whole list, named as it.
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  ASSERT_EQ(ARCHIVE_OK, archive_read_open_filename(a, (dir_ / "lists/allfiles.zip").c_str(), 4096));
  archive_entry* entry = nullptr;
  ASSERT_EQ(ARCHIVE_OK, archive_read_next_header(a, &entry));
  EXPECT_STREQ("allfiles.txt", archive_entry_pathname(entry));
  const std::string list = ReadFile(dir_ / "lists/allfiles.txt");
  // One byte more than the list: a member longer than the list would fill it and differ, where a
  // buffer of equal size would hide the surplus.
  std::string member(list.size() + 1, '\0');
  member.resize(static_cast<std::size_t>(archive_read_data(a, member.data(), member.size())));
  EXPECT_EQ(list, member);
  EXPECT_EQ(ARCHIVE_EOF, archive_read_next_header(a, &entry));
  archive_read_free(a);

  const std::string page = ReadFile(dir_ / "lists/allfiles.html");
  // Both the area's name from the cfg and the text from dir.bbs must be escaped, or their angle
  // brackets would become tags.
  EXPECT_NE(std::string::npos, page.find("<h2 id=\"area-1\">Tools &amp; &lt;toys&gt;</h2>\n"
                                         "<p>Area &lt;A&gt;</p>"))
      << page;
  // The counter [3] from files.bbs gets a cell of its own, and the rest of that line is the
  // description.
  EXPECT_NE(std::string::npos,
            page.find("<td class=\"n\">3</td><td>&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot; "
                      "\u2554\u2550\u2557</td>"))
      << page;
  const std::string tidy = FindCommand("tidy");
  // The skip leaves the test here, after the checks that need no tidy; a failure among those still
  // counts.
  if (tidy.empty()) GTEST_SKIP() << "tidy is not installed (Debian package tidy)";
  // tidy exits with 1 for warnings and 2 for errors, so 0 demands a page without either.
  const ProgramResult checked = RunProgram(tidy, {"-q", "-e", dir_ / "lists/allfiles.html"});
  EXPECT_EQ(0, checked.status) << checked.err;
}

TEST_F(PublishRun, FaultyLinesEndTheScript) {
  struct FaultCase {
    const char* name;
    std::string lines;
    const char* message;  // the last message before the end line; nullptr: none of its own
  };
  const FaultCase kCases[] = {
      {"Zip without a list", "Zip\n", nullptr},
      {"HtmlList without a list", "HtmlList a.html\n", nullptr},
      {"HtmlList after an area", "FileList a.txt\nFileArea A Path .\nHtmlList a.html\n",
       "HtmlList in cfg line 4 comes after a FileArea of its list!"},
      {"Newer without days", "FileList a.txt Newer\n",
       "Syntax error in cfg file, line 2! (list.cfg: bad \"FileList\" line)"},
      {"Newer of 0 days", "FileList a.txt Newer 0\n",
       "Syntax error in cfg file, line 2! (list.cfg: Newer takes 1 to 36500 days, not \"0\")"},
      {"an unknown charset", "Charset NO-SUCH\n",
       "Syntax error in cfg file, line 2! (list.cfg: iconv knows no charset \"NO-SUCH\")"},
      {"a second charset", "Charset CP437\nCharset CP850\n", "Charset already set!"},
      {"a ZIP over its own list", "FileList all.zip\nZip\n",
       "Syntax error in cfg file, line 3! (list.cfg: the ZIP would replace its own list)"},
  };
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this, lines of an earlier case could stand in for those of the current one.
    std::filesystem::remove(dir_ / "list.log");
    EXPECT_EQ(1, Run(std::string(kListLayout) + c.lines).status);
    const std::vector<std::string> log = Log();
    // Start and end line are the least a run logs; the check also guards back() here and on the
    // shortened copy below.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(kFailed, log.back());
    // Without a message of its own, the start line comes right before the end
    // line; a list open at the failing line says that it was not replaced.
    std::vector<std::string> before(log.begin(), log.end() - 1);
    if (before.back().ends_with(" not replaced: the list was not written to its end!")) {
      before.pop_back();
    }
    ASSERT_FALSE(before.empty());
    // With no message expected, the start line must come last, which proves that nothing else was
    // logged before the end.
    EXPECT_EQ(c.message != nullptr ? c.message : "tulix-list v3.05 started.", before.back());
  }
}

// A DIZ whose lines look like a counter and like an entry of another file.
const std::string kDiz =
    "[99999]\r\nOTHER.ZIP    [3] looks like an entry\r\n+ a plus line\r\n\x1b[1mbold\x1b[0m\r\n";

TEST_F(PublishRun, DizDescriptionsReadBackAfterUpdate) {
  struct LayoutCase {
    const char* name;
    const char* bbsLayout;
  };
  const LayoutCase kLayouts[] = {
      {"free form", "Define files.bbs Free\n"},
      {"fixed columns",
       "Define files.bbs NameFormat DOS CounterPos 14 CounterFormat Square-2 "
       "DescPos 19\n"},
  };
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    // Drops the files.bbs that the previous layout's run rewrote; its descriptions would otherwise
    // be read again.
    std::filesystem::remove_all(dir_ / "area");
    WriteFile(dir_ / "area/tool.zip",
              MakeArchive({{"tool.exe", "MZ"}, {"FILE_ID.DIZ", kDiz}}, "zip"));
    WriteFile(dir_ / "area/pkg.tgz",
              MakeArchive({{"pkg/DESC.SDI", "A tarball\n"}}, "ustar", "gzip"));
    // Begins with the signature of a ZIP's local header, so it looks like an archive but cannot be
    // read as one. The run must log that and still exit with 0.
    WriteFile(dir_ / "area/broken.zip", "PK\x03\x04 not really an archive at all, only its mark");
    WriteFile(dir_ / "area/readme.txt", "plain text");
    // Empty, so the descriptions in the first list can come from nowhere but the archives.
    WriteFile(dir_ / "area/files.bbs", "");
    // Both runs share this head. files.bbs is excluded because the first run makes it grow, and a
    // listed size could then make the two lists differ.
    const std::string head = std::string(kListLayout) + c.bbsLayout + "Exclude files.bbs\n";
    ASSERT_EQ(0, Run(head + "InfoMode files.bbs Update Diz\nFileList first.txt\n"
                            "FileArea A Path area\n")
                     .status);
    EXPECT_TRUE(Logged("No description from area/broken.zip: broken archive!"))
        << ReadFile(dir_ / "list.log");
    const std::string first = ReadFile(dir_ / "first.txt");
    // "[ 0]" is the real counter; "[99999]" after it is description text. The carriage returns and
    // the escape sequences around "bold" are gone.
    EXPECT_NE(std::string::npos,
              first.find("[ 0] [99999]\n"
                         "                                    OTHER.ZIP    [3] looks like an "
                         "entry\n"
                         "                                    + a plus line\n"
                         "                                    bold\n"))
        << first;
    EXPECT_NE(std::string::npos, first.find("[ 0] A tarball\n")) << first;
    // Without Diz, the next run reads the same descriptions from files.bbs,
    // and the lines of the DIZ stay description: no counter, no entry.
    ASSERT_EQ(0,
              Run(head + "InfoMode files.bbs\nFileList second.txt\nFileArea A Path area\n").status);
    // The equality proves the round trip: what Update wrote to files.bbs parses back to the same
    // counters and descriptions.
    EXPECT_EQ(first, ReadFile(dir_ / "second.txt")) << ReadFile(dir_ / "area/files.bbs");
    EXPECT_EQ(std::string::npos, first.find("\nOTHER.ZIP")) << first;
  }
}

// The example node as make demo runs it: lists, the new files, the ZIP, the
// page, the description from tools.zip, and then the index that serves them.
TEST(ExampleNode, PublishesEveryOutputAndTheIndexServesThem) {
  TempDir dir;
  // Works on a copy, so the run's output does not land in the example directory.
  std::filesystem::copy(TULIX_EXAMPLE_DIR, dir.path(), std::filesystem::copy_options::recursive);
  // Set after the copy, so the file is old whatever time copying gave it.
  Backdate(dir / "node/areas/nodelist/NODELIST.352", kLongAgo);
  std::filesystem::create_directory(dir / "index");
  const ProgramResult list =
      RunProgram(kListProgram, {"-c", "etc/list.cfg", "-l", "list.log"}, dir.path());
  ASSERT_EQ(0, list.status) << ReadFile(dir / "list.log");
  const std::string all = ReadFile(dir / "allfiles.txt");
  // Pins the size of the example's tools.zip, 349 bytes; a change to that archive has to change
  // this number too.
  EXPECT_NE(std::string::npos, all.find("tools.zip       349 ")) << all;
  EXPECT_NE(std::string::npos, all.find("TULIX TOOLS v1.0 - helper scripts for the\n")) << all;
  const std::string fresh = ReadFile(dir / "newfiles.txt");
  EXPECT_NE(std::string::npos, fresh.find("NODEDIFF.352")) << fresh;
  EXPECT_EQ(std::string::npos, fresh.find("NODELIST.352")) << fresh;
  EXPECT_TRUE(FileExists(dir / "allfiles.zip"));
  const std::string tidy = FindCommand("tidy");
  // No GTEST_SKIP here: it would leave the test before the index and the request are tried.
  if (!tidy.empty()) {
    const ProgramResult checked = RunProgram(tidy, {"-q", "-e", dir / "allfiles.html"});
    EXPECT_EQ(0, checked.status) << checked.err;
  }
  // Must follow the list run, whose output files are what the index is to find.
  const ProgramResult index =
      RunProgram(kIndexProgram, {"-c", "etc/index.cfg", "-l", "index.log"}, dir.path());
  ASSERT_EQ(0, index.status) << ReadFile(dir / "index.log");
  const ProgramResult answer =
      RunProgram(kSrifProgram,
                 {"-c", "etc/srif.cfg", "--try", "2:5020/1234.5", "FILES", "NEWFILES"}, dir.path());
  // The answers come in the order of the request, FILES before NEWFILES; what follows these two
  // lines is left open.
  EXPECT_TRUE(answer.out.starts_with("+allfiles.zip\n+newfiles.txt\n")) << answer.out << answer.err;
}

}  // namespace
