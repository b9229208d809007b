// SPDX-License-Identifier: MIT
#include "list/file_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "common/lock.h"
#include "list/files_bbs.h"
#include "list/list_settings.h"
#include "tests/testing.h"

namespace {

// The description starts in column 32 and is 47 wide, so LineLimit gives 32 + 47 - 1 = 78.
// CutDescription leaves 78 - 32 = 46 characters, one less than the width.
constexpr const char* kListLayout =
    "Define Filelist NameFormat DOS SizePos 14 SizeWidth 6 SizeFormat Unit DatePos 21 "
    "DateFormat ISO DescPos 32 DescWidth 47";

Layout MakeLayout(const std::string& line) {
  ListerState state;
  TokenList tokens = SplitTokens(line);
  EXPECT_TRUE(DefineLayout(state, tokens, LoneLine(1))) << line;
  return state.listLayout.empty() ? state.bbsLayout : state.listLayout;
}

// A file of the directory, not excluded.
AreaEntry Listed(std::string name, std::int64_t size, std::time_t time, std::uint16_t counter,
                 std::vector<std::string> description) {
  AreaEntry entry;
  entry.name = std::move(name);
  entry.size = size;
  entry.time = time;
  entry.counter = counter;
  entry.state = EntryState::kListed;
  entry.description = DescriptionLines(description);
  return entry;
}

std::time_t Noon(int year, int month, int day) {
  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_hour = 12;
  // -1 lets mktime work out whether summer time applies. At midday the date stays the same when
  // FieldText turns the time back with localtime_r.
  date.tm_isdst = -1;
  return std::mktime(&date);
}

// Returns what WriteEntry put into the stream. An entry that is left out gives an empty string and
// still passes the check, since WriteEntry returns true for it.
std::string Written(const AreaEntry& entry, const Layout& layout,
                    EntryTarget target = EntryTarget::kFileList) {
  File file(std::tmpfile());
  EXPECT_TRUE(WriteEntry(file.get(), entry, layout, LineLimit(layout), target));
  std::rewind(file.get());
  std::string text;
  for (int c; (c = std::fgetc(file.get())) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

TEST(FormatSizeColumn, UnitLetterOnceTheNumberDoesNotFit) {
  struct SizeCase {
    std::int64_t size;
    int width;
    const char* text;
  };
  // Division by 1024 drops the remainder. 123456789 in 4 columns: 120563 after one step, still too
  // large for the 3 digits left beside the letter, then 117 after the second, so "117M".
  // 2147483647 needs three steps and shows as 1G, though it is just short of 2.
  const SizeCase kCases[] = {
      {999999, 6, "999999"}, {1000000, 6, "  976k"},    {1234567, 6, " 1205k"},
      {10000, 4, "  9k"},    {123456789, 4, "117M"},    {2147483647, 4, "  1G"},
      {0, 8, "       0"},    {99999999, 8, "99999999"}, {100000000, 8, "  97656k"},
  };
  for (const SizeCase& c : kCases) {
    SCOPED_TRACE(c.size);
    char text[16];
    ASSERT_TRUE(FormatSizeColumn(c.size, c.width, text, sizeof text));
    EXPECT_STREQ(c.text, text);
  }
  char small[6];
  // Width 3 is below the minimum of 4, whatever the size.
  EXPECT_FALSE(FormatSizeColumn(1, 3, small, sizeof small));
  // Six columns need seven bytes with the terminator, one more than the buffer has.
  EXPECT_FALSE(FormatSizeColumn(1, 6, small, sizeof small));
  EXPECT_EQ(999999, ClampDigits(1234567, 6));
  EXPECT_EQ(99999, ClampDigits(99999, 6));
}

TEST(WriteEntry, ListRecords) {
  const std::time_t may1 = Noon(2013, 5, 1);
  // 46 characters just fill the description room of kListLayout; one more is cut to 45 and a '~'.
  const std::string d46(46, 'd');
  struct EntryCase {
    const char* layout;
    AreaEntry entry;
    std::string text;
  };
  // The name's length is tested before its 8.3 form. So averylongname.txt is shown under DOS, cut
  // to 11 characters and a '*', while a.b.c fits the field, is no DOS name and gives no line at
  // all. In the Square-3 case 1234 is capped at 999, for a counter has no unit letters.
  const EntryCase kCases[] = {
      {kListLayout, Listed("A.ZIP", 1000000, may1, 0, {}), "A.ZIP          976k 2013-05-01 n/a\n"},
      {kListLayout, Listed("A.ZIP", 5, may1, 0, {d46, d46 + "x"}),
       "A.ZIP             5 2013-05-01 " + d46 + "\n" + std::string(31, ' ') + d46.substr(0, 45) +
           "~\n"},
      {kListLayout, Listed("averylongname.txt", 5, may1, 0, {"text"}),
       "averylongna*      5 2013-05-01 text\n"},
      {kListLayout, Listed("a.b.c", 5, may1, 0, {"first", "second"}), ""},
      {"Define Filelist NameFormat Long NameWidth 12 SizePos 14 SizeWidth 6 SizeFormat Bytes "
       "DatePos 21 DateFormat US CounterPos 32 CounterFormat Square-3 DescPos 38 DescWidth 40",
       Listed("a.b.c", 1234567, may1, 5, {"text"}),
       "a.b.c         1205k 05-01-13   [  5] text\n"},  // no capped count: a unit letter
      {"Define Filelist NameFormat DOS CounterPos 14 CounterFormat Square-2 DescPos 19 "
       "DescWidth 40",
       Listed("A.ZIP", 5, may1, 0, {"x"}), "A.ZIP        [ 0] x\n"},
      {"Define Filelist NameFormat DOS CounterPos 14 CounterFormat Square-3 DescPos 20 "
       "DescWidth 40",
       Listed("A.ZIP", 5, may1, 1234, {"x"}), "A.ZIP        [999] x\n"},
      // Name and size on line 1, the description on line 2.
      {"Define Filelist NamePos 1.1 NameFormat DOS SizePos 1.14 SizeWidth 6 SizeFormat Bytes "
       "DescPos 2.5 DescWidth 40",
       Listed("A.ZIP", 42, may1, 0, {"one", "two"}), "A.ZIP            42\n    one\n    two\n"},
  };
  for (const EntryCase& c : kCases) {
    SCOPED_TRACE(c.entry.name + " | " + c.layout);
    EXPECT_EQ(c.text, Written(c.entry, MakeLayout(c.layout)));
  }
}

TEST(WriteEntry, FilesBbsKeepsWhatTheSysopWrote) {
  const Layout layout = MakeLayout(
      "Define files.bbs NameFormat Long NameWidth 12 SizePos 14 SizeFormat Bytes-8 DescPos 23");
  // Longer than a list line could show; written for files.bbs it must come out uncut, on the entry
  // line and on the further line alike.
  const std::string longText(100, 'x');
  const AreaEntry described = Listed("A.ZIP", 123, 0, 0, {longText, longText});
  EXPECT_EQ("A.ZIP             123 " + longText + "\n" + std::string(22, ' ') + longText + "\n",
            Written(described, layout, EntryTarget::kFilesBbs));
  // A cut name would never be found again: the entry is left out.
  const AreaEntry longName = Listed("averylongname.txt", 1, 0, 0, {"text"});
  EXPECT_EQ("", Written(longName, layout, EntryTarget::kFilesBbs));
  // A line that would not read back whole is refused.
  const AreaEntry tooLong = Listed("A.ZIP", 1, 0, 0, {"x", std::string(4080, 'y')});
  File file(std::tmpfile());
  // The second line needs 22 blanks and 4080 characters, 4102 in all, but a record holds 4095.
  // AppendCut shortens it, and WriteEntry sees the missing characters and returns false. The first
  // line is already in the stream by then, so a caller must discard the output after a failure.
  EXPECT_FALSE(WriteEntry(file.get(), tooLong, layout, kBbsLineLimit, EntryTarget::kFilesBbs));
}

TEST(SortAreaEntries, BytesOrderUpperCaseFirst) {
  AreaEntries area;
  for (const char* name : {"B.ZIP", "a.zip", "A.ZIP", "_x", "1.ZIP"})
    AddAreaEntry(area, name, 0, 0);
  SortAreaEntries(area);
  std::vector<std::string> names;
  for (const AreaEntry& entry : area.entries) names.push_back(entry.name);
  // In byte order '_' comes after the upper case letters and before the lower case ones.
  EXPECT_EQ((std::vector<std::string>{"1.ZIP", "A.ZIP", "B.ZIP", "_x", "a.zip"}), names);
}

// The order is that of a stable sort by bytes also where names share their
// first eight bytes, are shorter than that, hold bytes above 0x7F or repeat
// (in a list of several directories); the size marks the original order.
TEST(SortAreaEntries, AgreesWithAStableSortByBytes) {
  std::vector<std::string> names = {
      "NODELIST.Z12", "NODELIST.A12", "NODELIST", "NODELIS", "NODELIST.A1", "\xe4rger.zip",
      "\x7f.zip",     "NODELIST.A12", "a",        "",        "A",           "NODELIST.Z12"};
  // Many more, in an order with long cycles: names from a small alphabet
  // that share long prefixes and repeat.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::string name = "FILE0000" + std::string(1 + seed % 3, "aAz\xff"[(seed >> 8) % 4]);
    names.push_back(name.substr((seed >> 12) % 6));
  }
  AreaEntries area;
  for (std::size_t i = 0; i < names.size(); ++i) {
    area.entries.push_back(Listed(names[i], static_cast<std::int64_t>(i), 0, 0, {}));
  }
  std::vector<AreaEntry> expected = area.entries;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const AreaEntry& a, const AreaEntry& b) { return a.name < b.name; });
  SortAreaEntries(area);
  ASSERT_EQ(expected.size(), area.entries.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].name, area.entries[i].name) << i;
    EXPECT_EQ(expected[i].size, area.entries[i].size) << i;
  }
}

