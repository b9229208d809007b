// SPDX-License-Identifier: MIT
// tulix-list run on small area trees, as a sysop would run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>

#include "tests/testing.h"

namespace {

// Starts the list program in a temporary folder with a small script and compares exit status,
// messages, the list and the rewritten files.bbs with literal text. The ListRun tests share a tree
// that SetUp builds anew for each test; Run stores the script as list.cfg and starts the program,
// and Log reads back a log that grows with each run of a test, so later runs are checked from its
// end. The ListScript tests make their own folders and give no -l, so they find the messages on
// standard output.
constexpr const char* kEnded = "tulix-list v3.05 ended.";
// The closing line of a run that returns status 1; kEnded goes with status 0.
constexpr const char* kFailed = "tulix-list v3.05 ended with error!";

constexpr const char* kLayouts =
    "Define files.bbs NameFormat DOS CounterPos 14 CounterFormat Square-2 DescPos 19\n"
    "Define Filelist NameFormat DOS SizePos 14 SizeWidth 6 SizeFormat Unit DatePos 21 "
    "DateFormat ISO DescPos 32 DescWidth 30\n";

// Writes a file dated 1 May 2013, noon local time.
void WriteDated(const std::string& path, const std::string& content) {
  WriteFile(path, content);
  // The fields count from their own origins: year 113 is 1900 + 113 = 2013, and month 4 is May
  // because January is 0.
  std::tm noon{};
  noon.tm_year = 113;
  noon.tm_mon = 4;
  noon.tm_mday = 1;
  noon.tm_hour = 12;
  // With -1 mktime finds out itself whether daylight saving time applies, so the stamp is noon in
  // the zone the tests run in and the list prints 2013-05-01.
  noon.tm_isdst = -1;
  const utimbuf times{std::mktime(&noon), std::mktime(&noon)};
  // A failure leaves only this helper: a test body that called it goes on, while a failure during
  // SetUp makes gtest skip the body.
  ASSERT_EQ(0, utime(path.c_str(), &times));
}

// Splits standard output the way Log splits the log file, so expected lines are written alike for
// both.
std::vector<std::string> StdoutLines(const ProgramResult& result) { return LogLines(result.out); }

// Two areas: one with files.bbs and dir.bbs, one without either.
class ListRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // 1000000 bytes are 976.56 kBytes, listed as 976k: the fraction is cut off, not rounded.
    WriteDated(dir_ / "areas/nodes/NODELIST.352", std::string(1000000, 'n'));
    WriteDated(dir_ / "areas/nodes/NODEDIFF.352", "diff");
    // Two dots make this no 8.3 name. The DOS layouts leave it out of the list, yet it counts in
    // the total of processed files; NameFormat Long lists it.
    WriteDated(dir_ / "areas/nodes/a.b.c", "not 8.3");
    // The first description has 44 characters, more than the 30 the list has room for, and goes on
    // in a line indented to column 19. OLD.352 is not in the folder, and NODEDIFF.352 has no line
    // here, so it is listed with n/a.
    WriteDated(dir_ / "areas/nodes/files.bbs",
               "NODELIST.352 [ 7] Nodelist of zone 2, day 352, the whole world\n"
               "                  uncompressed\n"
               "OLD.352      [ 1] deleted long ago\n");
    WriteDated(dir_ / "areas/nodes/dir.bbs", "Nodelists and diffs\n");
    WriteDated(dir_ / "areas/misc/readme.txt", "hello");
  }
  // The program starts in the temporary folder, so relative paths in the script are found there
  // and expected messages need not contain the folder's name. Each call replaces list.cfg but
  // keeps the same log.
  ProgramResult Run(const std::string& script) {
    WriteFile(dir_ / "list.cfg", script);
    return RunProgram(kListProgram, {"-c", "list.cfg", "-l", "list.log"}, dir_.path());
  }
  std::vector<std::string> Log() { return LogLines(ReadFile(dir_ / "list.log")); }

  TempDir dir_;
};

