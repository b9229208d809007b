// SPDX-License-Identifier: MIT
// The one line loop: line ends per file kind, skipped lines, line numbers,
// the NUL byte and the over-long line.
#include "common/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/log.h"
#include "common/values.h"
#include "tests/testing.h"

namespace {

// The lines a LineReader gives, read one byte at a time: the model the
// block reader is held to. A line is cut at a NUL byte in it.
LineStatus ReadLineByBytes(std::FILE* file, LineBuffer& buffer, std::string_view& line,
                           LineEnds ends) {
  line = {};
  if (file == nullptr) return LineStatus::kEnd;
  std::size_t length = 0;  // bytes of the line before a NUL in it
  bool sawNul = false;
  bool any = false;  // a byte was read for this line
  std::size_t read = 0;
  for (;;) {
    const int c = getc_unlocked(file);
    if (c == EOF) {
      if (!any) return LineStatus::kEnd;
      break;
    }
    if (!any && c == '\0') return LineStatus::kEnd;
    any = true;
    if (c == '\n') break;
    if (c == '\r' && ends != LineEnds::kLineFeed) {
      const int next = getc_unlocked(file);
      if (next == '\n' || next == EOF) break;
      ungetc(next, file);
      if (ends == LineEnds::kAny) break;  // a CR alone ends the line too
    }
    if (read == kMaxLineContent) return LineStatus::kOverflow;
    ++read;
    if (c == '\0') sawNul = true;
    if (!sawNul) buffer[length++] = static_cast<char>(c);
  }
  line = std::string_view(buffer.data(), length);
  return LineStatus::kLine;
}

// What one run of ReadLines left behind, kept as copies so that it can be compared once the file
// and the log capture are gone.
struct Read {
  std::vector<std::string> lines;  // "number:text", or "number:word|word" for kBlanks
  LinesEnd end;
  std::vector<std::string> log;
};

// Runs ReadLines over a temporary file holding `content` and records what the handler gets. The
// handler returns true for each line, so it never ends the reading itself.
Read ReadAll(const std::string& content, LineEnds ends, LineWords words) {
  TempDir dir;
  WriteFile(dir / "f", content);
  File file(std::fopen((dir / "f").c_str(), "r"));
  // The capture has to stand before the reading starts, since the overflow message is logged
  // during ReadLines.
  LogCapture log;
  Read read;
  const LineFormat format = {"test file", ends, words, kLogError};
  read.end = ReadLines(file.get(), format, [&read, words](const TextLine& line) {
    std::string shown = std::to_string(line.number) + ":";
    if (words == LineWords::kBlanks) {
      for (std::size_t i = 0; i < line.words.size(); ++i) {
        shown += (i ? "|" : "") + std::string(line.words[i]);
      }
    } else {
      // Controls are shown escaped, so a CR that stayed in the text turns up as \r in the expected
      // lines.
      shown += EscapeControls(line.text);
    }
    read.lines.push_back(shown);
    return true;
  });
  read.log = log.Lines();
  return read;
}

TEST(ReadLines, LineEndsSkippedLinesAndNumbers) {
  constexpr LineEnds kLf = LineEnds::kLineFeed, kCrLf = LineEnds::kLineFeedOrCrLf,
                     kAny = LineEnds::kAny;
  constexpr LineWords kWhole = LineWords::kWhole, kBlanks = LineWords::kBlanks;
  struct Case {
    const char* what;
    std::string content;
    LineEnds ends;
    LineWords words;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"LF keeps a CR", "a\r\nb\rc\n\nd", kLf, kWhole, {"1:a\\r", "2:b\\rc", "4:d"}},
      {"CR LF drops the CR before a line end only",
       "a\r\nb\rc\r\n\r\nd\r",
       kCrLf,
       kWhole,
       {"1:a", "2:b\\rc", "4:d"}},
      {"CR LF keeps a CR before another CR", "a\r\r\n", kCrLf, kWhole, {"1:a\\r"}},
      {"any line end", "a\rb\r\nc\nd\r\re", kAny, kWhole, {"1:a", "2:b", "3:c", "4:d", "6:e"}},
      {"words at blanks and tabs only",
       " a\t!b  +1,\"#\"\n \t\nc\\d\n",
       kAny,
       kBlanks,
       {"1:a|!b|+1,\"#\"", "3:c\\d"}},
      {"a NUL cuts its line", std::string("ab\0cd\nef\n", 9), kLf, kWhole, {"1:ab", "2:ef"}},
      {"a line that begins with NUL ends the file",
       std::string("a\n\0b\nc\n", 7),
       kLf,
       kWhole,
       {"1:a"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Read read = ReadAll(c.content, c.ends, c.words);
    EXPECT_EQ(c.lines, read.lines);
    // A line that begins with NUL counts as a normal end too, so kEnd holds for the whole table.
    EXPECT_EQ(LinesEnd::kEnd, read.end);
    EXPECT_TRUE(read.log.empty());
  }
}

TEST(ReadLines, ALineHoldsAtMost4094BytesBeforeItsEnd) {
  const std::string longest(4094, 'x');
  struct Case {
    std::string content;
    LineEnds ends;
    std::size_t lines;  // handled before the end
    LinesEnd end;
  };
  // The limit leaves out the line end itself: 4094 bytes and a LF pass, and so does a CR LF where
  // both belong to the end. Under kLineFeed the CR is text, which makes 4095 bytes and an overflow
  // before any line is handled.
  const Case kCases[] = {
      {longest + "\nz\n", LineEnds::kLineFeed, 2, LinesEnd::kEnd},
      {longest, LineEnds::kLineFeed, 1, LinesEnd::kEnd},
      {longest + "\r\nz\n", LineEnds::kLineFeedOrCrLf, 2, LinesEnd::kEnd},
      {longest + "\rz\n", LineEnds::kAny, 2, LinesEnd::kEnd},
      {"a\n" + longest + "x\nz\n", LineEnds::kLineFeed, 1, LinesEnd::kOverflow},
      {"a\n" + longest + "x", LineEnds::kAny, 1, LinesEnd::kOverflow},
      {longest + "\r\n", LineEnds::kLineFeed, 0, LinesEnd::kOverflow},  // the CR is a byte
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content.size());
    const Read read = ReadAll(c.content, c.ends, LineWords::kWhole);
    EXPECT_EQ(c.lines, read.lines.size());
    EXPECT_EQ(c.end, read.end);
    // An overflow logs exactly one message, which carries the name from the format; a normal end
    // logs nothing.
    EXPECT_EQ(c.end == LinesEnd::kOverflow
                  ? std::vector<std::string>{"Input overflow for test file!"}
                  : std::vector<std::string>{},
              read.log);
  }
}

// ReadLines reads ahead in blocks: over a file of many blocks, with lines of
// every end, NUL bytes and lines of the greatest length crossing the block
// edges, it gives the lines that ReadLineByBytes gives one by one.
TEST(ReadLines, GivesTheLinesReadByteByByteAcrossBlocks) {
  const char* const kPieces[] = {"a", "bb", " ", "\t", std::string_view("a\0", 2).data(), "\rc"};
  const std::size_t kPieceSizes[] = {1, 2, 1, 1, 2, 2};
  for (const LineEnds ends : {LineEnds::kLineFeed, LineEnds::kLineFeedOrCrLf, LineEnds::kAny}) {
    SCOPED_TRACE(static_cast<int>(ends));
    // A CR alone ends no line but under kAny, and under kLineFeed not even
    // before a LF: there such ends would make lines too long.
    const bool lfOnly = ends == LineEnds::kLineFeed;
    const std::uint32_t endKinds = ends == LineEnds::kAny ? 4 : 3;
    const char* const kEnds[] = {"\n", "\n\n", "\r\n", "\r"};
    std::string content;
    std::uint32_t random = 7;
    auto next = [&random](std::uint32_t below) {
      random = random * 1103515245 + 12345;
      return (random >> 16) % below;
    };
    while (content.size() < 300000) {
      const bool longest = next(40) == 0;
      if (longest) {
        content.append(4093 + next(2), 'x');  // the longest line, or one byte short of it
      } else {
        content += 'x';
        for (std::uint32_t n = next(120); n-- > 0;) {
          const std::uint32_t piece = next(6);
          content.append(kPieces[piece], kPieceSizes[piece]);
        }
      }
      content += kEnds[next(longest && lfOnly ? 2 : endKinds)];
    }
    Read expected;
    {
      TempDir dir;
      WriteFile(dir / "f", content);
      File file(std::fopen((dir / "f").c_str(), "r"));
      LineBuffer buffer;
      std::string_view line;
      int number = 0;
      for (;;) {
        const LineStatus status = ReadLineByBytes(file.get(), buffer, line, ends);
        if (status != LineStatus::kLine) {
          expected.end = status == LineStatus::kEnd ? LinesEnd::kEnd : LinesEnd::kOverflow;
          break;
        }
        ++number;
        if (!line.empty())
          expected.lines.push_back(std::to_string(number) + ":" + EscapeControls(line));
      }
    }
    const Read read = ReadAll(content, ends, LineWords::kWhole);
    EXPECT_EQ(expected.end, read.end);
    EXPECT_GT(expected.lines.size(), 1000u);
    EXPECT_EQ(expected.lines, read.lines);
  }
}

TEST(ReadLines, TheHandlerStopsTheReading) {
  TempDir dir;
  WriteFile(dir / "f", "a\nb\nc\n");
  File file(std::fopen((dir / "f").c_str(), "r"));
  std::vector<std::string> seen;
  const LineFormat format = {"test file", LineEnds::kLineFeed, LineWords::kWhole, kLogError};
  EXPECT_EQ(LinesEnd::kStopped, ReadLines(file.get(), format, [&seen](const TextLine& line) {
              seen.emplace_back(line.text);
              // Returning false at b stops the reading after b was seen, so c never reaches the
              // handler.
              return line.text != "b";
            }));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), seen);
}

