// SPDX-License-Identifier: MIT
// Tests that run tulix-index on small trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Comparing the result with a full list makes a test fail on an extra, missing or reordered log
// line, not just on a wrong one.
Lines OutputLines(const ProgramResult& result) { return LogLines(result.out); }

// Runs the indexer in `dir` on the script `config`.
ProgramResult RunScript(const TempDir& dir, const std::string& config) {
  // The script is passed by its bare name, so the indexer has to start in `dir`. Relative paths
  // inside a script, such as "FileArea area", then name files of the same temporary tree.
  WriteFile(dir / "index.cfg", config);
  return RunProgram(kIndexProgram, {"-c", "index.cfg"}, dir.path());
}

// The order is fixed: data, lookup, alias, offset. Tests pick single files by position, so [2] is
// the alias file and [3] the offset file.
Lines IndexFiles(const std::string& base) {
  return {ReadFile(base + ".data"), ReadFile(base + ".lookup"), ReadFile(base + ".alias"),
          ReadFile(base + ".offset")};
}

// Builds the expected content of an offset file: four bytes per position, lowest byte first.
// Offsets({0, 20}) gives 00 00 00 00 14 00 00 00. A position has to be below 256, since the upper
// three bytes are fixed at zero.
std::string Offsets(std::initializer_list<unsigned char> positions) {
  std::string bytes;
  // The braces choose the constructor that takes a list of characters, so the zero bytes become
  // part of the string. Built from a C string, it would end at the first zero.
  for (unsigned char position : positions)
    bytes += std::string{static_cast<char>(position), 0, 0, 0};
  return bytes;
}

// Follows state across two Index commands. The areas gathered for the first index don't turn up in
// the second, while modes and excludes last until Reset names them.
TEST(IndexProgram, TwoIndexesFromOneScript) {
  TempDir dir;
  WriteFile(dir / "files/nodelist/NODELIST.Z12", "n");
  WriteFile(dir / "files/nodelist/files.bbs", "b");
  WriteFile(dir / "files/docs/readme.txt", "r");
  WriteFile(dir / "files/docs/old/faq.txt", "f");
  WriteFile(dir / "files/allfiles.zip", "a");
  WriteFile(dir / "files/private/members.txt", "m");
  // The indexer is given an existing directory to write to, because index files in a directory
  // that isn't there can't be created.
  fs::create_directory(dir / "out");
  // BinarySearch is set after the areas and still applies to the first index. Reset then clears
  // both modes and the exclude, so the private index has full paths instead of aliases and an
  // empty offset file.
  const ProgramResult result = RunScript(dir,
                                         "SetMode PathAliases\n"
                                         "Exclude files.bbs\n"
                                         "FileArea files/nodelist\n"
                                         "FileArea files/docs AutoMagic Depth 2\n"
                                         "Magic FILES File files/allfiles.zip\n"
                                         "SetMode BinarySearch  # read when Index runs\n"
                                         "Index out/public\n"
                                         "Reset SetMode Excludes\n"
                                         "FileArea files/private PW secret\n"
                                         "Index out/private\n");
  const std::string nodelist = dir / "files/nodelist";
  const std::string docs = dir / "files/docs";
  // p1 and p2 are the byte positions at which the second and third line of the alias file begin.
  // The first line is `nodelist` and a newline, so `docs` starts at nodelist.size() + 1. Its
  // subdirectory "old" starts after a further docs.size() + 1. With lengths 30 and 26, p1 is 31
  // and p2 is 58.
  const std::string p1 = std::to_string(nodelist.size() + 1);
  const std::string p2 = std::to_string(nodelist.size() + docs.size() + 2);
  ASSERT_EQ(0, result.status) << result.out;
  // The public data file has six lines for these four files: "faq" and "readme" are extra names
  // that AutoMagic adds for faq.txt and readme.txt, and they don't raise the count. The excluded
  // files.bbs isn't counted either.
  EXPECT_EQ((Lines{"Processed 4 files for index \"public\".",
                   "Processed 1 files for index \"private\".", "tulix-index v3.05 ended."}),
            OutputLines(result));
  // Lines are sorted by byte value, so upper case comes before lower case and "faq" before
  // "faq.txt". An area file ends in its directory and a slash, an AutoMagic name in the full file
  // name. The first literal is split after \x1f because the "f" of "files" is a hex digit and
  // would become part of the escape.
  const std::string data =
      "FILES\x1f"
      "files/allfiles.zip\n"
      "NODELIST.Z12\x1f%0%/\n"
      "faq\x1f%" +
      p2 +
      "%/faq.txt\n"
      "faq.txt\x1f%" +
      p2 +
      "%/\n"
      "readme\x1f%" +
      p1 +
      "%/readme.txt\n"
      "readme.txt\x1f%" +
      p1 + "%/\n";
  const Lines publicIndex = IndexFiles(dir / "out/public");
  EXPECT_EQ(data, publicIndex[0]);
  // The alias file holds one directory per line, in the order of the FileArea lines, with the
  // subdirectory reached through Depth after its parent. The %number% fields of the data file
  // point into this text.
  EXPECT_EQ(nodelist + "\n" + docs + "\n" + docs + "/old\n", publicIndex[2]);
  // One four-byte offset for each of the six data lines, 24 bytes in all.
  ASSERT_EQ(6 * 4u, publicIndex[3].size());
  // The `/` binds tighter than `+`, so the path is joined first and then appended to the name. The
  // password follows as a third field after a second separator.
  const std::string privateLine = "members.txt\x1f" + dir / "files/private/\x1fsecret\n";
  EXPECT_EQ((Lines{privateLine, "m 0 1 1\n", "", ""}), IndexFiles(dir / "out/private"));
}

