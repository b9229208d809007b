// SPDX-License-Identifier: MIT
// The readers of lookup files (their own format, not the configuration
// syntax) and of alias files.
#include "format/index_readers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/file.h"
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

// An alias resolves only to a whole line that starts at its position: 1 to
// 4094 bytes with the line feed, not empty without it, ended by a line feed,
// a NUL byte or the end of the file. Each refusal is logged with the
// position and the field.
TEST(ResolveAlias, TakesOnlyAWholeLineAtItsPosition) {
  TempDir dir;
  const std::string longest(kMaxIndexLine - 2, 'l');  // 4094 bytes with "/" and line feed
  const std::string tooLong(kMaxIndexLine - 1, 'x');
  const std::string content =
      "/srv/a\n\n/srv/b" + std::string(1, '\0') + "junk\n/" + longest + "\n/" + tooLong + "\n/last";
  WriteFile(dir / "i.alias", content);
  const std::string atLongest = std::to_string(content.find(longest) - 1);
  const std::string atTooLong = std::to_string(content.find(tooLong) - 1);
  const std::string atLast = std::to_string(content.find("/last"));
  const std::string atEnd = std::to_string(content.size());
  struct Case {
    std::string field;
    std::optional<std::string> path;
    std::vector<std::string> messages;
  };
  const auto broken = [](const std::string& at, const std::string& field) {
    return std::vector<std::string>{"Broken path alias at offset " + at + "!",
                                    "Path alias error for " + field + "!"};
  };
  const std::vector<Case> kCases = {
      {"%0%/F", "/srv/a/F", {}},
      {"%0%", "/srv/a", {}},
      {"%3%/F", std::nullopt, broken("3", "%3%/F")},  // not at the start of a line
      {"%7%/F", std::nullopt, broken("7", "%7%/F")},  // an empty line
      {"%8%/F", "/srv/b/F", {}},                      // the NUL ends it
      {"%" + atLongest + "%/F", "/" + longest + "/F", {}},
      {"%" + atTooLong + "%/F", std::nullopt, broken(atTooLong, "%" + atTooLong + "%/F")},
      {"%" + atLast + "%/F", "/last/F", {}},  // no line feed at the end of the file
      {"%" + atEnd + "%/F", std::nullopt, broken(atEnd, "%" + atEnd + "%/F")},
      {"%99999%/F", std::nullopt, broken("99999", "%99999%/F")},
      {"%x%/F", std::nullopt, {"Path alias error for %x%/F!"}},
      {"%-1%/F", std::nullopt, {"Path alias error for %-1%/F!"}},
      {"%0/F", std::nullopt, {}},  // no second mark: not an alias
  };
  File file(std::fopen((dir / "i.alias").c_str(), "r"));
  ASSERT_TRUE(file);
  AliasReader aliases(fileno(file.get()));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field.substr(0, 20));
    LogCapture log;
    EXPECT_EQ(c.path, ResolveAlias(aliases, c.field));
    EXPECT_EQ(c.messages, log.Lines());
  }
}

// An alias file larger than the blocks held reads the same in any order:
// lines across a block boundary, a line that starts a block (its line feed
// before it in the previous block), and blocks read again after others took
// their room.
TEST(AliasReader, ReadsEveryLineOfAFileLargerThanItsBlocks) {
  TempDir dir;
  std::string content = "/" + std::string(AliasReader::kBlockSize - 2, 'p') + "\n";
  std::vector<std::pair<std::int64_t, std::string>> lines;
  for (int i = 0; content.size() < (AliasReader::kCachedBlocks + 3) * AliasReader::kBlockSize;
       ++i) {
    std::string line = "/srv/files/area" + std::to_string(i) + "/" + std::string(i % 211, 'd');
    lines.emplace_back(static_cast<std::int64_t>(content.size()), line);
    content += line + "\n";
  }
  WriteFile(dir / "big.alias", content);
  ASSERT_EQ(static_cast<std::int64_t>(AliasReader::kBlockSize), lines.front().first);
  File file(std::fopen((dir / "big.alias").c_str(), "r"));
  ASSERT_TRUE(file);
  AliasReader aliases(fileno(file.get()));
  // In file order, then hopping from the end to the start and back.
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) order[i] = i;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    order.push_back(i % 2 == 0 ? lines.size() - 1 - i / 2 : i / 2);
  }
  std::size_t wrong = 0;
  for (const std::size_t i : order) {
    if (aliases.LineAt(lines[i].first) != lines[i].second) ++wrong;
  }
  EXPECT_EQ(0u, wrong);
  EXPECT_EQ(std::nullopt, aliases.LineAt(lines[7].first + 1));
  EXPECT_EQ(std::nullopt, aliases.LineAt(0));  // longer than any alias line
}

}  // namespace
