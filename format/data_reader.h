// SPDX-License-Identifier: MIT
// Reading an index data file line by line, fast enough for a scan of a
// million lines: large blocks read at explicit positions (pread), lines handed
// out as views into the block, no copy per line. The line limits are those of
// every other reader of the programs (common/line_reader.h): a line holds at
// most 4094 characters before its line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

inline constexpr std::size_t kDataBlockSize = 65536;  // a scan reads this much at a time
// A seek reads this much before the line it seeks as well as the line: the
// byte before it, which must be a line feed, and the lines that the next
// probes of a bisection look at once the range has narrowed.
inline constexpr std::size_t kSeekReach = 4096;

// A fixed text that whole blocks are searched for, as grep searches them:
// memchr for the byte of the text that is rarest in the lines of an index,
// and a comparison of the whole text around each byte found. Where every
// byte of the text is common in such lines, memmem does better and is used.
class Needle {
 public:
  // `text` outlives the needle; an empty one is found where a search begins.
  explicit Needle(std::string_view text);

  std::string_view text() const { return text_; }
  // The first place of the text in the `size` bytes at `from`, or nullptr.
  const char* FindIn(const char* from, std::size_t size) const;

 private:
  std::string_view text_;
  std::size_t rare_ = 0;     // the byte of the text that memchr looks for
  std::size_t second_ = 0;   // the next rarest, checked first at each place found
  bool byRareByte_ = false;  // false: memmem
};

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
  // A line that the block holds whole already is not read again: the probes
  // of a bisection that has narrowed to a few lines, and the scan from the
  // line it found, read nothing.
  [[nodiscard]] bool SeekLine(std::int64_t position);

  // The next line. A NUL byte inside a line ends the line there.
  DataLine Next(std::string_view& line);

  // The next line that holds `needle`, found as grep finds it: by searching
  // whole blocks, not line by line. The lines passed over are checked for
  // their length, so that the result is that of calling Next until such a
  // line: kOverflow or kFailed where Next would give it first.
  DataLine NextHolding(const Needle& needle, std::string_view& line);

 private:
  // Reads on at the end of the block, up to `want` bytes in it. False after
  // a read error.
  bool Refill(std::size_t want);
  // Refill after a seek by one line's worth, later by whole blocks.
  bool ReadOn();
  // Does the block hold the line that begins at `position` whole, and the
  // byte before it? Then that line needs no read.
  bool HoldsLine(std::int64_t position) const;
  // True when no line that begins in [from, to) is over-long; `to` follows
  // a line feed.
  bool LinesFit(const char* from, const char* to) const;

  int fd_;
  std::unique_ptr<char[]> block_;  // only the bytes read are ever looked at
  std::size_t begin_ = 0;          // first unread byte of the block
  std::size_t end_ = 0;            // end of the valid bytes
  std::int64_t filePosition_ = 0;  // file position of block_[end_]
  bool atEnd_ = false;
  bool failed_ = false;
  bool freshSeek_ = true;  // the first read after a seek fetches one line's worth only
  // Lines are checked one by one for a NUL byte, which ends a line, when
  // the block holds one or has not been searched for one: a block read for
  // a seek is not, as only a few of its lines are read.
  bool checkLines_ = false;
  bool nulKnown_ = true;  // the block has been searched for a NUL byte
};