TEST(IndexProgram, TheExampleNode) {
  TempDir dir;
  fs::copy(TULIX_SOURCE_DIR "/example", dir.path(), fs::copy_options::recursive);
  fs::create_directory(dir / "index");
  // The file lists that tulix-list writes before, served as magic names.
  for (const char* list : {"allfiles.txt", "allfiles.zip", "newfiles.txt"})
    WriteFile(dir / list, "");
  const ProgramResult result = RunProgram(kIndexProgram, {"-c", "etc/index.cfg"}, dir.path());
  ASSERT_EQ(0, result.status) << result.out;
  const Lines output = OutputLines(result);
  ASSERT_EQ(2u, output.size());
  EXPECT_EQ(0u, output[0].rfind("Processed ", 0));  // the example areas may grow
  EXPECT_EQ("tulix-index v3.05 ended.", output[1]);
  const Lines files = IndexFiles(dir / "index/example");
  EXPECT_NE(std::string::npos, files[0].find("\nmembers.txt\x1f%"));
  EXPECT_NE(std::string::npos, files[0].find("%/\x1fmembers\n"));  // the private area's password
  EXPECT_NE(std::string::npos, files[0].find("\nNODELIST\x1f../areas/nodelist/NODELIST.352\n"));
  EXPECT_EQ(
      dir / "node/areas/nodelist\n" + dir / "node/areas/docs\n" + dir / "node/areas/private\n",
      files[2]);
}

TEST(IndexProgram, AFailingLineEndsTheScript) {
  struct Case {
    const char* name;
    const char* config;
    Lines output;
  };
  const Case kCases[] = {
      {"no command",
       "# only a comment\n",
       {"Empty configuration file (index.cfg)!", "tulix-index v3.05 ended with error!"}},
      {"unknown command",
       "SetMode\nIndexes out/a\nFileArea area\n",
       {"Unknown command in cfg file line 2 (Indexes)! (index.cfg: did you mean \"Index\"?)",
        "tulix-index v3.05 ended with error!"}},
      {"bad depth runs on",
       "FileArea area Depth 99\nIndex idx\n",
       {"Invalid recursion depth in cfg line 1!", "tulix-index v3.05 ended."}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "area/file", "f");
    fs::create_directory(dir / "out");
    const ProgramResult result = RunScript(dir, c.config);
    EXPECT_EQ(c.output, OutputLines(result));
    EXPECT_EQ(c.output.back() == "tulix-index v3.05 ended." ? 0 : 1, result.status);
    EXPECT_FALSE(FileExists(dir / "out/b.data"));
  }
}

// An area that cannot be read names the line of the script that named it.
TEST(IndexProgram, AnAreaThatCannotBeReadNamesItsLine) {
  TempDir dir;
  WriteFile(dir / "area/file", "f");
  fs::create_directory(dir / "out");
  const ProgramResult result = RunScript(dir, "FileArea area\nIndex out/a\n  fileArea gone\n");
  EXPECT_EQ(1, result.status);
  EXPECT_EQ((Lines{"Processed 1 files for index \"a\".",
                   "Can't access directory (" + dir / "gone" +
                       ")! (No such file or directory; cfg file index.cfg line 3, fileArea)",
                   "tulix-index v3.05 ended with error!"}),
            OutputLines(result));
}

// On a fresh install the lists of list.cfg are there only once tulix-list
// has run: a Magic line whose file is not there costs only its name, says
// which line and, for such a list, why; the rest is indexed, the run fails.
TEST(IndexProgram, AMagicFileThatIsNotThereCostsOnlyItsName) {
  struct Case {
    const char* name;
    const char* file;
    const char* listConfig;  // list.cfg beside index.cfg; nullptr: none
    Lines output;
  };
  const char* kLeftOut =
      "Magic name X left out: its file is not there (cfg file index.cfg line 2, Magic)";
  const Case kCases[] = {
      {"missing file",
       "gone",
       nullptr,
       {"Can't access file (gone)! (No such file or directory)", std::string(kLeftOut) + ".",
        "Processed 2 files for index \"a\".", "tulix-index v3.05 ended with error!"}},
      {"a pattern that matches nothing",
       "area/none*",
       nullptr,
       {"No file matches (area/none*)!", std::string(kLeftOut) + ".",
        "Processed 2 files for index \"a\".", "tulix-index v3.05 ended with error!"}},
      {"a list tulix-list writes",
       "lists/all.txt",
       "Define Filelist DescPos 20\n# FileList lists/all.txt\nFileList lists/all.txt\n",
       {"Can't access file (lists/all.txt)! (No such file or directory)",
        std::string(kLeftOut) +
            "; tulix-list writes it (list.cfg line 3, FileList): run tulix-list before "
            "tulix-index.",
        "Processed 2 files for index \"a\".", "tulix-index v3.05 ended with error!"}},
      {"the ZIP of a list",
       "lists/all.zip",
       "FileList lists/all.txt Newer 3\nZip\n",
       {"Can't access file (lists/all.zip)! (No such file or directory)",
        std::string(kLeftOut) +
            "; tulix-list writes it (list.cfg line 2, Zip): run tulix-list before tulix-index.",
        "Processed 2 files for index \"a\".", "tulix-index v3.05 ended with error!"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "area/file", "f");
    fs::create_directory(dir / "out");
    if (c.listConfig != nullptr) WriteFile(dir / "list.cfg", c.listConfig);
    const ProgramResult result =
        RunScript(dir, std::string("FileArea area\nMagic X File ") + c.file +
                           "\nMagic Y File area/file\nIndex out/a\n");
    EXPECT_EQ(c.output, OutputLines(result));
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos, ReadFile(dir / "out/a.data").find("Y"));
  }
}

