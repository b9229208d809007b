// SPDX-License-Identifier: MIT
// The reader of lookup files: its own format, not the configuration syntax.
#include "format/index_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

struct LineCase {
  std::string line;  // without its line feed
  bool valid;
  unsigned char letter;
};

TEST(ParseLookupLine, EveryFirstByteIsALetter) {
  const LineCase kCases[] = {
      {"A 0 1 2", true, 'A'},    {"# 16 3 3", true, '#'},  // not a comment
      {"  16 3 3", true, ' '},  // a blank letter, then the blank after it
      {"\t 16 3 3", true, '\t'}, {"\" 16 3 3", true, '"'},  {"\\ 16 3 3", true, '\\'},
      {", 16 3 3", true, ','},   {"\r 16 3 3", true, '\r'}, {"\xe4 16 3 3", true, 0xe4},
      {"A 0  1\t2", true, 'A'},                           // more blanks or tabs between the numbers
      {"A 0 1 2 9", false, 0},                            // a fourth number
      {"A 0 1", false, 0},       {"AB 0 1 2", false, 0},  // a two-byte letter
      {"A\t0 1 2", false, 0},                             // the letter is followed by one blank
      {"A -1 1 2", false, 0},    {"A 0 0 2", false, 0},     {"A 0 2 1", false, 0},
      {"A 0 1 x", false, 0},     {"A", false, 0},           {"", false, 0},
  };
  for (const LineCase& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<LookupEntry> entries;
    ASSERT_EQ(c.valid, ParseLookupLine(c.line, entries));
    if (c.valid) {
      ASSERT_EQ(1u, entries.size());
      EXPECT_EQ(c.letter, entries[0].letter);
    } else {
      EXPECT_TRUE(entries.empty());
    }
  }
}

// What the indexer writes reads back whole, a line with CR LF too.
TEST(ReadLookup, ReadsTheLinesTheIndexerWrites) {
  TempDir dir;
  WriteFile(dir / "i.lookup", "\t 0 1 1\n  7 2 2\n\" 14 3 4\n# 30 5 5\n\\ 37 6 6\nA 44 7 9\r\n");
  LogCapture log;
  std::vector<LookupEntry> entries;
  ASSERT_TRUE(ReadLookup(dir / "i.lookup", entries));
  std::string letters;
  for (const LookupEntry& entry : entries) letters += static_cast<char>(entry.letter);
  EXPECT_EQ("\t \"#\\A", letters);
  EXPECT_EQ(9u, entries.back().last);
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