// The mode of the files.bbs reader: lines as read, with their line end; a
// NUL byte anywhere is reported, never a silent end; and a shorter limit.
TEST(LineReader, LinesAsReadWithNulBytesReported) {
  constexpr LineMode kAsRead = {.nul = LineNul::kReport, .withEnd = true};
  constexpr LineMode kShort = {.ends = LineEnds::kLineFeedOrCrLf, .maxContent = 3};
  const std::string longest(kMaxLineContent, 'x');
  struct Case {
    const char* what;
    std::string content;
    LineMode mode;
    std::vector<std::string> lines;  // escaped
    LineStatus last;
  };
  const Case kCases[] = {
      {"line ends kept", "a\r\nb\n\nc", kAsRead, {"a\\r\\n", "b\\n", "\\n", "c"}, LineStatus::kEnd},
      {"a NUL byte inside a line",
       std::string("a\nb\0c\nd\n", 8),
       kAsRead,
       {"a\\n"},
       LineStatus::kNulByte},
      {"a zeroed block",
       "a\n" + std::string(600, '\0') + "\nb\n",
       kAsRead,
       {"a\\n"},
       LineStatus::kNulByte},
      {"the longest line",
       longest + "\n" + longest,
       kAsRead,
       {EscapeControls(longest + "\n"), longest},
       LineStatus::kEnd},
      {"one byte more", longest + "y\n", kAsRead, {}, LineStatus::kOverflow},
      {"a NUL byte as the byte too many",
       longest + std::string(1, '\0') + "\n",
       kAsRead,
       {},
       LineStatus::kNulByte},
      {"a limit of three bytes", "abc\r\nabcd\n", kShort, {"abc"}, LineStatus::kOverflow},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "f", c.content);
    File file(std::fopen((dir / "f").c_str(), "r"));
    LineReader reader(file.get(), c.mode);
    std::vector<std::string> lines;
    std::string_view line;
    LineStatus status;
    while ((status = reader.Next(line)) == LineStatus::kLine) lines.push_back(EscapeControls(line));
    EXPECT_EQ(c.lines, lines);
    EXPECT_EQ(c.last, status);
  }
}

}  // namespace