// The mode is on while the area of index "off" is read but is reset before its Index line, and the
// other way round for index "on". Only the state at the Index line decides whether offsets are
// written.
TEST(IndexProgram, BinarySearchIsReadWhenIndexRuns) {
  TempDir dir;
  WriteFile(dir / "a/x", "x");
  WriteFile(dir / "b/y", "y");
  const ProgramResult result = RunScript(dir,
                                         "SetMode BinarySearch\n"
                                         "FileArea a\n"
                                         "Reset SetMode\n"
                                         "Index off\n"
                                         "FileArea a\n"
                                         "FileArea b\n"
                                         "SetMode BinarySearch\n"
                                         "Index on\n");
  ASSERT_EQ(0, result.status) << result.out;
  EXPECT_TRUE(OutputLines(result).size() == 1);  // bare names: no Processed lines
  EXPECT_EQ("", ReadFile(dir / "off.offset"));
  const std::string xLine = "x\x1f" + dir / "a/\n";
  // The line of "x" starts at 0 and that of "y" directly behind it, at the length of the first
  // line. With a first line of 20 bytes the file holds 0 and 20.
  EXPECT_EQ(Offsets({0, static_cast<unsigned char>(xLine.size())}), ReadFile(dir / "on.offset"));
}

// Another process (this test) holds a lock on one file of the index: the
// indexer gives up and the index it would have replaced stays as it was.
TEST(IndexProgram, ALockedIndexIsLeftAlone) {
  TempDir dir;
  WriteFile(dir / "area/file", "f");
  // Each old file holds its own suffix as text, so the final comparison shows if one of them was
  // replaced, emptied or mixed up with another.
  for (const char* suffix : {".data", ".lookup", ".alias", ".offset"}) {
    WriteFile(dir / "idx" + suffix, std::string("old") + suffix);
  }
  // Only the offset file is locked, to show that one busy file is enough to hold back all four.
  // lockf needs a descriptor open for writing.
  const int fd = open((dir / "idx.offset").c_str(), O_WRONLY);
  // Length 0 locks from the current position, here the start, to the end of the file. Such locks
  // belong to a process, so the indexer, being another process, meets a conflict. The descriptor
  // has to stay open until the run is over. Closing any descriptor of this file in the test would
  // drop the lock, so idx.offset mustn't be read before then.
  ASSERT_EQ(0, lockf(fd, F_TLOCK, 0));
  const ProgramResult result = RunScript(dir, "FileArea area\nIndex idx\n");
  close(fd);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ((Lines{"Can't lock index files (idx)! (Resource temporarily unavailable)",
                   "tulix-index v3.05 ended with error!"}),
            OutputLines(result));
  EXPECT_EQ((Lines{"old.data", "old.lookup", "old.alias", "old.offset"}), IndexFiles(dir / "idx"));
}

// A file size limit stands in for a full disk. A small data file fails only
// when its buffer is flushed at the end, a large one while it is written;
// either way nothing of the new index takes the place of the old files.
TEST(IndexProgram, AFullDiskIsAWriteError) {
  // A name has 154 characters, so with separator and newline a data line has at least 156 bytes.
  // 12 files give at least 1872 bytes and 200 files at least 31200, both more than a limit of one
  // block of 512 or 1024 bytes.
  for (const int files : {12, 200}) {
    SCOPED_TRACE(files);
    TempDir dir;
    for (int i = 0; i < files; ++i) {
      WriteFile(dir / "area/" + std::to_string(1000 + i) + std::string(150, 'x'), "");
    }
    // Written by the test itself, before the shell sets the limit, so the script is complete.
    WriteFile(dir / "index.cfg", "FileArea area\nIndex out/idx\n");
    fs::create_directory(dir / "out");
    // A write beyond the limit raises SIGXFSZ, which would kill the indexer. An ignored signal
    // stays ignored across exec, so the write fails with "File too large" instead. The first
    // argument after the shell command becomes $0, here the indexer, and exec makes its exit
    // status the one that is returned.
    const ProgramResult result = RunProgram(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1 && exec \"$0\" -c index.cfg", kIndexProgram},
        dir.path());
    EXPECT_EQ(1, result.status);
    EXPECT_EQ((Lines{"Write error for index data file (out/idx)! (File too large)",
                     "tulix-index v3.05 ended with error!"}),
              OutputLines(result));
    EXPECT_EQ((Lines{"", "", "", ""}), IndexFiles(dir / "out/idx"));
    // The four empty index files are all that is in the directory: no temporary file with part of
    // the data stays behind and no generation file is written.
    EXPECT_EQ(4, std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()));
  }
}

