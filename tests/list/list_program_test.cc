// tulix-list run on small area trees, as a sysop would run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "tests/testing.h"

namespace {

constexpr const char* kEnded = "tulix-list v3.05 ended.";
constexpr const char* kFailed = "tulix-list v3.05 ended with error!";

constexpr const char* kLayouts =
    "Define files.bbs NameFormat DOS CounterPos 14 CounterFormat Square-2 DescPos 19\n"
    "Define Filelist NameFormat DOS SizePos 14 SizeWidth 6 SizeFormat Unit DatePos 21 "
    "DateFormat ISO DescPos 32 DescWidth 30\n";

// Writes a file dated 1 May 2013, noon local time.
void WriteDated(const std::string& path, const std::string& content) {
  WriteFile(path, content);
  std::tm noon{};
  noon.tm_year = 113;
  noon.tm_mon = 4;
  noon.tm_mday = 1;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const utimbuf times{std::mktime(&noon), std::mktime(&noon)};
  ASSERT_EQ(0, utime(path.c_str(), &times));
}

std::vector<std::string> StdoutLines(const ProgramResult& result) { return LogLines(result.out); }

// Two areas: one with files.bbs and dir.bbs, one without either.
class ListRun : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDated(dir_ / "areas/nodes/NODELIST.352", std::string(1000000, 'n'));
    WriteDated(dir_ / "areas/nodes/NODEDIFF.352", "diff");
    WriteDated(dir_ / "areas/nodes/a.b.c", "not 8.3");
    WriteDated(dir_ / "areas/nodes/files.bbs",
               "NODELIST.352 [ 7] Nodelist of zone 2, day 352, the whole world\n"
               "                  uncompressed\n"
               "OLD.352      [ 1] deleted long ago\n");
    WriteDated(dir_ / "areas/nodes/dir.bbs", "Nodelists and diffs\n");
    WriteDated(dir_ / "areas/misc/readme.txt", "hello");
  }
  ProgramResult Run(const std::string& script) {
    WriteFile(dir_ / "list.cfg", script);
    return RunProgram(kListProgram, {"-c", "list.cfg", "-l", "list.log"}, dir_.path());
  }
  std::vector<std::string> Log() { return LogLines(ReadFile(dir_ / "list.log")); }

  TempDir dir_;
};

TEST_F(ListRun, WritesBlocksInScriptOrder) {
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
  EXPECT_EQ("Couldn't open filelist (lists/all.txt)!", Log().end()[-2]);

  const std::string dashes(61, '-');
  WriteFile(dir_ / "lists/old", "");
  ASSERT_EQ(0, Run(ReadFile(dir_ / "list.cfg")).status);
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
  const std::vector<std::string> run(log.end() - 8, log.end());
  EXPECT_EQ(
      (std::vector<std::string>{"tulix-list v3.05 started.", "Processing path: areas/nodes",
                                "Reading: areas/nodes/dir.bbs", "Reading: areas/nodes/files.bbs",
                                "Processing path: areas/misc",
                                "Processed 6 files / 976 kBytes for all.txt.", kEnded}),
      std::vector<std::string>(run.begin() + 1, run.end()));
}

TEST_F(ListRun, FailingAreaWritesNothingAndEndsTheScript) {
  WriteFile(dir_ / "areas/misc/files.bbs", "readme.txt only a name\n");
  const ProgramResult result = Run(std::string(kLayouts) +
                                   "InfoMode files.bbs\n"
                                   "FileList ./all.txt\n"
                                   "AddText before\n"
                                   "FileArea Misc Path areas/misc\n"
                                   "AddText never\n");
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("before\n", ReadFile(dir_ / "all.txt"));
  const std::vector<std::string> log = Log();
  EXPECT_EQ(
      (std::vector<std::string>{"Processing path: areas/misc", "Reading: areas/misc/files.bbs",
                                "Maximum field width exceeded (line 1)!",
                                "Processed 2 files / 28 Bytes for all.txt.", kFailed}),
      std::vector<std::string>(log.end() - 5, log.end()));
}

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
  ASSERT_EQ(0, Run(script).status);
  EXPECT_EQ(rewritten, ReadFile(dir_ / "areas/nodes/files.bbs"));
  EXPECT_EQ(list, ReadFile(dir_ / "all.txt"));
  EXPECT_EQ("Writing: areas/nodes/files.bbs", Log().end()[-3]);
}

struct ScriptCase {
  const char* name;
  std::string script;
  std::vector<std::string> out;  // standard output, no log file
  int status;
};

TEST(ListScript, FaultsAndTheirMessages) {
  const std::string layouts = kLayouts;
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
       {"Format of files.bbs not defined!", "Syntax error in cfg file, line 1!", kFailed},
       1},
      {"title taken from Path",
       layouts + "FileList ./all.txt\nFileArea Path areas\n",
       {"Syntax error in cfg file, line 4!", "Processed 0 files / 0 Bytes for all.txt.", kFailed},
       1},
      {"unknown word",
       "# comment\nFileLists x\n",
       {"Unknown setting in cfg file line 2 (FileLists)!", kFailed},
       1},
      {"mode words in any case",
       layouts + "infomode FILES.BBS update STRICT skips DIR.BBS\n",
       {kEnded},
       0},
      {"Reset word",
       "Reset InfoMode Excludes Other\n",
       {"Syntax error in cfg file, line 1!", kFailed},
       1},
      {"missing area",
       layouts + "FileList ./all.txt\nFileArea A Path missing Info x\n",
       {"Processing path: missing", "Can't access directory: missing!",
        "Processed 0 files / 0 Bytes for all.txt.", kFailed},
       1},
  };
  for (const ScriptCase& c : kCases) {
    SCOPED_TRACE(c.name);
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
  EXPECT_EQ(
      (std::vector<std::string>{"Processing path: area", "Processed 1 files / 5 Bytes for one.txt.",
                                "Processed 0 files / 0 Bytes for one.txt.", kEnded}),
      StdoutLines(result));
  EXPECT_EQ("fresh\n", ReadFile(dir / "one.txt"));
}

TEST(ListScript, WriteErrorsFailTheLine) {
  TempDir dir;
  WriteFile(dir / "area/a.zip", "12345");
  const ScriptCase kCases[] = {
      {"area block",
       "FileArea A Path area\n",
       {"Processing path: area", "Write error for filelist (/dev/full)!",
        "Processed 1 files / 5 Bytes for full.", kFailed},
       1},
      {"text",
       "AddText hello\n",
       {"Write error for filelist (/dev/full)!", "Processed 0 files / 0 Bytes for full.", kFailed},
       1},
  };
  for (const ScriptCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "list.cfg",
              std::string(kLayouts) + "FileList /dev/full\n" + c.script + "AddText never\n");
    const ProgramResult result = RunProgram(kListProgram, {"-c", "list.cfg"}, dir.path());
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.out, StdoutLines(result));
  }
}

}  // namespace
