// SPDX-License-Identifier: MIT
#include "format/data_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

// Every line the reader gives from `start` (with a needle: every line that
// NextHolding gives), and how the reading ended.
std::vector<std::string> ReadAll(const std::string& content, std::int64_t start = 0,
                                 std::string_view needle = {}) {
  TempDir dir;
  WriteFile(dir / "f", content);
  const int fd = open((dir / "f").c_str(), O_RDONLY);
  DataReader reader(fd);
  std::vector<std::string> lines;
  if (!reader.SeekLine(start)) lines.push_back("<not a line start>");
  for (;;) {
    std::string_view line;
    const DataLine status = needle.empty() ? reader.Next(line) : reader.NextHolding(needle, line);
    if (status == DataLine::kLine) {
      lines.emplace_back(line);
      continue;
    }
    lines.push_back(status == DataLine::kEnd        ? "<end>"
                    : status == DataLine::kOverflow ? "<overflow>"
                                                    : "<failed>");
    break;
  }
  close(fd);
  return lines;
}

TEST(DataReader, LinesAndTheirLimits) {
  const std::string longest(4094, 'x');  // the longest line: 4094 characters and its line feed
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  };
  const std::vector<Case> kCases = {
      {"plain lines", "a\nbb\n\nc", {"a", "bb", "", "c", "<end>"}},
      {"empty file", "", {"<end>"}},
      {"longest line", longest + "\nz\n", {longest, "z", "<end>"}},
      {"one character more", "a\n" + longest + "y\nz\n", {"a", "<overflow>"}},
      {"longest last line without line feed", longest, {longest, "<end>"}},
      {"over-long last line without line feed", longest + "y", {"<overflow>"}},
      {"a NUL cuts the line", std::string("ab\0cd\nef\n", 9), {"ab", "ef", "<end>"}},
      {"a line that begins with NUL", std::string("ab\n\0cd\n", 7), {"ab", "<failed>"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.lines, ReadAll(c.content));
  }
}

TEST(DataReader, LinesAcrossBlocksAndSeeks) {
  // Lines of 37 bytes do not divide the block size: many cross a block end.
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; content.size() < 3 * kDataBlockSize; ++i) {
    std::string line = "NAME" + std::to_string(100000 + i) + "\x1f/some/path/area/";
    line.resize(36, 'p');
    content += line + "\n";
    expected.push_back(line);
  }
  expected.push_back("<end>");
  EXPECT_EQ(expected, ReadAll(content));
  EXPECT_EQ(std::vector<std::string>(expected.begin() + 2, expected.end()), ReadAll(content, 74));
  EXPECT_EQ("<not a line start>", ReadAll(content, 75).front());
  EXPECT_EQ("<not a line start>", ReadAll(content, -1).front());
}

// What NextHolding gives is what Next gives, less the lines without the
// needle: also where a line is over-long, begins with NUL, crosses a block
// end, or the needle does.
TEST(DataReader, NextHoldingIsNextLessTheOtherLines) {
  std::string blocks;
  for (int i = 0; blocks.size() < 3 * kDataBlockSize; ++i) {
    std::string line = "N" + std::to_string(100000 + i) + (i % 97 == 0 ? ".TXT" : ".zip");
    line += "\x1f/area/" + std::string(static_cast<std::size_t>(i % 50), 'p');
    blocks += line + "\n";
  }
  const std::string longest(4094, 'x');
  struct Case {
    const char* what;
    std::string content;
  };
  const std::vector<Case> kCases = {
      {"lines across blocks", blocks},
      {"needle at the very start and end", ".TXT\x1f\na\nb.TXT\x1f"},
      {"no line holds it", "a\nb\nc\n"},
      {"an over-long line after a hit", "a.TXT\x1f\n" + longest + "y\n"},
      {"an over-long line before a hit", "a\n" + longest + "y\nb.TXT\x1f\n"},
      {"an over-long line without any hit", blocks + longest + "yy\n" + blocks},
      {"the longest lines fit", longest + "\n" + longest + "\nq.TXT\x1f\n"},
      {"an over-long last line without line feed", "a\n" + longest + "y"},
      {"a NUL in the block", blocks + std::string("x.TXT\x1f\0q\n\0.TXT\x1f\n", 16)},
      {"a hit in the longest line",
       std::string(4000, 'z') + ".TXT\x1f" + std::string(89, 'p') + "\n" + blocks},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> expected;
    for (const std::string& line : ReadAll(c.content)) {
      if (line.starts_with('<') || line.find(".TXT\x1f") != std::string::npos) {
        expected.push_back(line);
      }
    }
    EXPECT_EQ(expected, ReadAll(c.content, 0, ".TXT\x1f"));
  }
}

}  // namespace