// The generation file names the four files the indexer wrote. A responder
// answers from them while they agree with it, and from an index without it
// as before; files of two generations, a file changed in place or a broken
// generation file make the index damaged: its message, nothing from it, and
// status 1, while another index still answers.
TEST(IndexProgram, TheResponderAnswersOneWholeGeneration) {
  struct Case {
    const char* name;
    void (*damage)(const TempDir& dir);  // after the first build, and a kept copy of its files
    bool damaged;
  };
  const Case kCases[] = {
      {"as written", [](const TempDir&) {}, false},
      {"no generation file", [](const TempDir& dir) { fs::remove(dir / "idx.gen"); }, false},
      {"lookup file of the previous build",
       [](const TempDir& dir) { fs::rename(dir / "kept.lookup", dir / "idx.lookup"); }, true},
      {"data file of the previous build",
       [](const TempDir& dir) { fs::rename(dir / "kept.data", dir / "idx.data"); }, true},
      {"alias file changed in place",
       [](const TempDir& dir) {
         WriteFile(dir / "idx.alias", ReadFile(dir / "idx.alias") + "/x\n");
       },
       true},
      {"generation file broken",
       [](const TempDir& dir) { WriteFile(dir / "idx.gen", "tulix-index-generation 2\n"); }, true},
      {"generation file of another version",
       [](const TempDir& dir) {
         std::string text = ReadFile(dir / "idx.gen");
         text.replace(text.find(" 2\n"), 3, " 3\n");
         WriteFile(dir / "idx.gen", text);
       },
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "area/readme.txt", "r");
    WriteFile(dir / "other/readme.txt", "o");
    ASSERT_EQ(0, RunScript(dir,
                           "SetMode PathAliases BinarySearch\nFileArea area\nIndex idx\n"
                           "FileArea other\nIndex second\n")
                     .status);
    for (const char* suffix : {".data", ".lookup", ".alias", ".offset"}) {
      ASSERT_EQ(0, link((dir / "idx" + suffix).c_str(), (dir / "kept" + suffix).c_str()));
    }
    WriteFile(dir / "area/new.txt", "n");
    const ProgramResult rebuilt =
        RunScript(dir, "SetMode PathAliases BinarySearch\nFileArea area\nIndex idx\n");
    ASSERT_EQ(0, rebuilt.status) << rebuilt.out;
    ASSERT_TRUE(FileExists(dir / "idx.gen"));
    c.damage(dir);

    WriteFile(dir / "srif.cfg",
              "Address 2:5020/1\nIndex idx\nIndex second\nMailDir .\n"
              "SetMode BinarySearch\nLimit * Files 10\n");
    WriteFile(dir / "x.req", "readme.txt\n");
    WriteFile(dir / "x.srif",
              "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\nResponseList x.rsp\n");
    const ProgramResult answer =
        RunProgram(kSrifProgram, {"-c", "srif.cfg", "-s", "x.srif"}, dir.path());
    const std::string other = "+" + dir / "other/readme.txt\n";
    const Lines output = OutputLines(answer);
    const bool logged =
        std::find(output.begin(), output.end(),
                  "Index files do not match their generation file (idx)!") != output.end();
    EXPECT_EQ(c.damaged, logged) << answer.out;
    EXPECT_EQ(c.damaged ? 1 : 0, answer.status);
    EXPECT_EQ(c.damaged ? other : "+" + dir / "area/readme.txt\n" + other, ReadFile(dir / "x.rsp"));
  }
}

// The generation file names the inode and size of each of the four files,
// and the directories of the index's areas as configured, made absolute.
TEST(IndexProgram, TheGenerationFileNamesTheFourFiles) {
  TempDir dir;
  WriteFile(dir / "area/a.txt", "a");
  WriteFile(dir / "second/b.txt", "b");
  ASSERT_EQ(0, RunScript(dir, "SetMode BinarySearch\nFileArea area\nFileArea " + dir / "second" +
                                  "\nFileArea area\nIndex idx\n")
                   .status);
  const std::string written = ReadFile(dir / "idx.gen");
  EXPECT_TRUE(written.starts_with("tulix-index-generation 2\ndata "));
  EXPECT_TRUE(written.ends_with("\narea " + dir / "area" + "\narea " + dir / "second" + "\n"))
      << written;
  for (const char* suffix : {".data", ".lookup", ".alias", ".offset"}) {
    struct stat status {};
    ASSERT_EQ(0, stat((dir / "idx" + suffix).c_str(), &status));
    EXPECT_NE(std::string::npos,
              written.find(std::string(suffix + 1) + " " + std::to_string(status.st_ino) + " " +
                           std::to_string(status.st_size) + " "))
        << suffix;
  }
}