TEST_F(ListRun, WritesBlocksInScriptOrder) {
  // The first area takes the text under its title from dir.bbs. Reset InfoMode stops both
  // description files from being looked for in the second area, whose text comes from Info.
  const ProgramResult result = Run(std::string(kLayouts) +
                                   "Exclude files.bbs\n"
                                   "Exclude dir.bbs\n"
                                   "InfoMode files.bbs dir.bbs\n"
                                   "FileList lists/all.txt\n"
                                   "AddText \"Files of 2:240/1234\"\n"
                                   "FileArea Nodelists Path areas/nodes\n"
                                   "Reset InfoMode\n"
                                   "FileArea \"Other files\" Path areas/misc Info Daily\n");
  // The list's folder does not exist: the list cannot be created.
  EXPECT_EQ(1, result.status);
  // Only the closing line follows this message: a FileList that fails ends the run before any area
  // is processed.
  EXPECT_EQ("Couldn't open filelist (lists/all.txt)! (No such file or directory)", Log().end()[-2]);

  const std::string dashes(61, '-');
  // Writing this file creates the folder lists, so the same script can now make its list.
  WriteFile(dir_ / "lists/old", "");
  ASSERT_EQ(0, Run(ReadFile(dir_ / "list.cfg")).status);
  // The description is cut after a whole word: "Nodelist of zone 2, day 352," has 28 characters,
  // "the" would end at 32, past the width of 30, and ~ marks the cut. The second line of the
  // description is not joined to the first but gets its own line.
  EXPECT_EQ(
      "Files of 2:240/1234\n"
      "\n" +
          dashes + "\nNodelists\nNodelists and diffs\n" + dashes +
          "\n"
          "NODEDIFF.352      4 2013-05-01 n/a\n"
          "NODELIST.352   976k 2013-05-01 Nodelist of zone 2, day 352,~\n"
          "                               uncompressed\n"
          "\n" +
          dashes + "\nOther files\nDaily\n" + dashes +
          "\n"
          "readme.txt        5 2013-05-01 n/a\n",
      ReadFile(dir_ / "lists/all.txt"));
  const std::vector<std::string> log = Log();
  // The first run's lines are still in the log, so the second run is its last seven lines; one
  // more is taken here and skipped below. The 6 files are five in areas/nodes and one in
  // areas/misc, as excluded files and a.b.c are counted too.
  const std::vector<std::string> run(log.end() - 8, log.end());
  EXPECT_EQ(
      (std::vector<std::string>{"tulix-list v3.05 started.", "Processing path: areas/nodes",
                                "Reading: areas/nodes/dir.bbs", "Reading: areas/nodes/files.bbs",
                                "Processing path: areas/misc",
                                "Processed 6 files / 976 kBytes for all.txt.", kEnded}),
      std::vector<std::string>(run.begin() + 1, run.end()));
}

// Under a fixed layout a line that does not fit costs only that line: the
// file is listed without description, Update keeps the line as it was read,
// later areas are still listed, and the run ends with error.
TEST_F(ListRun, MisfitLineCostsOnlyThatLine) {
  WriteDated(dir_ / "areas/misc/files.bbs",
             "readme.txt only a name\r\n"
             "NAME.HTML    no 8.3 name\n"
             "    its second line\n");
  WriteDated(dir_ / "areas/misc/NAME.HTML", "12");
  const std::string script = std::string(kLayouts) +
                             "Exclude files.bbs\n"
                             "InfoMode files.bbs Update\n"
                             "FileList ./all.txt\n"
                             "FileArea Misc Path areas/misc\n"
                             "FileArea Nodelists Path areas/nodes\n";
  EXPECT_EQ(1, Run(script).status);
  const std::string list = ReadFile(dir_ / "all.txt");
  EXPECT_NE(std::string::npos, list.find("\nreadme.txt        5 2013-05-01 n/a\n")) << list;
  EXPECT_NE(std::string::npos, list.find("\nNODELIST.352   976k 2013-05-01 Nodelist")) << list;
  // The DOS layout does not list NAME.HTML, but keeps its lines.
  const std::string kept =
      "NAME.HTML    no 8.3 name\n"
      "    its second line\n"
      "readme.txt only a name\r\n";
  // The order has changed: the fixed layout is written back sorted by name, uppercase first, and a
  // continuation line moves along with its name.
  EXPECT_EQ(kept, ReadFile(dir_ / "areas/misc/files.bbs"));
  const std::vector<std::string> log = Log();
  const std::string path = "areas/misc/files.bbs";
  // The start line and the line for areas/misc are skipped. Line numbers in these messages are
  // those of files.bbs, not of the script, and the last entry shows that the run went on to the
  // next area.
  EXPECT_EQ((std::vector<std::string>{"Reading: " + path,
                                      "Maximum field width exceeded (line 1)! (" + path +
                                          ", file readme.txt; Define files.bbs Free would fit it)",
                                      "No DOS-style filename (line 2)! (" + path +
                                          ", file NAME.HTML; NameFormat Long would fit it)",
                                      "Writing: " + path, "Processing path: areas/nodes"}),
            std::vector<std::string>(log.begin() + 2, log.begin() + 7));
  EXPECT_EQ(kFailed, log.back());
  // The next run keeps them again, byte for byte.
  EXPECT_EQ(1, Run(script).status);
  EXPECT_EQ(kept, ReadFile(dir_ / "areas/misc/files.bbs"));
}

