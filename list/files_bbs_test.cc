// SPDX-License-Identifier: MIT
#include "list/files_bbs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "list/list_settings.h"
#include "tests/testing.h"

namespace {

constexpr const char* kDosLayout = "Define files.bbs NameFormat DOS DescPos 14";

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, so the
// calling test is marked as failed but runs on.
void DefineBbs(ListerState& state, const std::string& line) {
  TokenList tokens = SplitTokens(line);
  ASSERT_TRUE(DefineLayout(state, tokens, LoneLine(1))) << line;
}

// Gives nullptr when no entry has exactly this name. The pointer leads into state.area, so it ends
// when a test assigns a new area.
const AreaEntry* Find(const ListerState& state, const std::string& name) {
  const std::optional<std::size_t> index = FindAreaEntry(state.area, name);
  return index ? &state.area.entries[*index] : nullptr;
}

struct LineCase {
  const char* layout;
  // Added to kModeFilesBbs by the loop, so 0 means no further mode.
  std::uint16_t modes;
  // The loop appends the last line feed, so the texts leave it off.
  const char* text;         // files.bbs content, several lines possible
  // Has to end in "(line N)!" with a single digit, because the loop reads the line number from
  // that place.
  const char* message;      // nullptr: accepted
  const char* context;      // "file NAME; WORD": what the message names after the files.bbs
  const char* description;  // first description line of FILE.ZIP when accepted, or nullptr
};

constexpr const char* kFree = "Define files.bbs Free";

// Every field check of an entry line, on one described file FILE.ZIP. A line
// that does not fit is logged with the files.bbs, the file and a layout word
// that fits it, and is kept as read with the file it names.
TEST(ParseBbsLine, FieldChecksAndMessages) {
  // Columns count from 1. The size takes 8 columns from 14, so 14 to 21; column 22 is the gap and
  // the description starts at 23. A US date is 8 characters wide and gives the same columns.
  const char* sized = "Define files.bbs NameFormat DOS SizePos 14 SizeFormat Bytes-8 DescPos 23";
  const char* dated = "Define files.bbs NameFormat DOS DatePos 14 DateFormat US DescPos 23";
  // An ISO date takes 10 columns, 14 to 23, which moves the description to 25.
  const char* iso = "Define files.bbs NameFormat DOS DatePos 14 DateFormat ISO DescPos 25";
  // Two digits and their brackets make 4 columns, 14 to 17, so "[ 5]" fits exactly and the
  // description starts at 19.
  const char* counted =
      "Define files.bbs NameFormat DOS CounterPos 14 CounterFormat Square-2 DescPos 19";
  const char* width = "Maximum field width exceeded (line 1)!";
  const char* free = "file FILE.ZIP; Define files.bbs Free";
  // Neighbouring rows differ in one detail, to pin a limit. With the sized layout "123" after ten
  // blanks ends in column 21 and fits, while "1234" after eleven blanks ends in column 23 and runs
  // over the field. With kDosLayout "late" stands in column 15 instead of 14, which only Strict
  // rejects.
  const LineCase kCases[] = {
      {kDosLayout, 0, "FILE.ZIP     Some text", nullptr, nullptr, "Some text"},
      {kDosLayout, 0, "FILE.ZIP     Some text  ", nullptr, nullptr, "Some text  "},  // kept whole
      {kDosLayout, 0, "FILE.ZIP Some text", width, free, nullptr},
      {kDosLayout, 0, "FILE.ZIP", "Missing data fields (line 1)!", "file FILE.ZIP; InfoMode Skips",
       nullptr},
      {kDosLayout, kModeSkips, "FILE.ZIP", nullptr, nullptr, nullptr},
      {kDosLayout, 0, "NAME.HTML    text", "No DOS-style filename (line 1)!",
       "file NAME.HTML; NameFormat Long", nullptr},
      {"Define files.bbs NameFormat Long NameWidth 12 DescPos 14", 0, "NAME.HTML    text", nullptr,
       nullptr, nullptr},
      {kDosLayout, kModeStrict, "FILE.ZIP      late", "Position mismatch (line 1)!",
       "file FILE.ZIP; InfoMode without Strict", nullptr},
      {kDosLayout, 0, "FILE.ZIP      late", nullptr, nullptr, "late"},
      {kDosLayout, kModeStrict, "FILE.ZIP     Text\n            cont",
       "Position mismatch (line 2)!", "file FILE.ZIP; InfoMode without Strict", "Text"},
      {kDosLayout, kModeStrict, "FILE.ZIP     Text\n             cont", nullptr, nullptr, "Text"},
      {kDosLayout, 0, "FILE.ZIP     Text\n    ", "Blank description line (line 2)!", free, "Text"},
      {kDosLayout, 0, "   before any entry\nFILE.ZIP     Text", nullptr, nullptr, "Text"},
      // Sizes, with the two-letter units and the single letter of a size column.
      {sized, 0, "FILE.ZIP     12 kB    text", nullptr, nullptr, "text"},
      {sized, 0, "FILE.ZIP         976k text", nullptr, nullptr, "text"},
      {sized, 0, "FILE.ZIP     12 k     text", "Syntax error for size field (line 1)!", free,
       nullptr},
      {sized, 0, "FILE.ZIP     -1       text", "Syntax error for size field (line 1)!", free,
       nullptr},
      // Right-aligned as written: measured over its columns 14 to 21.
      {sized, 0, "FILE.ZIP          123 text", nullptr, nullptr, "text"},
      {sized, 0, "FILE.ZIP           1234 text", width, free, nullptr},
      {sized, kModeStrict, "FILE.ZIP          123 text", nullptr, nullptr, "text"},
      {sized, kModeStrict, "FILE.ZIP      123456789 text", width, free, nullptr},
      {dated, 0, "FILE.ZIP     01-02-69 text", nullptr, nullptr, "text"},
      {dated, 0, "FILE.ZIP     13-01-01 text", "Syntax error for date field (line 1)!", free,
       nullptr},
      {dated, 0, "FILE.ZIP     01/02/69 text", "Syntax error for date field (line 1)!", free,
       nullptr},
      {iso, 0, "FILE.ZIP     2013-05-01 text", nullptr, nullptr, "text"},
      {iso, 0, "FILE.ZIP     2013-1-02  text", "Syntax error for date field (line 1)!", free,
       nullptr},
      {counted, 0, "FILE.ZIP     [ 5] text", nullptr, nullptr, "text"},
      {counted, 0, "FILE.ZIP     [5]  text", "Syntax error for counter field (line 1)!", free,
       nullptr},
      {counted, 0, "FILE.ZIP     [-1] text", "Syntax error for counter field (line 1)!", free,
       nullptr},
      {counted, kModeSkips, "FILE.ZIP     [ 5]", nullptr, nullptr, nullptr},
      // The free-form layout takes every one of them.
      {kFree, 0, "FILE.ZIP Some text", nullptr, nullptr, "Some text"},
      {kFree, 0, "FILE.ZIP     [5]  text", nullptr, nullptr, "text"},
      {kFree, 0, "FILE.ZIP\t[ 12]\ttext ", nullptr, nullptr, "text "},
      {kFree, 0, "FILE.ZIP [5x] text", nullptr, nullptr, "[5x] text"},  // no counter
      {kFree, 0, "FILE.ZIP\n+ more\n| yet more", nullptr, nullptr, "more"},
  };
  // Directory, log and state are new for each case, so no entry or message carries over.
  for (const LineCase& c : kCases) {
    SCOPED_TRACE(std::string(c.layout) + " | " + c.text);
    TempDir dir;
    WriteFile(dir / "FILE.ZIP", "data");
    WriteFile(dir / "files.bbs", std::string(c.text) + "\n");
    LogCapture log;
    ListerState state;
    DefineBbs(state, c.layout);
    state.infoModes = kModeFilesBbs | c.modes;
    ASSERT_TRUE(ScanAreaFiles(state, dir.path()));
    // A single misfit makes the result false, though the entries are still there to be checked
    // below.
    EXPECT_EQ(c.message == nullptr, ReadFilesBbs(state, dir.path()));
    std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Reading: " + dir.path() + "/files.bbs", lines.front());
    // With the "Reading:" line gone, what is left must be the one misfit message or nothing.
    lines.erase(lines.begin());
    std::string kept;
    // Gathered over all entries, because a misfit is kept with the file it names: the NAME.HTML
    // line does not belong to FILE.ZIP.
    for (const AreaEntry& entry : state.area.entries) kept += entry.extras->keptLines;
    if (c.message == nullptr) {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ("", kept);
    } else {
      EXPECT_EQ(std::vector<std::string>{std::string(c.message) + " (" + (dir / "files.bbs") +
                                         ", " + c.context + " would fit it)"},
                lines);
      // The line that did not fit, as it was read.
      const std::string text = c.text;
      const int number = c.message[std::strlen(c.message) - 3] - '0';
      const std::string misfit =
          number == 1 ? text.substr(0, text.find('\n')) : text.substr(text.find('\n') + 1);
      EXPECT_EQ(misfit + "\n", kept);
    }
    const AreaEntry* entry = Find(state, "FILE.ZIP");
    ASSERT_NE(nullptr, entry);
    if (c.description != nullptr) {
      ASSERT_FALSE(entry->description.empty());
      EXPECT_EQ(c.description, entry->description.front());
    } else if (c.message != nullptr) {
      EXPECT_TRUE(entry->description.empty());  // listed without a description
    }
  }
}

// One files.bbs with a file described twice, a name that differs from the file's only in letter
// case, and a file that is gone.
TEST(ReadFilesBbs, AttachesDescriptionsCountersAndDates) {
  TempDir dir;
  WriteFile(dir / "A.ZIP", "aaaa");
  WriteFile(dir / "b.zip", "bb");
  WriteFile(dir / "NEW.ZIP", "n");
  // Columns: name 1-12, size 14-21, counter 23-26, date 28-35, description from 37.
  WriteFile(dir / "files.bbs",
            "A.ZIP              3k [ 7] 05-01-13 First line\r\n"
            " second line\r\n"
            "\n"
            "B.ZIP        12 kB    [ 1] 05-01-13 hand-written size; not b.zip\n"
            "GONE.ZIP          100 [ 2] 05-01-13 file deleted\n"
            "A.ZIP               1 [ 9] 05-01-13 described again\n");
  LogCapture log;
  ListerState state;
  DefineBbs(state,
            "Define files.bbs NameFormat DOS SizePos 14 SizeFormat Unit-8 CounterPos 23 "
            "CounterFormat Square-2 DatePos 28 DateFormat US DescPos 37");
  state.infoModes = kModeFilesBbs;
  ASSERT_TRUE(ScanAreaFiles(state, dir.path()));
  // True although the text mixes CR LF with plain line feeds and has an empty line: none of these
  // is a misfit.
  ASSERT_TRUE(ReadFilesBbs(state, dir.path()));

  const AreaEntry* a = Find(state, "A.ZIP");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(EntryState::kListed, a->state);
  // Neither 3k nor 1 from the two lines replaces the 4 bytes found on disk.
  EXPECT_EQ(4, a->size);  // the file's own size and time count
  EXPECT_NE(0, a->time);
  // 7 from the first line and 9 from the last.
  EXPECT_EQ(16, a->counter);  // two entries of one file: it counts what both do
  // The index in description where the second entry's text begins: "First line" is 0, "second
  // line" 1, "described again" 2.
  EXPECT_EQ(std::vector<std::size_t>{2}, a->extras->duplicateAt);
  EXPECT_EQ((std::vector<std::string>{"First line", "second line", "described again"}),
            a->description);
  EXPECT_TRUE(Find(state, "b.zip")->description.empty());
  // Letter case counts, so B.ZIP becomes an entry of its own beside b.zip, which stays without
  // description.
  EXPECT_EQ(EntryState::kDescribedOnly, Find(state, "B.ZIP")->state);
  const AreaEntry* gone = Find(state, "GONE.ZIP");
  ASSERT_NE(nullptr, gone);
  EXPECT_EQ(EntryState::kDescribedOnly, gone->state);
  // No file is there to measure, so size and date come from the line's columns.
  EXPECT_EQ(100, gone->size);
  // The zeroed fields include tm_isdst, so mktime takes midnight as standard time, as ParseDate
  // does.
  std::tm day{};
  // tm_year counts from 1900 and tm_mon from 0, so 05-01-13 in US order is 113, 4, 1.
  day.tm_year = 113;
  day.tm_mon = 4;
  day.tm_mday = 1;
  EXPECT_EQ(std::mktime(&day), gone->time);
  // "12 kB" is 12 * 1024.
  EXPECT_EQ(12288, Find(state, "B.ZIP")->size);
}

TEST(ReadFilesBbs, FindsTheFileAndReadsLinesUpToTheLimit) {
  LogCapture log;
  ListerState state;
  DefineBbs(state, kDosLayout);
  {
    TempDir dir;  // no description file: the area goes on
    WriteFile(dir / "A.ZIP", "");
    ASSERT_TRUE(ScanAreaFiles(state, dir.path()));
    // A missing files.bbs is logged but is no failure.
    EXPECT_TRUE(ReadFilesBbs(state, dir.path()));
    EXPECT_EQ(
        std::vector<std::string>{
            "Couldn't open neither files.bbs nor FILES.BBS! (No such file or directory)"},
        log.Lines());
  }
  {
    TempDir dir;  // files.bbs wins over FILES.BBS
    WriteFile(dir / "A.ZIP", "");
    WriteFile(dir / "files.bbs", "A.ZIP        lower\n");
    // Needs a file system that tells letter case apart; otherwise this would overwrite the file
    // written just before.
    WriteFile(dir / "FILES.BBS", "A.ZIP        upper\n");
    state.area = {};
    ASSERT_TRUE(ScanAreaFiles(state, dir.path()));
    ASSERT_TRUE(ReadFilesBbs(state, dir.path()));
    EXPECT_EQ("lower", Find(state, "A.ZIP")->description.front());
    unlink((dir / "files.bbs").c_str());
    // The state is shared by the blocks of this test. Without a new area the "lower" text would
    // still be at the front of A.ZIP's description.
    state.area = {};
    ASSERT_TRUE(ScanAreaFiles(state, dir.path()));
    ASSERT_TRUE(ReadFilesBbs(state, dir.path()));
    EXPECT_EQ("upper", Find(state, "A.ZIP")->description.front());
  }
}

// A files.bbs that cannot be read to its end is read up to the line where it
// stops, which the message names, and is marked so that it is never rewritten.
TEST(ReadFilesBbs, StopsAtALineItCannotReadAndSaysWhere) {
  // The name columns take 13 characters and the x's 4081, so the line has 4094 and its line feed
  // makes 4095, the longest that is still read. The second line of the first case has a blank and
  // 4094 y's, one character too many.
  const std::string whole = "A.ZIP        " + std::string(4094 - 13, 'x');  // 4094 and LF: whole
  struct StopCase {
    const char* name;
    // A std::string, because two of the texts hold NUL bytes that would end a C string early.
    std::string text;
    const char* message;  // with "%s" for the files.bbs
    // The whole description expected, so text from behind the stopping line would show up as a
    // difference.
    std::vector<std::string> description;
  };
  const StopCase kCases[] = {
      {"4095 characters without a line feed",
       whole + "\n " + std::string(4094, 'y') + "\n A.ZIP never read\n",
       "Input overflow for %s (line 2)!",
       {whole.substr(13)}},
      {"a zeroed block",
       "A.ZIP        first\n" + std::string(512, '\0') + "\n more\n",
       "NUL byte in %s (line 2)!",
       {"first"}},
      {"a NUL byte inside a line",
       std::string("A.ZIP        fir\0st\n more\n", 25),
       "NUL byte in %s (line 1)!",
       {}},
  };
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "A.ZIP", "");
    WriteFile(dir / "files.bbs", c.text);
    LogCapture log;
    ListerState state;
    DefineBbs(state, kDosLayout);
    state.infoModes = kModeFilesBbs;
    ASSERT_TRUE(ScanAreaFiles(state, dir.path()));
    EXPECT_FALSE(ReadFilesBbs(state, dir.path()));
    EXPECT_FALSE(state.area.bbsReadToEnd);
    // The "%s" is replaced by hand here; the message is not used as a printf format.
    std::string message = c.message;
    message.replace(message.find("%s"), 2, dir / "files.bbs");
    // The last line, since "Reading:" is logged ahead of it.
    EXPECT_EQ(message, log.Lines().back());
    EXPECT_EQ(c.description, Find(state, "A.ZIP")->description);
  }
}

