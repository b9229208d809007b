// SPDX-License-Identifier: MIT
#include "list/diz.h"

#include <gtest/gtest.h>

#include "tests/archive_fixture.h"
#include "tests/testing.h"

namespace {

using Lines = std::vector<std::string>;

// One input for CleanDescription and the exact lines it must give, in order; the name only labels
// a failure through SCOPED_TRACE.
struct CleanCase {
  const char* name;
  std::string text;
  Lines lines;
};

TEST(CleanDescription, StripsEscapesControlsAndBlankLines) {
  // Some literals are split in two because a hex escape takes every hex digit that follows:
  // unsplit, "\x1b" and "cb" would be read as one escape \x1bcb. As written, the input is a, ESC,
  // c, b, and the result "ab" shows that ESC takes one byte with it.
  const CleanCase kCases[] = {
      {"line ends", "one\r\ntwo\rthree\nfour", {"one", "two", "three", "four"}},
      {"ANSI colours and cursor moves", "\x1b[1;31mRed\x1b[0m \x1b[2J\x1b[10;5Hart", {"Red art"}},
      {"a title sequence", "\x1b]0;owned\x07kept\x1b]2;x\x1b\\ too", {"kept too"}},
      {"an escape cut by the line end", "text\x1b[12", {"text"}},
      {"an escape and one byte",
       "a\x1b"
       "cb",
       {"ab"}},
      {"control bytes, tab, DEL, EOF mark",
       "a\tb\x01\x07\x7f"
       "c\x1a",
       {"a bc"}},
      {"blanks at the ends, empty lines", "\n   \n  centred  \n\n\t\nlast ", {"centred", "last"}},
      {"CP437 art stays", "\xc9\xcd\xcd\xbb", {"\xc9\xcd\xcd\xbb"}},
      {"looks like a counter or an entry",
       "[99999]\nOTHER.ZIP  [3] not a file",
       {"[99999]", "OTHER.ZIP  [3] not a file"}},
      {"nothing but controls", "\x1b[0m\r\n\x01", {}},
  };
  for (const CleanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, CleanDescription(c.text));
  }
  // 1034 bytes without a line end give one line of 1024: the rest is dropped, not wrapped into a
  // second line.
  const Lines cut = CleanDescription(std::string(kDizMaxLineLength + 10, 'x'));
  ASSERT_EQ(1u, cut.size());
  EXPECT_EQ(kDizMaxLineLength, cut[0].size());
}

// CR LF ends and a bold sequence are in here so that the archive tests also notice when the text
// found is not cleaned.
const std::string kDiz = "SUPERPKG v1.0\r\n\x1b[1mThe\x1b[0m best tool\r\n";
const Lines kDizLines = {"SUPERPKG v1.0", "The best tool"};

struct FoundCase {
  const char* name;
  std::string archive;
  Lines lines;
};

// No description is not a problem: the tar.gz case expects empty lines and an empty reason alike.
// In the tar.xz case the reader meets desc.sdi first and must still go on to pkg/file_id.diz,
// matched without regard to case or directory.
TEST(ArchiveDescription, FindsTheDescriptionInEveryFormat) {
  const FoundCase kCases[] = {
      {"zip, the DIZ last", MakeArchive({{"tool.exe", "MZ"}, {"FILE_ID.DIZ", kDiz}}, "zip"),
       kDizLines},
      {"7z, DESC.SDI alone", MakeArchive({{"a.txt", "a"}, {"DESC.SDI", kDiz}}, "7zip"), kDizLines},
      {"tar.xz, FILE_ID.DIZ before DESC.SDI though later",
       MakeArchive({{"desc.sdi", "other"}, {"pkg/file_id.diz", kDiz}}, "ustar", "xz"), kDizLines},
      {"tar.gz without a description", MakeArchive({{"a.txt", "a"}}, "ustar", "gzip"), {}},
  };
  for (const FoundCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.archive.empty());
    const ArchiveDescription found = ReadDescriptionFromMemory(c.archive);
    EXPECT_EQ("", found.problem);
    EXPECT_EQ(c.lines, found.lines);
  }
  // A file that is no archive has nothing to say.
  const ArchiveDescription text = ReadDescriptionFromMemory(std::string_view("just a text file\n"));
  EXPECT_EQ("", text.problem);
  EXPECT_TRUE(text.lines.empty());
}

// The reason is compared by its start only. An empty one fits any text, so for that case the check
// that the reason is not empty does the work.
struct ProblemCase {
  const char* name;
  std::string archive;
  const char* problem;  // start of the reason; the lines are empty
};

TEST(ArchiveDescription, HostileArchivesCostOnlyTheirDescription) {
  // The fillers f0 to f999 use up the bound exactly, which makes the description entry 1001.
  std::vector<ArchiveMember> many(kDizMaxEntries, {"x", ""});
  for (std::size_t i = 0; i < many.size(); ++i) many[i].name = "f" + std::to_string(i);
  many.push_back({"FILE_ID.DIZ", kDiz});
  const std::string zip = MakeArchive({{"a.txt", "a"}, {"FILE_ID.DIZ", kDiz}}, "zip");
  // The expected texts spell the bounds out as 64 MiB and 1000, so a change to kDizUnpackBudget or
  // kDizMaxEntries has to be followed here.
  const ProblemCase kCases[] = {
      // Compressed to a few kilobytes; unpacked beyond the budget.
      {"zeros before the DIZ",
       MakeArchive({{"zeros", std::string(kDizUnpackBudget + 1, '\0')}, {"FILE_ID.DIZ", kDiz}},
                   "ustar", "gzip"),
       "gave up after 64 MiB unpacked"},
      {"too many entries", MakeArchive(many, "ustar"), "gave up after 1000 entries"},
      {"password-protected",
       MakeArchive({{"FILE_ID.DIZ", kDiz}}, "zip", nullptr, "zip:encryption=zipcrypt", "secret"),
       "password-protected"},
      {"cut short", zip.substr(0, zip.size() / 2), ""},
  };
  for (const ProblemCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.archive.empty());
    const ArchiveDescription found = ReadDescriptionFromMemory(c.archive);
    EXPECT_NE("", found.problem);
    EXPECT_TRUE(found.problem.starts_with(c.problem)) << found.problem;
    EXPECT_TRUE(found.lines.empty());
  }
}

TEST(ArchiveDescription, ReadsAtMost64KiBOfTheDescription) {
  std::string big;
  while (big.size() < 2 * kDizMaxBytes) big += "line " + std::to_string(big.size()) + "\n";
  TempDir dir;
  WriteFile(dir / "big.zip", MakeArchive({{"FILE_ID.DIZ", big}}, "zip"));
  const ArchiveDescription found = ReadDescriptionFromFile(dir / "big.zip");
  // Unlike the entry and unpacking bounds, this one gives no reason: the part that was read is
  // still the description.
  EXPECT_EQ("", found.problem);
  std::size_t bytes = found.lines.size() - 1;  // the line feeds between them
  for (const std::string& line : found.lines) bytes += line.size();
  EXPECT_LE(bytes, kDizMaxBytes);
  EXPECT_GT(bytes, kDizMaxBytes - 20);
  EXPECT_EQ("line 0", found.lines.front());
}

}  // namespace
