// SPDX-License-Identifier: MIT
// Reading text files line by line, as every reader of the programs does: a
// line holds at most 4094 bytes before its line end; a longer one is an
// overflow, which ends the reading of that file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

constexpr std::size_t kLineBufferSize = 4096;
constexpr std::size_t kMaxLineLength = kLineBufferSize - 1;  // 4095, a line feed included

constexpr std::size_t kMaxLineContent = kMaxLineLength - 1;  // 4094 bytes before the line end

using LineBuffer = std::array<char, kLineBufferSize>;

// What ends a line.
enum class LineEnds {
  kLineFeed,        // LF; a CR is an ordinary byte
  kLineFeedOrCrLf,  // LF or CR LF; a CR before the end of the file is dropped too
  kAny,             // CR LF, LF, or CR alone (the FTN request list)
};

enum class LineStatus {
  kLine,       // `line` holds the line
  kEnd,        // end of file, or (LineNul::kCut) a line that begins with a NUL byte
  kOverflow,   // more bytes than the limit without a line end: the caller logs it
  kNulByte,    // LineNul::kReport only: the line holds a NUL byte
  kReadError,  // LineMode::reportReadError only: reading failed (LineReader::error)
};

// What a NUL byte does.
enum class LineNul {
  kCut,     // cuts the line there (the rest up to its end is dropped); a line
            // that begins with one ends the file, as a zeroed block does
  kReport,  // is a byte of the line, which is reported as kNulByte
};

// How a LineReader reads its file.
struct LineMode {
  LineEnds ends = LineEnds::kLineFeed;
  LineNul nul = LineNul::kCut;
  bool withEnd = false;          // the line is handed out with its line end, as read
  bool reportReadError = false;  // a read error is kReadError, not the end of the file
  // Bytes before the line end, at most; a longer line is kOverflow. At most
  // kMaxLineContent, which the blocks are made for.
  std::size_t maxContent = kMaxLineContent;
};

// The one reader of the text files: reads its file ahead in large blocks and
// hands out the lines as views into the block, valid until the next call.
// Once it has begun, nothing else reads the file.
class LineReader {
 public:
  explicit LineReader(std::FILE* file, const LineMode& mode = {});
  // Reads the lines of `text`, which is in memory already and outlives the
  // reader: a file small enough to be read in one call.
  explicit LineReader(std::string_view text, const LineMode& mode = {});
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  LineStatus Next(std::string_view& line);
  // The errno of the read error that kReadError reported.
  int error() const { return error_; }

 private:
  void Fill();

  std::FILE* file_;
  LineMode mode_;
  std::unique_ptr<char[]> block_;
  const char* data_ = nullptr;  // the block, or the text read from memory
  std::size_t begin_ = 0;       // first unread byte of the block
  std::size_t end_ = 0;         // end of the bytes read
  bool atEnd_ = false;
  int error_ = 0;
  // The next LF, CR and NUL in the block, each searched for once.
  const char* feed_ = nullptr;
  const char* return_ = nullptr;
  const char* nul_ = nullptr;
};

// Whether the line loop hands over the line as it is or its words.
enum class LineWords {
  kWhole,   // the line as read; only empty lines are skipped
  kBlanks,  // also the words, split at blanks and tabs and nothing else;
            // lines without a word are skipped
};

// One kind of input file for ReadLines.
struct LineFormat {
  const char* kind;  // names the file in "Input overflow for %s!"
  LineEnds ends;
  LineWords words;
  int overflowLevel;  // log level of the overflow message
};

// One line handed to a ReadLines handler.
struct TextLine {
  std::string_view text;                // without its line end; points into the buffer
  std::vector<std::string_view> words;  // LineWords::kBlanks only; point into `text`
  int number = 0;                       // 1-based physical line, skipped lines counted
};

enum class LinesEnd {
  kEnd,       // the whole file was read
  kOverflow,  // an over-long line ended the reading, logged
  kStopped,   // the handler returned false
};

// The one line loop: reads `file` to its end and hands every line that is not
// skipped to `handle`, which returns false to stop the reading. An over-long
// line logs "Input overflow for <kind>!" and ends the reading; the lines
// before it have been handled. The lines are read by a LineReader in its
// default mode but for `format.ends`: once the loop has begun, nothing else
// reads `file`.
LinesEnd ReadLines(std::FILE* file, const LineFormat& format,
                   const std::function<bool(const TextLine&)>& handle);

// The words of `line`, split at blanks and tabs; they point into `line`.
std::vector<std::string_view> SplitBlanks(std::string_view line);
// The same into `words`, whose room is kept from line to line.
void SplitBlanks(std::string_view line, std::vector<std::string_view>& words);