// The links lead to regular files, so a scan that followed them would count too many.
TEST(ScanAreaFiles, RegularFilesOnlyAllCounted) {
  TempDir dir;
  WriteFile(dir / "a.zip", "12345");
  WriteFile(dir / "files.bbs", "123");
  WriteFile(dir / "sub/inner.zip", "1");
  ASSERT_EQ(0, symlink("a.zip", (dir / "link.zip").c_str()));
  // A rewrite of files.bbs under way in another run, or left by a killed one.
  WriteFile(dir / "files.bbs.tulix-new-Ab3xYz", "123");
  WriteFile(dir / "FILES.BBS.tulix-new-Ab3xYz", "123");
  LogCapture log;
  ListerState state;
  AddExclude(state.excludes, "files.*");
  // Starting values other than 0 show that the scan adds to the counts and does not set them.
  state.fileCount = 1;
  state.byteCount = 10;
  ASSERT_TRUE(ScanAreaFiles(state, dir.path()));
  // An excluded file stays in the list with its own state, so 2 shows that the temporaries are
  // left out altogether and not just excluded.
  EXPECT_EQ(2u, state.area.entries.size());
  EXPECT_EQ(EntryState::kListed, Find(state, "a.zip")->state);
  EXPECT_EQ(EntryState::kExcluded, Find(state, "files.bbs")->state);
  EXPECT_EQ(3, state.fileCount);  // excluded files count too
  // 10 from before, 5 for a.zip and 3 for files.bbs.
  EXPECT_EQ(18, state.byteCount);
  EXPECT_TRUE(log.Lines().empty());

  TempDir empty;
  WriteFile(empty / "sub/inner.zip", "1");
  ASSERT_EQ(0, symlink("sub/inner.zip", (empty / "link.zip").c_str()));
  state.area = {};
  // No regular file yet: an empty area, no failure.
  EXPECT_TRUE(ScanAreaFiles(state, empty.path()));
  EXPECT_TRUE(state.area.entries.empty());
  EXPECT_FALSE(ScanAreaFiles(state, dir / "missing"));
  // The only line logged so far, so the empty area above gave no message.
  EXPECT_EQ(std::vector<std::string>{"Can't access directory: " + (dir / "missing") +
                                     "! (No such file or directory)"},
            log.Lines());
}