// A files.bbs that cannot be read to its end is never rewritten; the area is
// listed with what was read, and the run ends with error.
TEST_F(ListRun, UnreadableFilesBbsIsNeverRewritten) {
  // The text is a std::string because one case holds NUL bytes, which would end a C string early.
  struct StopCase {
    const char* name;
    std::string text;
    const char* message;
  };
  const std::string head = "NODELIST.352 [ 7] Nodelist\nNODEDIFF.352 [ 1] Diff\n";
  const StopCase kCases[] = {
      {"a line over 4094 characters", head + std::string(5000, 'x') + "\nOLD.352      [ 1] a\n",
       "Input overflow for areas/nodes/files.bbs (line 3)!"},
      {"a zeroed block", head + std::string(4096, '\0') + "NEW.352      [ 2] b\n",
       "NUL byte in areas/nodes/files.bbs (line 3)!"},
  };
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "areas/nodes/files.bbs", c.text);
    EXPECT_EQ(1, Run(std::string(kLayouts) + "InfoMode files.bbs Update\n"
                                             "FileList ./all.txt\n"
                                             "FileArea Nodelists Path areas/nodes\n")
                     .status);
    EXPECT_EQ(c.text, ReadFile(dir_ / "areas/nodes/files.bbs"));
    EXPECT_NE(std::string::npos, ReadFile(dir_ / "all.txt").find(" 2013-05-01 Diff\n"));
    const std::vector<std::string> log = Log();
    // Both cases write to the same log, so the lines are counted from its end; the last two, the
    // total and the closing line, are left out here.
    EXPECT_EQ((std::vector<std::string>{
                  c.message, "Kept areas/nodes/files.bbs as it was: it was not read to its end!"}),
              std::vector<std::string>(log.end() - 4, log.end() - 2));
    EXPECT_EQ(kFailed, log.back());
  }
}

// The free-form layout: Update writes an unchanged area back byte for byte,
// its order, blanks, counters, continuation lines and CR LF line ends too.
TEST_F(ListRun, FreeLayoutKeepsAnUnchangedAreaAsItWas) {
  // The pattern .* is a wildcard for names that begin with a dot, not a regular expression: it
  // takes .hidden but leaves a.b.c, which the list below shows.
  const std::string script =
      "Define files.bbs Free\n"
      "Define Filelist NameFormat Long NameWidth 14 SizePos 16 SizeWidth 6 SizeFormat Unit "
      "CounterPos 23 CounterFormat Square-3 DescPos 29 DescWidth 40\n"
      "Exclude files.bbs\nExclude dir.bbs\nExclude .*\n"
      "InfoMode files.bbs Update\n"
      "FileList ./all.txt\n"
      "FileArea Nodelists Path areas/nodes\n";
  // Update adds files that have no line yet, so if the exclude missed this file, files.bbs would
  // gain a line and the comparison below would fail.
  WriteDated(dir_ / "areas/nodes/.hidden", "x");
  // Each line has something a rewrite could easily lose: an empty line, a counter without padding,
  // a tab, trailing blanks, a missing last line end. The line for dir.bbs stays although that file
  // is excluded from the list.
  const std::string bbs =
      "-- Nodelists of zone 2 --\r\n"
      "\r\n"
      "NODELIST.352 [7] Nodelist of zone 2\r\n"
      "             + uncompressed\r\n"
      "| the whole world\r\n"
      "a.b.c\tnot 8.3, a tab after the name\r\n"
      "NODEDIFF.352     Diff   \r\n"
      "dir.bbs [12] the title";  // no line end at the end of the file
  WriteDated(dir_ / "areas/nodes/files.bbs", bbs);
  ASSERT_EQ(0, Run(script).status);
  EXPECT_EQ(bbs, ReadFile(dir_ / "areas/nodes/files.bbs"));
  // The list sets its own form: [7] becomes [  7], and a file without a counter gets [  0]. A
  // continuation line loses its leading | but keeps a +. Comparing from NODEDIFF on skips the area
  // heading.
  EXPECT_EQ(
      "NODEDIFF.352        4 [  0] Diff   \n"
      "NODELIST.352     976k [  7] Nodelist of zone 2\n"
      "                            + uncompressed\n"
      "                            the whole world\n"
      "a.b.c               7 [  0] not 8.3, a tab after the name\n",
      ReadFile(dir_ / "all.txt").substr(ReadFile(dir_ / "all.txt").find("NODEDIFF")));

  // A file gone and two new ones: the lines of the gone one stay (a line may
  // name no file at all, as the heading does), the new ones come at the end,
  // by name, with the file's line end.
  ASSERT_EQ(0, unlink((dir_ / "areas/nodes/a.b.c").c_str()));
  WriteDated(dir_ / "areas/nodes/new file", "n");
  WriteDated(dir_ / "areas/nodes/NEW.ZIP", "n");
  ASSERT_EQ(0, Run(script).status);
  // The old last line had no line end, so the first CR LF closes it. NEW.ZIP is then filled to 12
  // columns and followed by a blank.
  const std::string updated = bbs + "\r\nNEW.ZIP      n/a\r\n";  // every old line as it was
  EXPECT_EQ(updated, ReadFile(dir_ / "areas/nodes/files.bbs"));
  const std::string list = ReadFile(dir_ / "all.txt");
  // A name with a blank cannot stand in a free-form files.bbs, but is listed.
  EXPECT_NE(std::string::npos, list.find("\nnew file            1 [  0] n/a\n")) << list;
  EXPECT_EQ(std::string::npos, list.find("a.b.c")) << list;
  // This run reads its own addition: n/a is now the description of NEW.ZIP, and the file must not
  // be added a second time.
  ASSERT_EQ(0, Run(script).status);
  EXPECT_EQ(updated, ReadFile(dir_ / "areas/nodes/files.bbs"));
  EXPECT_EQ(list, ReadFile(dir_ / "all.txt"));
}

