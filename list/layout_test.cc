// SPDX-License-Identifier: MIT
#include "list/layout.h"

#include <gtest/gtest.h>

#include "list/list_settings.h"
#include "list/lister_state.h"
#include "tests/testing.h"

namespace {

// Checks how Define lines become layouts and, on their own, the parsing of places and the 8.3 name
// test. Tables pair each line with the exact log messages it must cause, and one helper runs every
// row in a fresh state, so rows cannot affect each other. A further test looks at the fields
// themselves: their order, widths and alignment, and what a later failing line leaves behind.
constexpr const char* kSyntax = "Syntax error in cfg file, line 7!";

struct DefineCase {
  const char* line;
  std::vector<std::string> messages;  // empty: accepted
};

// `layoutOf` picks which of the two layouts in the state the line is meant to fill.
void ExpectDefine(const DefineCase& c, const Layout& (*layoutOf)(const ListerState&)) {
  SCOPED_TRACE(c.line);
  // Must exist before the line is parsed, to catch its messages.
  LogCapture log;
  ListerState state;
  TokenList tokens = SplitTokens(c.line);
  // The number 7 is the one in kSyntax. Result, messages and layout have to agree: an accepted
  // line returns true, logs nothing and leaves fields; a refused one returns false, logs and
  // leaves the layout empty.
  EXPECT_EQ(c.messages.empty(), DefineLayout(state, tokens, LoneLine(7)));
  EXPECT_EQ(c.messages, log.Lines());
  EXPECT_EQ(c.messages.empty(), !layoutOf(state).empty());
}

const Layout& BbsLayoutOf(const ListerState& state) { return state.bbsLayout; }
const Layout& ListLayoutOf(const ListerState& state) { return state.listLayout; }

TEST(DefineLayout, FilesBbsChecksAndMessages) {
  // Many rows sit right at a limit. A DOS name fills columns 1 to 12, so 14 is the first place for
  // the next field. In the row with all fields, size 14 + 8 = 22 puts the date at 23, 23 + 10 = 33
  // the counter at 34, and 34 + 6 = 40 the description at 41.
  const DefineCase kCases[] = {
      {"Define files.bbs NameFormat DOS DescPos 14", {}},
      {"define FILES.BBS nameformat long namewidth 20 descpos 22", {}},
      {"Define files.bbs NameFormat DOS DescPos 13", {"Overlapping data fields!", kSyntax}},
      {"Define files.bbs NameFormat DOS NameWidth 15 DescPos 20", {"Wrong NameWidth!", kSyntax}},
      {"Define files.bbs NameWidth 15 NameFormat DOS DescPos 20", {}},  // DOS sets 12
      {"Define files.bbs NameFormat Long DescPos 30", {"NameWidth argument required!", kSyntax}},
      {"Define files.bbs NameFormat Long NameWidth 9 DescPos 30", {kSyntax}},  // out of range
      {"Define files.bbs DescPos 14", {"NameFormat argument required!", kSyntax}},
      {"Define files.bbs NameFormat DOS SizePos 14 DescPos 30",
       {"Missing argument (Pos and Format)!", kSyntax}},
      {"Define files.bbs NameFormat DOS SizePos 30 SizeFormat Bytes-8 DescPos 14",
       {"Description must be at the end of the line!", kSyntax}},
      {"Define files.bbs NameFormat DOS", {"DescPos argument required!", kSyntax}},
      // Every check runs and logs its own message before the syntax error.
      {"Define files.bbs DatePos 14",
       {"NameFormat argument required!", "Missing argument (Pos and Format)!",
        "DescPos argument required!", kSyntax}},
      // A files.bbs US date takes 8 columns, so the next field starts at 23.
      {"Define files.bbs NameFormat DOS DatePos 14 DateFormat US DescPos 22",
       {"Overlapping data fields!", kSyntax}},
      {"Define files.bbs NameFormat DOS DatePos 14 DateFormat US DescPos 23", {}},
      {"Define files.bbs NameFormat DOS SizePos 14 SizeFormat Unit-8 DatePos 23 DateFormat ISO "
       "CounterPos 34 CounterFormat Square-4 DescPos 41",
       {}},
      // The free-form layout stands alone.
      {"Define files.bbs Free", {}},
      {"define FILES.BBS free", {}},
      {"Define files.bbs Free NameFormat DOS DescPos 14", {kSyntax}},
      {"Define files.bbs NameFormat DOS DescPos 14 Free", {kSyntax}},
      // An unknown keyword or a bad value stops parsing: no check runs.
      {"Define files.bbs NamePos 1 NameFormat DOS DescPos 14", {kSyntax}},
      {"Define files.bbs NameFormat DOS SizePos 14 SizeFormat Bytes DescPos 30", {kSyntax}},
      {"Define files.bbs NameFormat DOS DescPos 121", {kSyntax}},
      // A last keyword without value: the checks still run, then the syntax error.
      {"Define files.bbs NameFormat DOS DescPos 14 SizePos", {kSyntax}},
      {"Define files.bbs NameFormat DOS SizePos", {"DescPos argument required!", kSyntax}},
      {"Define", {kSyntax}},
      {"Define Other NameFormat DOS DescPos 14", {kSyntax}},
  };
  for (const DefineCase& c : kCases) ExpectDefine(c, BbsLayoutOf);
}

TEST(DefineLayout, FileListChecksAndMessages) {
  const std::string dos = "Define Filelist NameFormat DOS ";
  const DefineCase kCases[] = {
      {"Define Filelist NameFormat DOS SizePos 14 SizeWidth 6 SizeFormat Unit DatePos 21 "
       "DateFormat ISO DescPos 32 DescWidth 47",
       {}},
      {"define filelist nameformat dos dateformat iso datepos 14 descpos 26 descwidth 30", {}},
      {"Define Filelist NameFormat DOS SizePos 14 SizeFormat Unit DescPos 32 DescWidth 40",
       {"Missing argument for size field!", kSyntax}},
      {"Define Filelist NameFormat DOS DatePos 14 DescPos 32 DescWidth 40",
       {"Missing argument for date field!", kSyntax}},
      {"Define Filelist NameFormat DOS CounterFormat Square-3 DescPos 32 DescWidth 40",
       {"Missing argument for counter field!", kSyntax}},
      {"Define Filelist NameFormat DOS DescPos 32",
       {"DescPos/DescWidth argument required!", kSyntax}},
      {"Define Filelist NameFormat Long DescPos 32 DescWidth 40",
       {"NameWidth argument required!", kSyntax}},
      {"Define Filelist NameFormat DOS DatePos 2.1 DateFormat ISO DescPos 1.40 DescWidth 30",
       {"Description must be at the end of the (last) line!", kSyntax}},
      {"Define Filelist NameFormat DOS DatePos 2.1 DateFormat ISO DescPos 2.12 DescWidth 30", {}},
      {"Define Filelist NameFormat DOS DatePos 2.1 DateFormat ISO DescPos 2.11 DescWidth 30",
       {"Overlapping data fields!", kSyntax}},
      // Below every other field the description may stand at any column.
      {"Define Filelist NameFormat DOS SizePos 1.14 SizeWidth 6 SizeFormat Bytes DescPos 2.5 "
       "DescWidth 40",
       {}},
      {"Define Filelist NamePos 20 NameFormat DOS DescPos 10 DescWidth 40",
       {"Description must be at the end of the (last) line!", kSyntax}},
      // A list US date reserves 10 columns: the next field starts at 25.
      {"Define Filelist NameFormat DOS DatePos 14 DateFormat US DescPos 24 DescWidth 40",
       {"Overlapping data fields!", kSyntax}},
      {"Define Filelist NameFormat DOS DatePos 14 DateFormat US DescPos 25 DescWidth 40", {}},
      {"Define Filelist NameFormat DOS SizePos 14 SizeWidth 13 SizeFormat Unit DescPos 32 "
       "DescWidth 40",
       {kSyntax}},
      {"Define Filelist NameFormat DOS DescPos 32 DescWidth 81", {kSyntax}},
      {"Define Filelist NameFormat DOS DescPos 6.1 DescWidth 40", {kSyntax}},
  };
  for (const DefineCase& c : kCases) ExpectDefine(c, ListLayoutOf);
}

TEST(DefineLayout, FieldsSortedWithWidthsFromFormats) {
  LogCapture log;
  ListerState state;
  // The words come in nearly the reverse order of the fields, so the order seen below can only
  // come from sorted insertion. Without NamePos the name stands at 1.1.
  TokenList tokens = SplitTokens(
      "Define Filelist DescPos 2.5 DescWidth 40 SizeFormat Bytes SizeWidth 8 SizePos 1.14 "
      "NameFormat Long NameWidth 12 CounterPos 1.24 CounterFormat Square-4");
  ASSERT_TRUE(DefineLayout(state, tokens, LoneLine(1)));
  const Layout& layout = state.listLayout;
  // Four fields, as no date was given; a field that was not given must not appear with column 0.
  ASSERT_EQ(4u, layout.size());
  EXPECT_EQ(FieldKind::kName, layout[0].kind);
  EXPECT_EQ(FieldKind::kSize, layout[1].kind);
  EXPECT_EQ(Alignment::kRight, layout[1].alignment);
  EXPECT_EQ(8, layout[1].width);
  EXPECT_EQ(FieldKind::kCounter, layout[2].kind);
  // Square-4 means four digits plus two brackets.
  EXPECT_EQ(6, layout[2].width);
  EXPECT_EQ(FieldKind::kDesc, layout[3].kind);
  EXPECT_EQ(2, layout[3].line);
  EXPECT_EQ(5, layout[3].column);

  // A new Define replaces the layout; a failing one leaves it empty.
  TokenList bad = SplitTokens("Define Filelist NameFormat DOS");
  // The line lacks DescPos and DescWidth. The layout accepted above must be gone too, not kept as
  // a fallback.
  EXPECT_FALSE(DefineLayout(state, bad, LoneLine(2)));
  EXPECT_TRUE(state.listLayout.empty());
}

TEST(ParseFieldPlace, LineAndColumn) {
  struct PlaceCase {
    const char* text;
    int line;  // 0: invalid
    int column;
  };
  // "5.120" holds the highest line and column allowed, and "6.1" and "1.121" each go one beyond.
  // In ".5" and "2." one half is empty, which is refused rather than replaced by a default.
  const PlaceCase kCases[] = {
      {"7", 1, 7},   {"2.5", 2, 5},   {"2-5", 2, 5},   {"5.120", 5, 120}, {"0", 0, 0},
      {"6.1", 0, 0}, {"1.121", 0, 0}, {"1.2.3", 0, 0}, {"1-2-3", 0, 0},   {"1.2-3", 0, 0},
      {"", 0, 0},    {"x", 0, 0},     {".5", 0, 0},    {"2.", 0, 0},
  };
  for (const PlaceCase& c : kCases) {
    SCOPED_TRACE(c.text);
    std::uint16_t line = 0, column = 0;
    // A wrong row ends the whole test here, before results that were not set could be compared.
    ASSERT_EQ(c.line != 0, ParseFieldPlace(c.text, line, column, 1, kMaxFieldColumn));
    if (c.line != 0) {
      EXPECT_EQ(c.line, line);
      EXPECT_EQ(c.column, column);
    }
  }
}

TEST(IsDosName, EightDotThree) {
  // "12345678.123" has both parts at full length, and "A.B" has both at the shortest.
  for (const char* name : {"README", "FILE.ZIP", "A.B", "12345678.123", "file.zip"}) {
    EXPECT_TRUE(IsDosName(name)) << name;
  }
  // "LONGFILENAME" is 12 characters, as wide as a DOS name with its dot, but without a dot the
  // limit is 8. "123456789.A" fails on its base alone, and "FILE.ZIPX" on its extension alone.
  for (const char* name : {"LONGFILENAME", "123456789", "FILE.ZIPX", ".ZIP", "FILE.", "A.B.C",
                           "MY FILE", "", "123456789.A"}) {
    EXPECT_FALSE(IsDosName(name)) << name;
  }
}

}  // namespace
