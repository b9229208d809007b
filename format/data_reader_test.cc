// SPDX-License-Identifier: MIT
#include "format/data_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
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
  const Needle found(needle);
  std::vector<std::string> lines;
  if (!reader.SeekLine(start)) lines.push_back("<not a line start>");
  for (;;) {
    std::string_view line;
    const DataLine status = needle.empty() ? reader.Next(line) : reader.NextHolding(found, line);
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
  // Every line holds the needle, so that one crosses every block end.
  std::string dense;
  for (int i = 0; dense.size() < 3 * kDataBlockSize; ++i) {
    dense += std::string(static_cast<std::size_t>(i % 13), 'd') + ".TXT\x1f/a/\n";
  }
  // A needle that the first read after a seek, one line's worth, cuts
  // `split` bytes into it.
  const auto across = [](std::size_t split) {
    std::string text;
    while (text.size() < 4000) text += std::string(99, 'p') + "\n";
    return text + std::string(96 - split, 'y') + ".TXT\x1f/a/\nz\n";
  };
  const std::string longest(4094, 'x');
  struct Case {
    const char* what;
    std::string content;
    std::string needle = ".TXT\x1f";
  };
  const std::vector<Case> kCases = {
      {"lines across blocks", blocks},
      {"every line holds it", dense},
      {"cut after its first byte", across(1)},
      {"cut after its fourth byte", across(4)},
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
      {"a needle of one byte", blocks + "Q\nxQ\nQx", "Q"},
      {"a needle whose rare byte repeats", "QxQQ\nQ.Q\x1f\nQQ.Q.Q\n" + blocks + "Q.Q", "Q.Q"},
      {"a needle of common bytes only", blocks, "area/ppp"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> expected;
    for (const std::string& line : ReadAll(c.content)) {
      if (line.starts_with('<') || line.find(c.needle) != std::string::npos) {
        expected.push_back(line);
      }
    }
    EXPECT_EQ(expected, ReadAll(c.content, 0, c.needle));
  }
}

// The needle's search through its rarest byte finds the first place that
// memmem finds, in every part of a text: also where its rarest byte lies
// in front of the part searched, repeats, or every byte is common.
TEST(Needle, FindsTheFirstPlaceAsMemmemDoes) {
  struct Case {
    std::string text;
    std::string needle;
  };
  const Case kCases[] = {
      {"NODELIST.Z12\x1f/n/\nNODELIST.Z13\x1f/n/\n", ".Z13\x1f"},
      {"aQbQQcQ", "Q"},                  // one byte, rare
      {"the area/ and areas", "e"},      // one byte, common
      {"QQxQxQQxQxQ", "QxQ"},            // the rare byte repeats, places overlap
      {"/srv/area/areas/area", "area"},  // every byte common
      {"ZipZipZ", "Zip"},                // the rare byte first
      {"ipZipZ", "ipZ"},                 // the rare byte last
      {"x\xe9t\xe9t\xe9.txt", "\xe9t\xe9"},
      {"short", "longer than it"},
      {"whole", "whole"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.needle);
    const Needle needle(c.needle);
    for (std::size_t from = 0; from <= c.text.size(); ++from) {
      for (std::size_t size = 0; from + size <= c.text.size(); ++size) {
        const char* at = c.text.data() + from;
        ASSERT_EQ(memmem(at, size, c.needle.data(), c.needle.size()), needle.FindIn(at, size))
            << "from " << from << ", " << size << " bytes";
      }
    }
  }
}

// A seek to a line that the block holds already reads it from there: the
// probes of a bisection and the scan after it. In any order of seeks it
// reads what a reader that reads afresh reads, where a line holds a NUL byte
// or begins with one too.
TEST(DataReader, SeeksWithinTheBlockReadWhatAFreshReadReads) {
  std::string content;
  std::vector<std::int64_t> starts;
  std::vector<std::string> lines;  // as Next gives them; "<failed>" for a line it fails on
  for (int i = 0; i < 600; ++i) {
    starts.push_back(static_cast<std::int64_t>(content.size()));
    if (i == 200) {
      content += std::string("L200\0cut\x1f/p/\n", 13);
      lines.push_back("L200");
    } else if (i == 300) {
      content += std::string("\0L300\x1f/p/\n", 10);
      lines.push_back("<failed>");
    } else {
      std::string line = i == 400 ? std::string(4094, 'x')
                                  : "L" + std::to_string(i) + "\x1f/p/" +
                                        std::string(static_cast<std::size_t>(i * 37 % 300), 'p');
      content += line + "\n";
      lines.push_back(line);
    }
  }
  starts.push_back(static_cast<std::int64_t>(content.size()));
  lines.push_back("<end>");
  TempDir dir;
  WriteFile(dir / "f", content);
  const int fd = open((dir / "f").c_str(), O_RDONLY);
  // Every line start forwards, backwards, and in an order that jumps about
  // as a bisection does, each with the byte after it, which starts no line.
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < starts.size(); ++k) order.push_back(k);
  order.insert(order.end(), order.rbegin(), order.rend());
  for (std::size_t i = 0, k = 0; i < 2000; ++i) {
    k = (k * 7919 + 17) % starts.size();
    order.push_back(k);
  }
  DataReader reader(fd);
  for (const std::size_t k : order) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(reader.SeekLine(starts[k]));
    // The line and the two after it.
    for (std::size_t next = k; next < k + 3 && next < lines.size(); ++next) {
      std::string_view line;
      const DataLine status = reader.Next(line);
      const std::string got = status == DataLine::kLine  ? std::string(line)
                              : status == DataLine::kEnd ? "<end>"
                                                         : "<failed>";
      ASSERT_EQ(lines[next], got);
      if (status != DataLine::kLine) break;
    }
    EXPECT_FALSE(reader.SeekLine(starts[k] + 1));
  }
  close(fd);
}

}  // namespace