// With the sample's InfoMode files.bbs dir.bbs, an area without dir.bbs is
// listed without description and warned of; an area that cannot be read is
// left out with its line, the areas after it are listed whole, and the run
// fails. The list is replaced only by one written to its end.
TEST_F(ListRun, ABadAreaCostsOnlyItself) {
  const std::string areas = std::string(kLayouts) +
                            "Exclude files.bbs\nExclude dir.bbs\n"
                            "InfoMode files.bbs dir.bbs\n"
                            "FileList ./all.txt\n"
                            "FileArea Misc Path areas/misc\n"
                            "FileArea Gone Path areas/gone\n"
                            "FileArea Nodelists Path areas/nodes\n";
  const std::string dashes(61, '-');
  // Gone has no heading here: no part of an unreadable area's block gets into the list.
  const std::string whole = "\n" + dashes + "\nMisc\n" + dashes +
                            "\nreadme.txt        5 2013-05-01 n/a\n"
                            "\n" +
                            dashes + "\nNodelists\nNodelists and diffs\n" + dashes +
                            "\nNODEDIFF.352      4 2013-05-01 n/a\n"
                            "NODELIST.352   976k 2013-05-01 Nodelist of zone 2, day 352,~\n"
                            "                               uncompressed\n";
  EXPECT_EQ(1, Run(areas).status);
  EXPECT_EQ(whole, ReadFile(dir_ / "all.txt"));
  const std::vector<std::string> log = Log();
  for (const std::string& line :
       {std::string("No dir.bbs in area Misc (areas/misc): listed without description (cfg file "
                    "list.cfg line 7, FileArea)."),
        std::string("Can't access directory: areas/gone! (No such file or directory)"),
        std::string("Area Gone (areas/gone) left out of the list! (cfg file list.cfg line 8, "
                    "FileArea)")}) {
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), line)) << line;
  }
  EXPECT_EQ(kFailed, log.back());

  // A missing dir.bbs alone is no error.
  ASSERT_EQ(0, mkdir((dir_ / "areas/gone").c_str(), 0755));
  EXPECT_EQ(0, Run(areas).status);

  // A line that fails keeps the list as it was.
  EXPECT_EQ(1, Run(areas + "FileArea Broken Path\n").status);
  EXPECT_EQ("./all.txt not replaced: the list was not written to its end!", Log().end()[-3]);
  // The exact set of names shows that no half-written list is left beside the old one.
  EXPECT_EQ((std::vector<std::string>{"all.txt", "areas", "list.cfg", "list.log"}),
            DirectoryNames(dir_.path()));
  EXPECT_NE(std::string::npos, ReadFile(dir_ / "all.txt").find("\nGone\n"));
}