// A new node's areas hold no file yet: every command succeeds, the index is
// written empty and answers nothing with status 0; once it serves files, an
// area that is empty again (not mounted) keeps the served index. The counts
// are of each index alone, excluded files not among them.
TEST(IndexProgram, EmptyAreasMakeNoError) {
  TempDir dir;
  fs::create_directories(dir / "area");
  fs::create_directories(dir / "other");
  // Matches the script's "Exclude .*", so this area counts as empty although it holds a file.
  WriteFile(dir / "other/.hidden", "h");
  WriteFile(dir / "srif.cfg", "Address 2:5020/1\nIndex out/idx\nMailDir .\n");
  // Asks for one name and for everything, so neither an exact name nor a pattern may turn the
  // empty index into an error.
  WriteFile(dir / "x.req", "readme.txt\n*\n");
  WriteFile(dir / "x.srif",
            "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\nResponseList x.rsp\n");
  fs::create_directory(dir / "out");
  const std::string script = "Exclude .*\nFileArea area\nFileArea other\nIndex out/idx\n";
  ProgramResult result = RunScript(dir, script);
  ASSERT_EQ(0, result.status) << result.out;
  EXPECT_EQ((Lines{"No files for index (out/idx), an empty index is written.",
                   "Processed 0 files for index \"idx\".", "tulix-index v3.05 ended."}),
            OutputLines(result));
  EXPECT_EQ((Lines{"", "", "", ""}), IndexFiles(dir / "out/idx"));
  ProgramResult answer = RunProgram(kSrifProgram, {"-c", "srif.cfg", "-s", "x.srif"}, dir.path());
  EXPECT_EQ(0, answer.status) << answer.out;
  EXPECT_EQ("", ReadFile(dir / "x.rsp"));

  WriteFile(dir / "area/readme.txt", "r");
  WriteFile(dir / "area/.hidden", "h");
  // The first index now has one file, as the hidden one beside it isn't counted. The second has
  // only the area "other" and reports 0, which shows that the count starts again after each Index.
  result = RunScript(dir, script + "FileArea other\nIndex out/second\n");
  ASSERT_EQ(0, result.status) << result.out;
  EXPECT_EQ((Lines{"Processed 1 files for index \"idx\".",
                   "No files for index (out/second), an empty index is written.",
                   "Processed 0 files for index \"second\".", "tulix-index v3.05 ended."}),
            OutputLines(result));
  // Taken while the index serves readme.txt, to compare with after that file is gone.
  const Lines served = IndexFiles(dir / "out/idx");
  fs::remove(dir / "area/readme.txt");
  result = RunScript(dir, script);
  ASSERT_EQ(0, result.status) << result.out;
  // No "Processed" line here: the index isn't written, and the run still ends with status 0.
  EXPECT_EQ((Lines{"No files for index (out/idx), the existing index is kept.",
                   "tulix-index v3.05 ended."}),
            OutputLines(result));
  EXPECT_EQ(served, IndexFiles(dir / "out/idx"));
}

// The File of a Magic line, or a line of a magic file, may end in a
// pattern: the newest file that matches it is served, and named in the log.
TEST(IndexProgram, MagicPatternsServeTheNewestMatch) {
  TempDir dir;
  // The number is the age in seconds. Of the three NODELIST files, 359 is the youngest at 100
  // seconds. NODEDIFF.352 matches neither pattern.
  const std::pair<const char*, long> kFiles[] = {
      {"NODELIST.352", 300}, {"NODELIST.345", 200}, {"NODELIST.359", 100}, {"NODEDIFF.352", 400}};
  for (const auto& [name, age] : kFiles) {
    WriteFile(dir / "nodelist/" + name, name);
    // The files are written within moments of each other, so their times are set apart by hand.
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / "nodelist/" + name).c_str(), times, 0));
  }
  // In a magic directory the file name is the magic name and each line names what it serves. This
  // line holds an absolute path, so the log and the data file show one, while the relative path of
  // NL stays relative.
  WriteFile(dir / "magic/NODELIST", dir / "nodelist/NODELIST.*\n");
  const ProgramResult result = RunScript(dir,
                                         "Magic NL File nodelist/NODELIST.3?? PW pw\n"
                                         "MagicPath magic\n"
                                         "Index idx\n");
  ASSERT_EQ(0, result.status) << result.out;
  EXPECT_EQ((Lines{"Magic name NL serves nodelist/NODELIST.359.",
                   "Magic name NODELIST serves " + dir / "nodelist/NODELIST.359.",
                   "tulix-index v3.05 ended."}),
            OutputLines(result));
  EXPECT_EQ("NL\x1fnodelist/NODELIST.359\x1fpw\nNODELIST\x1f" + dir / "nodelist/NODELIST.359\n",
            ReadFile(dir / "idx.data"));
}