TEST(IsBbsTemporary, OnlyTheRewritesOwnNames) {
  for (const char* name :
       {"files.bbs.tulix-new-Ab3xYz", "FILES.BBS.tulix-new-000000", "dir.bbs.tulix-new-abcdef"}) {
    EXPECT_TRUE(IsBbsTemporary(name)) << name;
  }
  // The unique part must be exactly 6 characters: 3 and 7 are refused. The mark alone is not
  // enough either, as the name before it must be that of a files.bbs or dir.bbs.
  for (const char* name : {"files.bbs", "files.bbs.tulix-new-abc", "files.bbs.tulix-new-abcdefg",
                           "notes.txt.tulix-new-abcdef", "files.bbs.Ab3xYz", "files.bbs.backup"}) {
    EXPECT_FALSE(IsBbsTemporary(name)) << name;
  }
}

TEST(ReadDirBbs, FirstLineOnly) {
  struct DirCase {
    const char* name;
    const char* content;
    const char* title;  // nullptr: none
  };
  // A CR before the line feed is dropped, and a first line without any line feed still counts. An
  // empty file gives no title, like an empty first line.
  const DirCase kCases[] = {
      {"dir.bbs", "Nodelists\r\nsecond\n", "Nodelists"},
      {"DIR.BBS", "Upper case name", "Upper case name"},
      {"dir.bbs", "\nsecond\n", nullptr},
      {"dir.bbs", "", nullptr},
  };
  for (const DirCase& c : kCases) {
    SCOPED_TRACE(c.content);
    TempDir dir;
    WriteFile(dir / c.name, c.content);
    LogCapture log;
    const std::optional<std::string> title = ReadDirBbs(dir.path());
    ASSERT_EQ(c.title != nullptr, title.has_value());
    if (title) {
      EXPECT_EQ(c.title, *title);
    }
    EXPECT_EQ(std::vector<std::string>{"Reading: " + (dir / c.name)}, log.Lines());
  }
  {
    TempDir dir;  // a NUL byte is no end of file, and no title
    // The length of 11 is given because the text would otherwise end at its NUL byte.
    WriteFile(dir / "dir.bbs", std::string("Node\0lists\n", 11));
    LogCapture log;
    EXPECT_FALSE(ReadDirBbs(dir.path()));
    EXPECT_EQ("NUL byte in " + (dir / "dir.bbs") + " (line 1)!", log.Lines().back());
  }
  TempDir dir;  // none there: no message, the caller names the area
  LogCapture log;
  // Starts with a value that the call must change.
  DirBbsRead read = DirBbsRead::kTitle;
  EXPECT_FALSE(ReadDirBbs(dir.path(), &read));
  EXPECT_EQ(DirBbsRead::kMissing, read);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(ParseDate, CenturyAndRanges) {
  struct DateCase {
    const char *year, *month, *day;
    // 0 can stand for rejected because no accepted year is 0: "00" means 2000.
    int fullYear;  // 0: rejected
  };
  // The two-digit years turn between 69 (2069) and 70 (1970). Years of 100 to 999 are refused, as
  // "100" and "999" show at both ends.
  const DateCase kCases[] = {
      {"69", "01", "02", 2069},   {"70", "01", "02", 1970}, {"00", "12", "31", 2000},
      {"2013", "05", "01", 2013}, {"1000", "1", "1", 1000}, {"999", "01", "01", 0},
      {"100", "01", "01", 0},     {"13", "13", "01", 0},    {"13", "00", "01", 0},
      {"13", "01", "32", 0},      {"13", "01", "0", 0},     {"1x", "01", "01", 0},
  };
  for (const DateCase& c : kCases) {
    SCOPED_TRACE(std::string(c.year) + "-" + c.month + "-" + c.day);
    std::tm date{};
    ASSERT_EQ(c.fullYear != 0, ParseDate(c.year, c.month, c.day, date));
    if (c.fullYear != 0) {
      EXPECT_EQ(c.fullYear - 1900, date.tm_year);
      EXPECT_EQ(0, date.tm_hour);
      EXPECT_EQ(0, date.tm_isdst);
    }
  }
}

}  // namespace