// An area that holds no file yet, dir.bbs included, is listed empty; Depth
// lists the files of subdirectories too, each described by its own files.bbs.
TEST_F(ListRun, EmptyAreasAndSubdirectories) {
  ASSERT_EQ(0, mkdir((dir_ / "areas/new").c_str(), 0755));
  WriteDated(dir_ / "areas/tree/top.zip", "t");
  WriteDated(dir_ / "areas/tree/sub/files.bbs", "LOW.ZIP      [ 3] one level down\n");
  WriteDated(dir_ / "areas/tree/sub/LOW.ZIP", "l");
  // This lies two levels below the area, one more than Depth 1 reaches, so it must be neither
  // listed nor counted.
  WriteDated(dir_ / "areas/tree/sub/deeper/DEEP.ZIP", "d");
  const std::string script = std::string(kLayouts) +
                             "Exclude files.bbs\n"
                             "InfoMode files.bbs dir.bbs Update\n"
                             "FileList ./all.txt\n"
                             "FileArea New Path areas/new\n"
                             "FileArea Tree Path areas/tree Depth 1 Info \"Two levels\"\n";
  ASSERT_EQ(0, Run(script).status);
  const std::string dashes(61, '-');
  // The files of both levels form one block sorted by name, without their folders: LOW.ZIP from
  // sub comes before top.zip from the area itself.
  EXPECT_EQ("\n" + dashes + "\nNew\n" + dashes + "\n" +  //
                "\n" + dashes + "\nTree\nTwo levels\n" + dashes +
                "\n"
                "LOW.ZIP           1 2013-05-01 one level down\n"
                "top.zip           1 2013-05-01 n/a\n",
            ReadFile(dir_ / "all.txt"));
  const std::vector<std::string> log = Log();
  // A missing files.bbs is reported but is no error, and Update does not create one: only
  // areas/tree/sub has a Writing line. Tree, which has an Info text, gets no warning about
  // dir.bbs. The 35 bytes are 33 of sub/files.bbs and one for each zip.
  EXPECT_EQ((std::vector<std::string>{
                "Processing path: areas/new",
                "No dir.bbs in area New (areas/new): listed without description (cfg file "
                "list.cfg line 6, FileArea).",
                "Couldn't open neither files.bbs nor FILES.BBS! (No such file or directory)",
                "Couldn't open neither files.bbs nor FILES.BBS! (No such file or directory)",
                "Processing path: areas/tree",
                "Couldn't open neither files.bbs nor FILES.BBS! (No such file or directory)",
                "Couldn't open neither files.bbs nor FILES.BBS! (No such file or directory)",
                "Processing path: areas/tree/sub", "Reading: areas/tree/sub/files.bbs",
                "Writing: areas/tree/sub/files.bbs", "Processed 3 files / 35 Bytes for all.txt.",
                kEnded}),
            std::vector<std::string>(log.begin() + 1, log.end()));
  EXPECT_EQ("LOW.ZIP      [ 3] one level down\n", ReadFile(dir_ / "areas/tree/sub/files.bbs"));
}

// Files of 2 GiB and more are listed, counted and kept in files.bbs; a size
// that does not fit its columns takes a unit letter.
TEST_F(ListRun, FilesBeyondTwoGigabytes) {
  WriteDated(dir_ / "areas/big/HUGE.ISO", "");
  // LL makes the shift 64 bits wide; 3 << 30 is 3221225472, too large for a 32-bit int. truncate
  // sets the length without writing the data.
  ASSERT_EQ(0, truncate((dir_ / "areas/big/HUGE.ISO").c_str(), 3LL << 30));
  // The 0 is an outdated size in columns 14 to 21, which Update must replace with the real one.
  WriteDated(dir_ / "areas/big/files.bbs", "HUGE.ISO            0 A DVD image\n");
  const std::string script =
      "Define files.bbs NameFormat DOS SizePos 14 SizeFormat Bytes-8 DescPos 23\n"
      "Define Filelist NameFormat DOS SizePos 14 SizeWidth 8 SizeFormat Bytes DescPos 23 "
      "DescWidth 30\n"
      "Exclude files.bbs\n"
      "InfoMode files.bbs Update\n"
      "FileList ./all.txt\n"
      "FileArea Big Path areas/big\n";
  ASSERT_EQ(0, Run(script).status);
  // 3221225472 has ten digits, too many for eight columns. Divided by 1024 it is 3145728, which
  // with its k fills the eight exactly.
  EXPECT_NE(std::string::npos,
            ReadFile(dir_ / "all.txt").find("\nHUGE.ISO     3145728k A DVD image\n"))
      << ReadFile(dir_ / "all.txt");
  EXPECT_EQ("HUGE.ISO     3145728k A DVD image\n", ReadFile(dir_ / "areas/big/files.bbs"));
  // files.bbs is the second file, counted though excluded. Its few bytes vanish in the division:
  // 3221225472 / 1048576 = 3072.
  EXPECT_EQ("Processed 2 files / 3072 MBytes for all.txt.", Log().end()[-2]);
  // The same area is processed twice in one run, the second time with Strict, so a size written
  // with a unit letter must also be read back without error.
  ASSERT_EQ(0,
            Run(script + "InfoMode files.bbs Update Strict\nFileArea Big Path areas/big\n").status);
  EXPECT_EQ("HUGE.ISO     3145728k A DVD image\n", ReadFile(dir_ / "areas/big/files.bbs"));
}