// Sizes beyond 32 bits: a sparse file of 3 GiB is indexed, in an area and
// as a magic file, like any other.
TEST(IndexProgram, FilesOfThreeGigabytes) {
  TempDir dir;
  fs::create_directories(dir / "area");
  const int fd = open((dir / "area/big.iso").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_LE(0, fd);
  // 3 GiB is 3221225472 bytes, above the largest signed 32-bit value, 2147483647. The LL suffix is
  // needed because 3 << 30 would overflow an int. ftruncate sets the length without writing the
  // data.
  const bool sized = ftruncate(fd, 3LL << 30) == 0;
  close(fd);
  // A file system that refuses this size says nothing about the indexer, so the test is skipped
  // rather than failed, after the descriptor is closed.
  if (!sized) GTEST_SKIP() << "no sparse file of 3 GiB here";
  const ProgramResult result = RunScript(
      dir, "FileArea area\nMagic BIG File area/big.iso\nMagic ANY File area/*.iso\nIndex idx\n");
  ASSERT_EQ(0, result.status) << result.out;
  // The literals are split after \x1f because the "a" of "area" is a hex digit and would be read
  // as part of the escape.
  EXPECT_EQ(
      "ANY\x1f"
      "area/big.iso\nBIG\x1f"
      "area/big.iso\nbig.iso\x1f" +
          dir / "area/\n",
      ReadFile(dir / "idx.data"));
}

// Names may begin with any byte a file name can: the lookup file holds a
// line for each first byte, and the responder reads them all, so that one
// such name costs nothing, and names beginning with "#", a quote or a
// backslash are found by their own letter.
TEST(IndexProgram, EveryFirstByteIsLookedUp) {
  TempDir dir;
  for (const char* name :
       {" blank", "\ttab", "#hash", "\"quote", "\\backslash", ",comma", "plain"}) {
    WriteFile(dir / "area/" + name, "f");
  }
  // Runs indexer and responder without and with BinarySearch, as the two modes find a name in
  // different ways. The second pass builds over the index of the first.
  for (const char* modes : {"", "SetMode BinarySearch\n"}) {
    SCOPED_TRACE(modes);
    const ProgramResult indexed = RunScript(dir, std::string(modes) + "FileArea area\nIndex idx\n");
    ASSERT_EQ(0, indexed.status) << indexed.out;
    const std::string lookup = ReadFile(dir / "idx.lookup");
    // Tab (9) sorts before blank (32), so the tab's line comes first. The next line starts with
    // two blanks: the first byte itself and the separator after it.
    EXPECT_TRUE(lookup.starts_with("\t 0 1 1\n  ")) << lookup;
    WriteFile(dir / "srif.cfg", "Address 2:5020/1\nIndex idx\nMailDir .\n" + std::string(modes));
    // The names starting with blank and tab aren't requested. They are in the index to show that
    // their lookup lines don't disturb the search for the others.
    WriteFile(dir / "x.req", "#hash\n\"quote\n\\backslash\n,comma\nplain\n");
    WriteFile(dir / "x.srif",
              "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\nResponseList x.rsp\n");
    const ProgramResult answer =
        RunProgram(kSrifProgram, {"-c", "srif.cfg", "-s", "x.srif"}, dir.path());
    EXPECT_EQ(0, answer.status) << answer.out;
    const std::string area = dir / "area/";
    EXPECT_EQ("+" + area + "#hash\n+" + area + "\"quote\n+" + area + "\\backslash\n+" + area +
                  ",comma\n+" + area + "plain\n",
              ReadFile(dir / "x.rsp"));
  }
}

// Option -t: every command checks what it names instead of acting, one line
// per finding, and nothing is written, not even the log file.
TEST(IndexProgram, CheckModeChecksWhatTheScriptNames) {
  struct Case {
    const char* name;
    const char* config;
    std::vector<std::string> findings;  // {D} stands for the test directory
    int status;
  };
  const Case kCases[] = {
      {"all there",
       "LogFile out/log\nSetMode BinarySearch\nFileArea area Depth 1\nMagic A File area/a.zip\n"
       "Magic N File area/NODELIST.*\nMagicPath magic\nIndex out/idx\n",
       {"ok: log file (out/log) can be created.", "ok: file area ({D}/area) can be read.",
        "ok: file of magic name A (area/a.zip) can be read.",
        "ok: file of magic name N, its directory (area) can be read.",
        "ok: file of magic name N (area/NODELIST.*) matches a file.",
        "ok: magic directory (magic) can be read.", "ok: magic file (magic/FILES) can be read.",
        "ok: index data file (out/idx.data) can be written.",
        "ok: index lookup file (out/idx.lookup) can be written.",
        "ok: index alias file (out/idx.alias) can be written.",
        "ok: index offset file (out/idx.offset) can be written.",
        "ok: index generation file (out/idx.gen) can be replaced.",
        "ok: configuration file (index.cfg) was read.", "Check: 13 ok, 0 failed, 0 warnings."},
       0},
      {"nothing there",
       "FileArea gone\nMagic A File area/gone.zip\nMagic N File area/NODEDIFF.*\n"
       "MagicPath nomagic\nIndex nodir/idx\n",
       {"FAILED: file area ({D}/gone) can't be found! (No such file or directory)",
        "FAILED: file of magic name A (area/gone.zip) can't be found! (No such file or directory)",
        "ok: file of magic name N, its directory (area) can be read.",
        "FAILED: file of magic name N (area/NODEDIFF.*) matches no file!",
        "FAILED: magic directory (nomagic) can't be found! (No such file or directory)",
        "FAILED: index data file (nodir/idx.data) can't be created: no directory (nodir)! (No "
        "such file or directory)",
        "FAILED: index lookup file (nodir/idx.lookup) can't be created: no directory (nodir)! (No "
        "such file or directory)",
        "FAILED: index alias file (nodir/idx.alias) can't be created: no directory (nodir)! (No "
        "such file or directory)",
        "FAILED: index offset file (nodir/idx.offset) can't be created: no directory (nodir)! (No "
        "such file or directory)",
        "FAILED: index generation file (nodir/idx.gen) can't be created: no directory (nodir)! "
        "(No such file or directory)",
        "ok: configuration file (index.cfg) was read.", "Check: 2 ok, 9 failed, 0 warnings."},
       1},
      {"a syntax error stops the check",
       "FileArea area\nIndex\nIndex out/idx\n",
       {"ok: file area ({D}/area) can be read.",
        "Syntax error in cfg file, line 2! (index.cfg: \"Index\" needs a value)",
        "FAILED: configuration file (index.cfg) could not be read through.",
        "Check: 1 ok, 1 failed, 0 warnings."},
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "area/a.zip", "a");
    WriteFile(dir / "area/NODELIST.352", "n");
    WriteFile(dir / "area/sub/b.zip", "b");
    WriteFile(dir / "magic/FILES", "area/a.zip\n");
    fs::create_directory(dir / "out");
    for (const char* suffix : {".data", ".lookup", ".alias", ".offset", ".gen"}) {
      WriteFile(dir / "out/idx" + suffix, "old");
    }
    WriteFile(dir / "index.cfg", c.config);
    const auto tree = [&] {
      Lines paths;
      for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        paths.push_back(entry.path().string() + " " +
                        std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
      }
      std::sort(paths.begin(), paths.end());
      return paths;
    };
    const Lines before = tree();
    const ProgramResult result = RunProgram(kIndexProgram, {"-t", "-c", "index.cfg"}, dir.path());
    Lines expected;
    for (std::string line : c.findings) {
      if (const std::size_t at = line.find("{D}"); at != std::string::npos) {
        line.replace(at, 3, dir.path());
      }
      expected.push_back(line);
    }
    EXPECT_EQ(CheckLinesForThisUser(expected), OutputLines(result));
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(before, tree()) << "the check wrote something";
  }
}

}  // namespace