TEST(SortAreaEntries, NameIndexFindsTheEntriesAtTheirNewPlaces) {
  AreaEntries area;
  for (const char* name : {"C.ZIP", "B.ZIP", "A.ZIP", "B.ZIP"}) AddAreaEntry(area, name, 0, 0);
  area.entries[1].size = 1;  // the first B.ZIP stays the one found
  // The order becomes A, B, B, C. An index left from before the sort would send A.ZIP to position
  // 2, now the second B.ZIP, and C.ZIP to position 0, now A.ZIP.
  SortAreaEntries(area);
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
    SCOPED_TRACE(name);
    const std::optional<std::size_t> index = FindAreaEntry(area, name);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(name, area.entries[*index].name);
  }
  // Size 1 marks the B.ZIP that was added first: the stable sort keeps it ahead of its double, and
  // the lookup must still choose it.
  EXPECT_EQ(1, area.entries[*FindAreaEntry(area, "B.ZIP")].size);
  EXPECT_FALSE(FindAreaEntry(area, "D.ZIP").has_value());
}

// An area read with files.bbs and rewritten by Update mode.
class RewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TokenList tokens = SplitTokens(
        "Define files.bbs NameFormat DOS SizePos 14 SizeFormat Unit-8 CounterPos 23 "
        "CounterFormat Square-2 DatePos 28 DateFormat ISO DescPos 39");
    ASSERT_TRUE(DefineLayout(state_, tokens, LoneLine(1)));
    state_.infoModes = kModeFilesBbs | kModeUpdate;
    AddExclude(state_.excludes, "files.bbs");
    WriteFile(dir_ / "a.zip", std::string(2000, 'a'));
    WriteFile(dir_ / "b.zip", "b");
    WriteFile(dir_ / "big.zip", "");
    EXPECT_EQ(0, truncate((dir_ / "big.zip").c_str(), 123456789));
    WriteFile(dir_ / "longername.zip", "");
  }
  std::string Rewrite() {
    state_.area = {};
    EXPECT_TRUE(ScanAreaFiles(state_, dir_.path()));
    EXPECT_TRUE(ReadFilesBbs(state_, dir_.path()));
    SortAreaEntries(state_.area);
    EXPECT_TRUE(RewriteFilesBbs(state_, dir_.path()));
    return ReadFile(dir_ / "files.bbs");
  }

  TempDir dir_;
  LogCapture log_;
  ListerState state_;
};

