// SPDX-License-Identifier: MIT
#include "index/index_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "index/indexer_fixture.h"
#include "tests/testing.h"

namespace {

using Lines = std::vector<std::string>;
using Handler = bool (*)(IndexerState&, TokenList&, const ConfigLine&);

// Calls a handler directly, without a script around it. `state` and `log` come from the fixture
// and carry over from one call to the next within a test, so the tables below reset what they
// compare.
class IndexConfigTest : public IndexerFixture {
 protected:
  // The token list keeps the command word, as the handlers expect: in ParseKeywordValues it is a
  // keyword like the others.
  bool Run(Handler handler, const std::string& line) {
    TokenList tokens = SplitTokens(line);
    return handler(state, tokens, LoneLine(3));
  }
};

// Flags are set word by word and not rolled back: in the Bogus row PathAliases stays on and
// BinarySearch is never reached. The command word is itself in each table and changes nothing, so
// it may be repeated.
TEST_F(IndexConfigTest, ModeWordsActLeftToRight) {
  struct Case {
    Handler handler;
    const char* line;
    std::uint16_t before;
    bool result;
    std::uint16_t after;
  };
  const std::uint16_t kBoth = kModeBinarySearch | kModePathAliases;
  const Case kCases[] = {
      {HandleSetMode, "SetMode", 0, true, 0},
      {HandleSetMode, "setmode pathaliases", 0, true, kModePathAliases},
      {HandleSetMode, "SetMode BinarySearch SETMODE", kModePathAliases, true, kBoth},
      {HandleSetMode, "SetMode PathAliases Bogus BinarySearch", 0, false, kModePathAliases},
      {HandleSetMode, "SetMode Reset", 0, false, 0},
      {HandleReset, "Reset", kBoth, true, kBoth},
      {HandleReset, "Reset SetMode", kBoth, true, 0},
      {HandleReset, "Reset Excludes", kBoth, true, kBoth},
      {HandleReset, "Reset PathAliases", kBoth, false, kBoth},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    state.modeFlags = c.before;
    EXPECT_EQ(c.result, Run(c.handler, c.line));
    EXPECT_EQ(c.after, state.modeFlags);
  }
  // The log isn't emptied between rows, so this counts the three failing ones: Bogus, Reset given
  // to SetMode, and PathAliases given to Reset.
  EXPECT_EQ(Lines(3, "Syntax error in cfg file, line 3!"), log.Lines());
}

TEST_F(IndexConfigTest, ExcludeTakesOnePatternAndResetEmptiesTheList) {
  EXPECT_TRUE(Run(HandleExclude, "Exclude a Exclude *.bbs"));  // the last pair counts
  EXPECT_TRUE(Run(HandleExclude, "exclude \"files bbs\""));
  // The quotes make "files bbs" one token, and patterns keep the order of their lines. The "a" of
  // the first line was replaced before anything was added.
  EXPECT_EQ((std::vector<std::string>{"*.bbs", "files bbs"}), state.excludes.patterns);
  // A missing value, a stray word and a keyword of another command all fail.
  for (const char* line : {"Exclude", "Exclude a b", "Exclude a Index b"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(Run(HandleExclude, line));
  }
  EXPECT_EQ(Lines(3, "Syntax error in cfg file, line 3!"), log.Lines());
  EXPECT_TRUE(Run(HandleReset, "Reset Excludes"));
  EXPECT_TRUE(Run(HandleExclude, "Exclude new"));
  // Had the reset left anything, the two earlier patterns would stand before this one.
  EXPECT_EQ(std::vector<std::string>{"new"}, state.excludes.patterns);
}

TEST_F(IndexConfigTest, MagicLines) {
  WriteFile(dir / "f", "f");
  // The link leads to a regular file that exists, yet it is to be treated like a missing one
  // below.
  std::filesystem::create_symlink("f", dir / "link");
  struct Case {
    const char* line;
    bool result;
    // Written as name|path, with |password after it when there is one.
    const char* entry;    // what was added; nullptr for nothing
    const char* message;  // nullptr for none
  };
  // The failing rows share a message but fail at different points. "PW" at the end still awaits
  // its value; "Magic A" parses but gives no File; in "Magic File f" and "Magic A Bogus f" the
  // parser stops at f and Bogus, which are no keywords.
  const Case kCases[] = {
      {"Magic FILES File f", true, "FILES|f", nullptr},
      {"magic A file f pw Secret", true, "A|f|Secret", nullptr},
      {"Magic A File f Magic B", true, "B|f", nullptr},  // keywords repeat, the last counts
      {"Magic A File f PW", false, nullptr, "Syntax error in cfg file, line 3!"},
      {"Magic A", false, nullptr, "Syntax error in cfg file, line 3!"},
      {"Magic File f", false, nullptr, "Syntax error in cfg file, line 3!"},  // "File" is the name
      {"Magic A Bogus f", false, nullptr, "Syntax error in cfg file, line 3!"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // HandleMagic adds to both the entries and the count, so each row starts from none.
    state.indexEntries.Clear();
    state.fileCount = 0;
    EXPECT_EQ(c.result, Run(HandleMagic, c.line));
    EXPECT_EQ(c.entry ? Lines{c.entry} : Lines{}, Entries());
    EXPECT_EQ(c.entry ? 1 : 0, state.fileCount);
    EXPECT_EQ(c.message ? Lines{c.message} : Lines{}, log.Lines());
    // A fresh log file lets the next row see only its own messages; it must come after the
    // comparison above.
    log.head().logFile.reset(std::tmpfile());
  }
  // A file that is not there costs only its name: the line runs on.
  for (const char* file : {"missing", "link"}) {
    SCOPED_TRACE(file);
    state.indexEntries.Clear();
    EXPECT_TRUE(Run(HandleMagic, std::string("Magic A File ") + file));
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(state.magicLeftOut);
    const Lines lines = log.Lines();
    // Guards the index below. The first line is the reason logged before LeaveOutMagic, which
    // writes the second.
    ASSERT_EQ(2u, lines.size());
    // The message ends here without a place in brackets or a hint to run tulix-list, as neither is
    // known for this line.
    EXPECT_EQ("Magic name A left out: its file is not there.", lines[1]);
    log.head().logFile.reset(std::tmpfile());
  }
}

TEST_F(IndexConfigTest, FileAreaLines) {
  WriteFile(dir / "area/NODELIST.Z12", "n");
  WriteFile(dir / "area/sub/deep.txt", "d");
  // A directory named like a keyword, for the row where AutoMagic is the value of FileArea.
  WriteFile(dir / "AutoMagic/x", "x");
  // A plain entry has the directory with its closing slash as path field; an AutoMagic entry has
  // the full path of the file.
  const std::string area = dir / "area/";
  const std::string depthMessage = "Invalid recursion depth in cfg line 3!";
  struct Case {
    const char* line;
    bool result;
    // Directory order isn't fixed, so both sides are compared in sorted order.
    Lines entries;  // sorted
    Lines messages;
  };
  // A bad depth is logged and becomes 0, so deep.txt is missing from those rows while the line
  // still succeeds. In "Depth 11 Depth 1" the 11 is overwritten before it is parsed, hence no
  // message. In "FileArea Depth 1" the word Depth is taken as the directory, and the line fails at
  // 1, which is no keyword.
  const Case kCases[] = {
      {"FileArea area", true, {"NODELIST.Z12|" + area}, {}},
      {"FileArea area PW pw automagic",
       true,
       {"NODELIST.Z12|" + area + "|pw", "NODELIST|" + area + "NODELIST.Z12|pw"},
       {}},
      {"FileArea area Depth 1", true, {"NODELIST.Z12|" + area, "deep.txt|" + area + "sub/"}, {}},
      {"FileArea area Depth 11", true, {"NODELIST.Z12|" + area}, {depthMessage}},
      {"FileArea area Depth -1", true, {"NODELIST.Z12|" + area}, {depthMessage}},
      {"FileArea area Depth one", true, {"NODELIST.Z12|" + area}, {depthMessage}},
      {"FileArea area Depth 11 Depth 1",  // only the last depth counts
       true,
       {"NODELIST.Z12|" + area, "deep.txt|" + area + "sub/"},
       {}},
      {"FileArea AutoMagic",
       true,
       {"x|" + dir / "AutoMagic/"},
       {}},  // a pending value takes any word
      {"FileArea", false, {}, {"Syntax error in cfg file, line 3!"}},
      {"FileArea area Depth", false, {}, {"Syntax error in cfg file, line 3!"}},
      {"FileArea area Bogus", false, {}, {"Syntax error in cfg file, line 3!"}},
      {"FileArea Depth 1", false, {}, {"Syntax error in cfg file, line 3!"}},  // no directory
      {"FileArea missing",
       false,
       {},
       {"Can't access directory (" + dir / "missing" + ")! (No such file or directory)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Only the entries are emptied; `areaDirectories` keeps the paths of earlier rows, each held
    // once, and isn't compared here.
    state.indexEntries.Clear();
    EXPECT_EQ(c.result, Run(HandleFileArea, c.line));
    EXPECT_EQ(c.entries, SortedEntries());
    EXPECT_EQ(c.messages, log.Lines());
    log.head().logFile.reset(std::tmpfile());
  }
}

TEST_F(IndexConfigTest, MagicPathTakesOneDirectory) {
  WriteFile(dir / "f", "f");
  // The magic file holds one path and a line feed; its own name, FILES, becomes the name of the
  // entry.
  WriteFile(dir / "magic/FILES", dir / "f\n");
  EXPECT_TRUE(Run(HandleMagicPath, "MagicPath magic"));
  EXPECT_EQ(Lines{"FILES|" + dir / "f"}, Entries());
  // Without a value HandleMagicPath returns before any scan, and the single log line below also
  // shows that the first call logged nothing.
  EXPECT_FALSE(Run(HandleMagicPath, "MagicPath"));
  EXPECT_EQ(Lines{"Syntax error in cfg file, line 3!"}, log.Lines());
}

}  // namespace