// Below the directory of its area, the path of a file the responder names
// holds no symbolic link: after indexing, an uploader swaps a subdirectory
// (or the file) for a link to a private place, and the file is refused as
// not available, with the reason logged. An area reached through a link as
// configured, its subdirectories, and a magic name's file reached through a
// link keep answering; so does an index whose generation file is of the
// older version, which records no areas (and the log says to run tulix-index).
TEST(IndexProgram, NoLinkBelowAnAreaIsFollowed) {
  TempDir dir;
  WriteFile(dir / "private/inner.txt", "secret");
  WriteFile(dir / "private/top.txt", "secret");
  WriteFile(dir / "files/area/sub/inner.txt", "inner");
  WriteFile(dir / "files/area/top.txt", "top");
  WriteFile(dir / "real/linked/deep/far.txt", "far");
  fs::create_directory_symlink(dir / "real/linked", dir / "files/linked");
  WriteFile(dir / "magicdir/real/NODELIST.Z12", "nodelist");
  fs::create_directory_symlink(dir / "magicdir/real", dir / "magicdir/current");
  for (const char* modes : {"", "SetMode PathAliases\n"}) {
    SCOPED_TRACE(modes);
    fs::remove_all(dir / "files/area");  // links are removed, not followed
    WriteFile(dir / "files/area/sub/inner.txt", "inner");
    WriteFile(dir / "files/area/top.txt", "top");
    ASSERT_EQ(0, RunScript(dir, std::string(modes) +
                                    "FileArea files/area Depth 1\nFileArea files/linked Depth 1\n"
                                    "Magic NODELIST File " +
                                    dir / "magicdir/current/NODELIST.Z12" + "\nIndex idx\n")
                     .status);
    WriteFile(dir / "srif.cfg", "Address 2:5020/1\nIndex idx\nMailDir .\nLimit * Files 10\n");
    WriteFile(dir / "x.req", "inner.txt\ntop.txt\nfar.txt\nNODELIST\n");
    WriteFile(dir / "x.srif",
              "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\nResponseList x.rsp\n");
    const auto answer = [&] {
      return RunProgram(kSrifProgram, {"-c", "srif.cfg", "-s", "x.srif"}, dir.path());
    };
    const std::string far = "+" + dir / "files/linked/deep/far.txt\n";
    const std::string magic = "+" + dir / "magicdir/current/NODELIST.Z12\n";
    ASSERT_EQ(0, answer().status);
    EXPECT_EQ(
        "+" + dir / "files/area/sub/inner.txt\n+" + dir / "files/area/top.txt\n" + far + magic,
        ReadFile(dir / "x.rsp"));

    fs::rename(dir / "files/area/sub", dir / "files/area/sub.old");
    fs::create_directory_symlink(dir / "private", dir / "files/area/sub");
    fs::remove(dir / "files/area/top.txt");
    fs::create_symlink(dir / "private/top.txt", dir / "files/area/top.txt");
    const ProgramResult swapped = answer();
    EXPECT_EQ(0, swapped.status) << swapped.out;
    EXPECT_EQ(far + magic, ReadFile(dir / "x.rsp"));
    const Lines output = OutputLines(swapped);
    const std::string below =
        "(a symbolic link below the area directory " + dir / "files/area" + ")";
    for (const char* name : {"sub/inner.txt (line 1: inner.txt) ", "top.txt (line 2: top.txt) "}) {
      EXPECT_NE(output.end(), std::find(output.begin(), output.end(),
                                        "Not available: " + dir / "files/area/" + name + below))
          << swapped.out;
    }

    // The generation file of an older indexer records no areas.
    std::string generation = ReadFile(dir / "idx.gen");
    generation.erase(generation.find("\narea ") + 1);
    generation.replace(generation.find(" 2\n"), 3, " 1\n");
    WriteFile(dir / "idx.gen", generation);
    const ProgramResult old = answer();
    EXPECT_EQ(0, old.status);
    EXPECT_NE(std::string::npos, old.out.find("Index idx records no file areas, links below them "
                                              "are not refused: run tulix-index."))
        << old.out;
  }
}

