// SPDX-License-Identifier: MIT
// Reading an index data file line by line, fast enough for a scan of a
// million lines: large blocks read at explicit positions (pread), lines handed
// out as views into the block, no copy per line. The line limits are those of
// every other reader of the programs (common/line_reader.h): a line holds at
// most 4094 characters before its line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr std::size_t kDataBlockSize = 65536;  // a scan reads this much at a time

enum class DataLine {
  kLine,      // `line` holds the line without its line feed
  kEnd,       // end of the file
  kOverflow,  // 4095 characters without a line feed
  kFailed,    // a read error, or a line that begins with a NUL byte
};

class DataReader {
 public:
  // Reads the open descriptor `fd`, which stays owned by the caller.
  explicit DataReader(int fd);

  // Positions the reader at byte `position`, which must start a line: the
  // first byte of the file or one that follows a line feed. False otherwise,
  // so that a damaged offset never turns the tail of one entry into a name.
  [[nodiscard]] bool SeekLine(std::int64_t position);

  // The next line. A NUL byte inside a line ends the line there.
  DataLine Next(std::string_view& line);

  // The next line that holds `needle` (not empty), found as grep finds it:
  // by searching whole blocks, not line by line. The lines passed over are
  // checked for their length, so that the result is that of calling Next
  // until such a line: kOverflow or kFailed where Next would give it first.
  DataLine NextHolding(std::string_view needle, std::string_view& line);

 private:
  bool Refill();
  // True when no line that begins in [from, to) is over-long; `to` follows
  // a line feed.
  bool LinesFit(const char* from, const char* to) const;

  int fd_;
  std::vector<char> block_;
  std::size_t begin_ = 0;          // first unread byte of the block
  std::size_t end_ = 0;            // end of the valid bytes
  std::int64_t filePosition_ = 0;  // file position of block_[end_]
  bool atEnd_ = false;
  bool failed_ = false;
  bool freshSeek_ = true;  // the first read after a seek fetches one line's worth only
  bool hasNul_ = false;    // the block holds a NUL byte: lines are checked one by one
};