// Only files.bbs is excluded here, so dir.bbs is a file like the others. It and NODEDIFF.352 had
// no line before and get [ 0] and n/a. The width that cuts descriptions in the list has no effect
// on files.bbs.
TEST_F(ListRun, UpdateModeRewritesFilesBbsStably) {
  const std::string script = std::string(kLayouts) +
                             "Exclude files.bbs\n"
                             "InfoMode files.bbs Update\n"
                             "FileList ./all.txt\n"
                             "FileArea Nodelists Path areas/nodes\n";
  ASSERT_EQ(0, Run(script).status);
  const std::string rewritten = ReadFile(dir_ / "areas/nodes/files.bbs");
  // Sorted, every listed file once, the deleted file and the non-8.3 name
  // dropped, the description whole.
  EXPECT_EQ(
      "NODEDIFF.352 [ 0] n/a\n"
      "NODELIST.352 [ 7] Nodelist of zone 2, day 352, the whole world\n"
      "                  uncompressed\n"
      "dir.bbs      [ 0] n/a\n",
      rewritten);
  const std::string list = ReadFile(dir_ / "all.txt");
  // The second run starts from the file the first one wrote, so any drift in order, padding or
  // counters would show as a difference.
  ASSERT_EQ(0, Run(script).status);
  EXPECT_EQ(rewritten, ReadFile(dir_ / "areas/nodes/files.bbs"));
  EXPECT_EQ(list, ReadFile(dir_ / "all.txt"));
  EXPECT_EQ("Writing: areas/nodes/files.bbs", Log().end()[-3]);
}