// A copy that keeps sizes and times to the nanosecond (cp -a, rsync -a, a
// restore) answers as the index itself; a copy that keeps whole seconds, or
// a file changed in place, is a real mismatch, and the log says to run
// tulix-index.
TEST(IndexProgram, ACopyKeepingTimesAnswers) {
  TempDir dir;
  WriteFile(dir / "area/readme.txt", "r");
  fs::create_directory(dir / "idx");
  ASSERT_EQ(
      0, RunScript(dir, "SetMode PathAliases BinarySearch\nFileArea area\nIndex idx/all\n").status);
  WriteFile(dir / "srif.cfg", "Address 2:5020/1\nIndex copy/all\nMailDir .\nLimit * Files 10\n");
  WriteFile(dir / "x.req", "readme.txt\n");
  WriteFile(dir / "x.srif",
            "Sysop Jane Roe\nAKA 2:5020/2\nRequestList x.req\nResponseList x.rsp\n");
  const std::string found = "+" + dir / "area/readme.txt\n";
  struct Case {
    const char* name;
    const char* copy;  // a shell command run in the test's folder
    bool answers;
  };
  const Case kCases[] = {
      {"cp -a", "cp -a idx copy", true},
      {"cp -r --preserve=timestamps", "cp -r --preserve=timestamps idx copy", true},
      {"whole seconds", "cp -a idx copy && for f in copy/*; do touch -d @$(stat -c %Y $f) $f; done",
       false},
      {"cp -r", "cp -r idx copy", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "copy");
    fs::remove(dir / "x.rsp");
    ASSERT_EQ(0, RunProgram("/bin/sh", {"-c", c.copy}, dir.path()).status);
    const ProgramResult result =
        RunProgram(kSrifProgram, {"-c", "srif.cfg", "-s", "x.srif"}, dir.path());
    EXPECT_EQ(c.answers ? 0 : 1, result.status) << result.out;
    EXPECT_EQ(c.answers ? found : "", ReadFile(dir / "x.rsp"));
    EXPECT_EQ(!c.answers,
              result.out.find("Run tulix-index to write index copy/all anew.") != std::string::npos)
        << result.out;
  }
}

// tulix-srif -t checks the generation of every index: one whole generation
// passes; files of two generations and a generation file that cannot be
// read fail; one of an older indexer, without areas, gets a warning.
TEST(IndexProgram, CheckModeFailsAMixedOrBrokenGeneration) {
  TempDir dir;
  WriteFile(dir / "area/readme.txt", "r");
  WriteFile(dir / "srif.cfg", "Address 2:5020/1\nIndex idx\nMailDir .\n");
  struct Case {
    const char* name;
    void (*change)(const TempDir& dir);
    int status;
    const char* finding;
  };
  const Case kCases[] = {
      {"whole", [](const TempDir&) {}, 0,
       "ok: index files of idx are the generation their generation file describes."},
      {"mixed",
       [](const TempDir& dir) {
         WriteFile(dir / "idx.alias", ReadFile(dir / "idx.alias") + "/x\n");
       },
       1, "FAILED: index files of idx do not match their generation file: run tulix-index."},
      {"broken", [](const TempDir& dir) { WriteFile(dir / "idx.gen", "tulix-index-generation\n"); },
       1,
       "FAILED: index generation file idx.gen cannot be read (not in its format): run "
       "tulix-index."},
      {"older",
       [](const TempDir& dir) {
         std::string text = ReadFile(dir / "idx.gen");
         text.erase(text.find("\narea ") + 1);
         text.replace(text.find(" 2\n"), 3, " 1\n");
         WriteFile(dir / "idx.gen", text);
       },
       0,
       "warning: index idx records no file areas, links below them are not refused: run "
       "tulix-index."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, RunScript(dir, "SetMode PathAliases\nFileArea area\nIndex idx\n").status);
    c.change(dir);
    const ProgramResult check = RunProgram(kSrifProgram, {"-c", "srif.cfg", "-t"}, dir.path());
    EXPECT_EQ(c.status, check.status) << check.out;
    EXPECT_NE(std::string::npos, check.out.find(std::string(c.finding) + "\n")) << check.out;
  }
}