TEST_F(RewriteTest, WritesWhatReadsBackIdentically) {
  const std::string longText(120, 'z');
  WriteFile(dir_ / "files.bbs",
            "old.zip      1 kB     [ 3] 2001-01-01 file deleted\n"
            "a.zip        2 kB     [ 5] 2001-01-01 " +
                longText +
                "\n"
                "                                      second line\n"
                "big.zip      0        [ 1] 2001-01-01 big\n");
  // mkstemp creates its file with mode 0600, so 0640 can be there at the end only if the old bits
  // were copied to the new file.
  chmod((dir_ / "files.bbs").c_str(), 0640);
  const std::string first = Rewrite();
  // The files were made just now, so the date column shows today and not the 2001-01-01 that
  // files.bbs had.
  const std::string date = [](std::time_t t) {
    char text[11];
    std::tm local{};
    localtime_r(&t, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return std::string(text);
  }(std::time(nullptr));
  // Size and date come from the files, counter and description from files.bbs. old.zip has a line
  // but no file and is dropped; b.zip had no line and gets counter 0 and "n/a".
  EXPECT_EQ("a.zip            2000 [ 5] " + date + " " + longText + "\n" + std::string(38, ' ') +
                "second line\n" + "b.zip               1 [ 0] " + date + " n/a\n" +
                "big.zip       120563k [ 1] " + date + " big\n",
            first);
  // The next run reads it back, column for column, and changes nothing.
  state_.infoModes |= kModeStrict;
  EXPECT_EQ(first, Rewrite());
  struct stat status {};
  ASSERT_EQ(0, stat((dir_ / "files.bbs").c_str(), &status));
  EXPECT_EQ(0640u, status.st_mode & 07777);
  const std::vector<std::string> run = {"Reading: " + (dir_ / "files.bbs"),
                                        "Writing: " + (dir_ / "files.bbs")};
  // The whole log is compared, so a complaint about a line in either run would fail here.
  EXPECT_EQ((std::vector<std::string>{run[0], run[1], run[0], run[1]}), log_.Lines());
}

// A files.bbs with an extra carriage return at a line end: the reader takes
// only one away, so what is left of it must not be written back, or the
// next run would read a blank description.
TEST_F(RewriteTest, CarriageReturnsAtLineEndsAreNotWrittenBack) {
  // Without their carriage returns the first two description lines of a.zip are empty. WriteEntry
  // drops them, and "more" moves up to the entry line.
  WriteFile(dir_ / "files.bbs", "a.zip        2 kB     [ 5] 2001-01-01 \r\r\n" +
                                    std::string(38, ' ') + "\r\r\n" + std::string(38, ' ') +
                                    "more\r\r\n" +
                                    "b.zip        1        [ 2] 2001-01-01 text\r\r\n");
  const std::string first = Rewrite();
  EXPECT_EQ(std::string::npos, first.find('\r')) << first;
  EXPECT_NE(std::string::npos, first.find("[ 5] ")) << first;
  EXPECT_NE(std::string::npos, first.find(" more\n")) << first;
  EXPECT_NE(std::string::npos, first.find("[ 2] ")) << first;
  EXPECT_NE(std::string::npos, first.find(" text\n")) << first;
  state_.infoModes |= kModeStrict;
  EXPECT_EQ(first, Rewrite());
  const std::vector<std::string> run = {"Reading: " + (dir_ / "files.bbs"),
                                        "Writing: " + (dir_ / "files.bbs")};
  EXPECT_EQ((std::vector<std::string>{run[0], run[1], run[0], run[1]}), log_.Lines());
}

// A files.bbs that is a symbolic link may lead to any file the lister can
// write (an index, a log): it is read, and neither it nor its target is
// rewritten.
TEST_F(RewriteTest, ALinkedFilesBbsIsReadAndLeftAsItIs) {
  const std::string linked = "a.zip        2 kB     [ 5] 2001-01-01 linked\n";
  WriteFile(dir_ / "shared/descs.bbs", linked);
  ASSERT_EQ(0, symlink("shared/descs.bbs", (dir_ / "files.bbs").c_str()));
  state_.area = {};
  ASSERT_TRUE(ScanAreaFiles(state_, dir_.path()));
  ASSERT_TRUE(ReadFilesBbs(state_, dir_.path()));
  const std::optional<std::size_t> a = FindAreaEntry(state_.area, "a.zip");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(std::vector<std::string>{"linked"}, state_.area.entries[*a].description);
  SortAreaEntries(state_.area);
  EXPECT_FALSE(RewriteFilesBbs(state_, dir_.path()));
  struct stat status {};
  ASSERT_EQ(0, lstat((dir_ / "files.bbs").c_str(), &status));
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(linked, ReadFile(dir_ / "shared/descs.bbs"));
  EXPECT_EQ((std::vector<std::string>{"Reading: " + (dir_ / "files.bbs"),
                                      "Kept " + (dir_ / "files.bbs") +
                                          " as it is: Update mode rewrites no symbolic link."}),
            log_.Lines());
}

// Nothing Update mode does not understand is dropped: the lines before the
// first entry (a heading) stay at the top, and of two entries of one file
// both stay, the first with the count of both, the second with 0.
TEST_F(RewriteTest, KeepsTheHeadingAndBothEntriesOfOneFile) {
  WriteFile(dir_ / "files.bbs",
            "   Nodelists of zone 2\n"
            "\n"
            "b.zip        1        [ 4] 2001-01-01 a file\n"
            "a.zip        2 kB     [ 7] 2001-01-01 first entry\n"
            "                                      its second line\n"
            "a.zip        2 kB     [ 2] 2001-01-01 second entry\n");
  const std::string first = Rewrite();
  const std::size_t date = first.find("[ 9] ") + 5;
  ASSERT_LT(date, first.size()) << first;
  const std::string day = first.substr(date, 10);
  EXPECT_EQ(
      "   Nodelists of zone 2\n\n"
      "a.zip            2000 [ 9] " +
          day + " first entry\n" + std::string(38, ' ') +
          "its second line\n"
          "a.zip            2000 [ 0] " +
          day +
          " second entry\n"
          "b.zip               1 [ 4] " +
          day +
          " a file\n"
          "big.zip       120563k [ 0] " +
          day + " n/a\n",
      first);
  state_.infoModes |= kModeStrict;
  EXPECT_EQ(first, Rewrite());
}

TEST_F(RewriteTest, FailureLeavesTheOldFile) {
  const std::string old =
      "a.zip        2 kB     [ 5] 2001-01-01 keep me " + std::string(2000, 'k') + "\n";
  WriteFile(dir_ / "files.bbs", old);
  // A file size limit makes the writing fail half-way, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  rlimit small = saved;
  small.rlim_cur = 1000;  // above the log's size, below the new file's
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, the "File too
  // large" of the log line below.
  sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit was lowered, so it can be raised again afterwards without special rights.
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  state_.area = {};
  ASSERT_TRUE(ScanAreaFiles(state_, dir_.path()));
  ASSERT_TRUE(ReadFilesBbs(state_, dir_.path()));
  SortAreaEntries(state_.area);
  const bool rewritten = RewriteFilesBbs(state_, dir_.path());
  // The limit holds for the whole process, so it is lifted before anything is checked or reported.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, handler);

  EXPECT_FALSE(rewritten);
  EXPECT_EQ(old, ReadFile(dir_ / "files.bbs"));
  const std::vector<std::string> lines = log_.Lines();
  // With fewer than two lines, the index size() - 2 below would wrap around.
  ASSERT_LE(2u, lines.size());
  EXPECT_EQ("Writing: " + (dir_ / "files.bbs"), lines[lines.size() - 2]);
  EXPECT_EQ("Couldn't write " + (dir_ / "files.bbs") + "! (File too large)", lines.back());
  // A fresh state has no excludes, so files.bbs counts as well: the four files of SetUp and
  // files.bbs make 5, and a leftover temporary file would be the sixth.
  ListerState scan;
  ASSERT_TRUE(ScanAreaFiles(scan, dir_.path()));
  EXPECT_EQ(5u, scan.area.entries.size()) << "a temporary file was left behind";
}

// A free-form files.bbs whose counters changed since it was read: only the
// counter of those files' entry lines changes, the rest stays as it was.
TEST(RewriteFilesBbs, FreeFormTakesNewCountersIntoItsLines) {
  TempDir dir;
  for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"}) WriteFile(dir / name, "x");
  WriteFile(dir / "files.bbs",
            "a.zip  [ 3]  counted\r\n"
            "b.zip  not counted yet\r\n"
            "c.zip\r\n"
            "d.zip [1] stays\r\n");
  LogCapture log;
  ListerState state;
  TokenList tokens = SplitTokens("Define files.bbs Free");
  ASSERT_TRUE(DefineLayout(state, tokens, LoneLine(1)));
  state.infoModes = kModeFilesBbs | kModeUpdate;
  AddExclude(state.excludes, "files.bbs");
  ASSERT_TRUE(ScanAreaFiles(state, dir.path()));
  ASSERT_TRUE(ReadFilesBbs(state, dir.path()));
  SortAreaEntries(state.area);
  for (AreaEntry& entry : state.area.entries) {
    if (entry.name != "d.zip" && entry.name != "files.bbs") entry.counter = 12;
  }
  ASSERT_TRUE(RewriteFilesBbs(state, dir.path()));
  EXPECT_EQ(
      "a.zip  [12]  counted\r\n"
      "b.zip  [12] not counted yet\r\n"
      "c.zip [12]\r\n"
      "d.zip [1] stays\r\n",
      ReadFile(dir / "files.bbs"));
}

// A second instance leaves the first one's list alone; the holder of the
// lock replaces the list only with one written to its end.
TEST(OpenFileList, ReplacedOnlyUnderItsLockByAListWrittenToItsEnd) {
  TempDir dir;
  const std::string path = dir / "all.txt";
  WriteFile(path, "the first instance's list\n");
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t holder = fork();
  if (holder == 0) {
    File file(std::fopen(path.c_str(), "r+"));
    const bool locked = LockFile(file.get(), nullptr);
    const char byte = locked ? '1' : '0';
    const ssize_t sent = write(ready[1], &byte, 1);  // the parent waits for it either way
    static_cast<void>(sent);
    sleep(5);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(1, read(ready[0], &byte, 1));
  ASSERT_EQ('1', byte);

  LogCapture log;
  ListerState state;
  state.listPath = path;
  EXPECT_FALSE(OpenFileList(state));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ("the first instance's list\n", ReadFile(path));
  EXPECT_EQ((std::vector<std::string>{
                "Couldn't lock file (" + path + ")! (Resource temporarily unavailable)",
                "Couldn't lock filelist!", "Another instance of tulix-list might be running."}),
            log.Lines());
  // Closed at the end like any list, with a totals line of no files.
  EXPECT_TRUE(CloseFileList(state));
  EXPECT_EQ("Processed 0 files / 0 Bytes for all.txt.", log.Lines().back());

  // Granted, it writes beside the list, which stays until the new one is whole.
  for (const ListEnd end : {ListEnd::kCutShort, ListEnd::kComplete}) {
    state.listPath = path;
    ASSERT_TRUE(OpenFileList(state));
    ASSERT_TRUE(WriteListText(state, "the new list"));
    EXPECT_EQ("the first instance's list\n", ReadFile(path));
    EXPECT_TRUE(CloseFileList(state, end));
    EXPECT_EQ(end == ListEnd::kComplete ? "the new list\n" : "the first instance's list\n",
              ReadFile(path));
    EXPECT_EQ(std::vector<std::string>{"all.txt"}, DirectoryNames(dir.path()));
  }
  EXPECT_FALSE(CloseFileList(state));  // none open
  // Where there was no list, a list cut short leaves none.
  state.listPath = dir / "new.txt";
  ASSERT_TRUE(OpenFileList(state));
  EXPECT_TRUE(CloseFileList(state, ListEnd::kCutShort));
  EXPECT_EQ(std::vector<std::string>{"all.txt"}, DirectoryNames(dir.path()));
  // A list reached through a symbolic link replaces the file the link points
  // to; the link stays.
  ASSERT_EQ(0, symlink("all.txt", (dir / "link.txt").c_str()));
  state.listPath = dir / "link.txt";
  ASSERT_TRUE(OpenFileList(state));
  ASSERT_TRUE(WriteListText(state, "through the link"));
  EXPECT_TRUE(CloseFileList(state));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
  EXPECT_EQ("through the link\n", ReadFile(dir / "all.txt"));
}

TEST(CloseFileList, WriteErrorsAreReported) {
  TempDir dir;
  const std::string full = FullDevice(dir);
  LogCapture log;
  ListerState state;
  state.listPath = full;
  // Opening succeeds because the list is emptied only when it is a regular file, which a device is
  // not.
  ASSERT_TRUE(OpenFileList(state));
  // The text first lands in the stream's buffer; the flush in ListWritten brings the error out at
  // this call and not only at the close.
  EXPECT_FALSE(WriteListText(state, "text"));
  EXPECT_FALSE(CloseFileList(state));
  // The close meets the error again but logs it no second time, since listWriteError is already
  // set. The totals line follows even after a failed write.
  EXPECT_EQ((std::vector<std::string>{
                "Write error for filelist (" + full + ")! (No space left on device)",
                "Processed 0 files / 0 Bytes for full."}),
            log.Lines());
}

}  // namespace