// -t checks what the script names and writes nothing: no log, no list, no
// files.bbs, no temporary.
TEST_F(ListRun, CheckModeWritesNothing) {
  ASSERT_EQ(0, mkdir((dir_ / "areas/empty").c_str(), 0755));
  WriteDated(dir_ / "areas/misc/files.bbs", "readme.txt only a name\n");
  // The script mixes good lines with a list that has no folder, an empty area and two missing
  // ones. In a real run the second FileList would end it; the check goes on to the last line and
  // adds up the results. The test needs a machine without /home/tulix-no-area.
  const std::string script = std::string(kLayouts) +
                             "LogFile ./list.log\n"
                             "InfoMode files.bbs dir.bbs Update\n"
                             "FileList ./all.txt\n"
                             "FileList lists/all.txt\n"
                             "AddText hello\n"
                             "FileArea Nodelists Path areas/nodes\n"
                             "FileArea Misc Path areas/misc Depth 1\n"
                             "FileArea New Path areas/empty\n"
                             "FileArea Gone Path areas/gone Info \"Not there\"\n"
                             "FileArea Home Path /home/tulix-no-area\n";
  WriteFile(dir_ / "list.cfg", script);
  const ProgramResult failed = RunProgram(kListProgram, {"-t", "-c", "list.cfg"}, dir_.path());
  EXPECT_EQ(1, failed.status);
  // Each property is checked by itself: areas/misc/files.bbs fails for its layout but is still ok
  // to replace. An empty area gets one warning, about holding no file, and none about dir.bbs.
  EXPECT_EQ(
      CheckLinesForThisUser(
          {"ok: log file (./list.log) can be created.",
           "ok: file list (./all.txt) can be created.",
           "FAILED: file list (lists/all.txt) can't be created: no directory (lists)! (No such "
           "file "
           "or directory)",
           "ok: area (areas/nodes) can be read.",
           "ok: files.bbs (areas/nodes/files.bbs) can be read.",
           "Reading: areas/nodes/files.bbs",
           "ok: files.bbs (areas/nodes/files.bbs) fits its layout.",
           "ok: files.bbs (areas/nodes/files.bbs) can be replaced.",
           "ok: dir.bbs (areas/nodes/dir.bbs) can be read.",
           "ok: area (areas/misc) can be read.",
           "ok: files.bbs (areas/misc/files.bbs) can be read.",
           "Reading: areas/misc/files.bbs",
           "Maximum field width exceeded (line 1)! (areas/misc/files.bbs, file readme.txt; Define "
           "files.bbs Free would fit it)",
           "FAILED: files.bbs (areas/misc/files.bbs) has lines that do not fit its layout!",
           "ok: files.bbs (areas/misc/files.bbs) can be replaced.",
           "warning: area (areas/misc) has no dir.bbs: it is listed without description.",
           "ok: area (areas/empty) can be read.",
           "warning: area (areas/empty) holds no file yet: it is listed empty.",
           "FAILED: area (areas/gone) can't be found! (No such file or directory)",
           "warning: area (/home/tulix-no-area) lies under /home, which the mailer's service can't "
           "see (ProtectHome=yes).",
           "FAILED: area (/home/tulix-no-area) can't be found! (No such file or directory)",
           "ok: configuration file (list.cfg) was read.",
           "Check: 12 ok, 4 failed, 3 warnings."}),
      StdoutLines(failed));
  EXPECT_FALSE(FileExists(dir_ / "list.log"));
  EXPECT_FALSE(FileExists(dir_ / "all.txt"));
  EXPECT_EQ("readme.txt only a name\n", ReadFile(dir_ / "areas/misc/files.bbs"));
  EXPECT_EQ((std::vector<std::string>{"files.bbs", "readme.txt"}),
            DirectoryNames(dir_ / "areas/misc"));

  // All of this script passes. History names a file that does not exist yet, which counts as ok.
  WriteFile(dir_ / "list.cfg", std::string(kLayouts) +
                                   "InfoMode files.bbs\nFileList ./all.txt\nHistory ./h.db\n"
                                   "FileArea Nodelists Path areas/nodes\n");
  const ProgramResult passed = RunProgram(kListProgram, {"-t", "-c", "list.cfg"}, dir_.path());
  EXPECT_EQ(0, passed.status);
  const std::vector<std::string> lines = StdoutLines(passed);
  EXPECT_NE(lines.end(),
            std::find(lines.begin(), lines.end(), "ok: history (./h.db) can be read."));
  EXPECT_EQ(CheckSummaryForThisUser(7, 0, 0), lines.back());
  EXPECT_FALSE(FileExists(dir_ / "all.txt"));
  EXPECT_FALSE(FileExists(dir_ / "h.db"));  // -t creates nothing

  // Only the history changes, so one of the seven results moves from ok to failed, and that alone
  // makes the status 1.
  WriteFile(dir_ / "h.db", std::string(4096, 'x'));  // no database
  const ProgramResult refused = RunProgram(kListProgram, {"-t", "-c", "list.cfg"}, dir_.path());
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ(CheckSummaryForThisUser(6, 1, 0), StdoutLines(refused).back());
}

// One script with all it must print and its exit status. The output is compared as a whole, so an
// additional message fails the case too.
struct ScriptCase {
  const char* name;
  std::string script;
  std::vector<std::string> out;  // standard output, no log file
  int status;
};

