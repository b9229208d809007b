/*
 * Checks how a file is cut into lines, by writing content to a temporary file, reading it until
 * something other than a line comes back, and comparing the lines plus a marker for how the
 * reading ended. One test covers line lengths and NUL bytes on short inputs, the other lines that
 * cross block ends and starts in mid-file. Both go through one helper, which seeks before its
 * first read.
 */
#include "srif/data_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

// Every line the reader gives from `start`, and how the reading ended.
std::vector<std::string> ReadAll(const std::string& content, std::int64_t start = 0) {
  TempDir dir;
  WriteFile(dir / "f", content);
  const int fd = open((dir / "f").c_str(), O_RDONLY);
  DataReader reader(fd);
  std::vector<std::string> lines;
  // Reading goes on after a refused seek, so callers that expect one look only at the first entry.
  if (!reader.SeekLine(start)) lines.push_back("<not a line start>");
  for (;;) {
    std::string_view line;
    const DataLine status = reader.Next(line);
    if (status == DataLine::kLine) {
      // The view is copied into a string of its own, so the collected lines don't depend on the
      // reader's buffer.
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
  // The strings with a NUL give their length, as a plain literal would stop there. The case
  // "ab\0cd\nef\n" loses "cd" but goes on with "ef", while a NUL at a line's start ends the
  // reading.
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
    // Pads to 36 characters, which with the line feed makes 37 bytes.
    line.resize(36, 'p');
    content += line + "\n";
    expected.push_back(line);
  }
  expected.push_back("<end>");
  EXPECT_EQ(expected, ReadAll(content));
  // Two lines take 2 * 37 = 74 bytes, so 74 starts the third line and the first two are missing;
  // 75 lies inside that line and is refused, as is a negative offset.
  EXPECT_EQ(std::vector<std::string>(expected.begin() + 2, expected.end()), ReadAll(content, 74));
  EXPECT_EQ("<not a line start>", ReadAll(content, 75).front());
  EXPECT_EQ("<not a line start>", ReadAll(content, -1).front());
}

}  // namespace