TEST(ListScript, FaultsAndTheirMessages) {
  const std::string layouts = kLayouts;
  // Some cases rest on what is absent: FileArea without a list prints no "Processing path", so the
  // missing folder was never touched. In "title taken from Path" the word after FileArea is the
  // title whatever it is, which leaves "areas" unknown. A depth of 11 is reported yet the run ends
  // with status 0; its area is the run's own folder, where list.cfg has the two added lines of 19
  // + 27 = 46 bytes beyond the layouts.
  const ScriptCase kCases[] = {
      {"layouts only", layouts, {kEnded}, 0},
      {"AddText without list", "AddText hello\n", {kFailed}, 1},
      {"FileArea without list reads nothing", layouts + "FileArea A Path missing\n", {kFailed}, 1},
      {"FileList before its layout",
       "FileList ./all.txt\n",
       {"No format for filelist specified (line 1)!", kFailed},
       1},
      {"InfoMode files.bbs before its layout",
       "InfoMode dir.bbs files.bbs\n",
       {"Format of files.bbs not defined!",
        "Syntax error in cfg file, line 1! (list.cfg: bad \"InfoMode\" line)", kFailed},
       1},
      {"title taken from Path",
       layouts + "FileList ./all.txt\nFileArea Path areas\n",
       {"Syntax error in cfg file, line 4! (list.cfg: unknown word \"areas\")",
        "./all.txt not replaced: the list was not written to its end!",
        "Processed 0 files / 0 Bytes for all.txt.", kFailed},
       1},
      {"unknown word",
       "# comment\nFileLists x\n",
       {"Unknown setting in cfg file line 2 (FileLists)! (list.cfg: did you mean \"FileList\"?)",
        kFailed},
       1},
      {"mode words in any case",
       layouts + "infomode FILES.BBS update STRICT skips DIR.BBS\n",
       {kEnded},
       0},
      {"Reset word",
       "Reset InfoMode Excludes Other\n",
       {"Syntax error in cfg file, line 1! (list.cfg: unknown word \"Other\")", kFailed},
       1},
      {"depth out of range",
       layouts + "FileList ./all.txt\nFileArea A Path . Depth 11\n",
       {"Invalid recursion depth in cfg line 4!", "Processing path: .",
        "Processed 2 files / " + std::to_string(layouts.size() + 46) + " Bytes for all.txt.",
        kEnded},
       0},
      {"missing area",
       layouts + "FileList ./all.txt\nFileArea A Path missing Info x\n",
       {"Processing path: missing", "Can't access directory: missing! (No such file or directory)",
        "Area A (missing) left out of the list! (cfg file list.cfg line 4, FileArea)",
        "Processed 0 files / 0 Bytes for all.txt.", kFailed},
       1},
  };
  for (const ScriptCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no list left by an earlier script is found or counted.
    TempDir dir;
    WriteFile(dir / "list.cfg", c.script);
    const ProgramResult result = RunProgram(kListProgram, {"-c", "list.cfg"}, dir.path());
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.out, StdoutLines(result));
  }
}

TEST(ListScript, NewListClosesTheOldOneFirst) {
  TempDir dir;
  WriteFile(dir / "area/a.zip", "12345");
  WriteFile(dir / "list.cfg", std::string(kLayouts) +
                                  "FileList ./one.txt\nFileArea A Path area\n"
                                  "FileList ./one.txt\nAddText fresh\n");
  const ProgramResult result = RunProgram(kListProgram, {"-c", "list.cfg"}, dir.path());
  EXPECT_EQ(0, result.status);
  // The total of the first list comes before that of the second, which starts again at 0 files:
  // the counts belong to a list, not to the run.
  EXPECT_EQ(
      (std::vector<std::string>{"Processing path: area", "Processed 1 files / 5 Bytes for one.txt.",
                                "Processed 0 files / 0 Bytes for one.txt.", kEnded}),
      StdoutLines(result));
  // Both lists have the same name, so the second replaces the first and nothing of the area block
  // is left.
  EXPECT_EQ("fresh\n", ReadFile(dir / "one.txt"));
}

TEST(ListScript, WriteErrorsFailTheLine) {
  TempDir dir;
  WriteFile(dir / "area/a.zip", "12345");
  // A path on which writes fail for lack of space. The write error shows it whole, the total only
  // its last part, "full".
  const std::string full = FullDevice(dir);
  const std::string writeError =
      "Write error for filelist (" + full + ")! (No space left on device)";
  // The script here is only the middle part; the loop adds the lines before and after it. In the
  // first case the file is counted, 1 file and 5 bytes, although its block could not be written.
  const ScriptCase kCases[] = {
      {"area block",
       "FileArea A Path area\n",
       {"Processing path: area", writeError, "Processed 1 files / 5 Bytes for full.", kFailed},
       1},
      {"text",
       "AddText hello\n",
       {writeError, "Processed 0 files / 0 Bytes for full.", kFailed},
       1},
  };
  for (const ScriptCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The closing AddText must add no message of its own: the line whose write failed is the last
    // one carried out.
    WriteFile(dir / "list.cfg",
              std::string(kLayouts) + "FileList " + full + "\n" + c.script + "AddText never\n");
    const ProgramResult result = RunProgram(kListProgram, {"-c", "list.cfg"}, dir.path());
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.out, StdoutLines(result));
  }
}

}  // namespace
