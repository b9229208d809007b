// SPDX-License-Identifier: MIT
#include "format/data_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/line_reader.h"

DataReader::DataReader(int fd) : fd_(fd), block_(kDataBlockSize) {}

bool DataReader::SeekLine(std::int64_t position) {
  begin_ = end_ = 0;
  atEnd_ = failed_ = hasNul_ = false;
  freshSeek_ = true;
  filePosition_ = position;
  if (position < 0) return false;
  if (position == 0) return true;
  char previous = 0;
  return pread(fd_, &previous, 1, static_cast<off_t>(position - 1)) == 1 && previous == '\n';
}

bool DataReader::Refill() {
  if (begin_ > 0) {
    std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A probe of the bisection needs one line; a scan goes on with whole blocks.
  const std::size_t want = freshSeek_ ? kLineBufferSize : block_.size();
  freshSeek_ = false;
  const std::size_t room = want > end_ ? want - end_ : 0;
  ssize_t got;
  do {
    got = pread(fd_, block_.data() + end_, room, static_cast<off_t>(filePosition_));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    failed_ = true;
    return false;
  }
  if (got == 0) atEnd_ = true;
  hasNul_ = std::memchr(block_.data(), '\0', end_ + static_cast<std::size_t>(got)) != nullptr;
  end_ += static_cast<std::size_t>(got);
  filePosition_ += got;
  return true;
}

DataLine DataReader::Next(std::string_view& line) {
  line = {};
  for (;;) {
    const char* start = block_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const std::size_t searched = available < kMaxLineLength ? available : kMaxLineLength;
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', searched));
    std::size_t length = 0;
    if (feed != nullptr) {
      length = static_cast<std::size_t>(feed - start);
      begin_ += length + 1;
    } else if (available >= kMaxLineLength) {
      return DataLine::kOverflow;
    } else if (atEnd_) {
      if (available == 0) return DataLine::kEnd;
      length = available;  // a last line without line feed
      begin_ = end_;
    } else {
      if (!Refill()) return DataLine::kFailed;
      continue;
    }
    if (hasNul_) {
      const void* nul = std::memchr(start, '\0', length);
      if (nul == start) return DataLine::kFailed;
      if (nul != nullptr) length = static_cast<std::size_t>(static_cast<const char*>(nul) - start);
    }
    line = std::string_view(start, length);
    return DataLine::kLine;
  }
}

bool DataReader::LinesFit(const char* from, const char* to) const {
  // A line that begins at `from` fits when a line feed lies among its next
  // kMaxLineLength bytes; the last one among them starts the next check, so
  // that each check passes over about a window of lines.
  while (static_cast<std::size_t>(to - from) > kMaxLineLength) {
    const void* feed = memrchr(from, '\n', kMaxLineLength);
    if (feed == nullptr) return false;
    from = static_cast<const char*>(feed) + 1;
  }
  return true;
}

DataLine DataReader::NextHolding(std::string_view needle, std::string_view& line) {
  line = {};
  for (;;) {
    // A NUL byte changes where lines end: such blocks are read line by line.
    if (hasNul_) {
      const DataLine status = Next(line);
      if (status != DataLine::kLine || line.find(needle) != std::string_view::npos) return status;
      continue;
    }
    const char* start = block_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const char* hit =
        static_cast<const char*>(memmem(start, available, needle.data(), needle.size()));
    if (hit != nullptr) {
      const void* before = memrchr(start, '\n', static_cast<std::size_t>(hit - start));
      const char* lineStart = before != nullptr ? static_cast<const char*>(before) + 1 : start;
      if (!LinesFit(start, lineStart)) return DataLine::kOverflow;
      begin_ = static_cast<std::size_t>(lineStart - block_.data());
      const std::size_t rest = end_ - begin_;
      const void* feed =
          std::memchr(lineStart, '\n', rest < kMaxLineLength ? rest : kMaxLineLength);
      if (feed != nullptr || rest >= kMaxLineLength || atEnd_) return Next(line);
      // The line goes on beyond the block: read on and search it again.
    } else {
      const void* last = available > 0 ? memrchr(start, '\n', available) : nullptr;
      if (last != nullptr) {
        const char* next = static_cast<const char*>(last) + 1;
        if (!LinesFit(start, next)) return DataLine::kOverflow;
        begin_ = static_cast<std::size_t>(next - block_.data());
      }
      // What is left is the start of one line without its line feed.
      if (end_ - begin_ >= kMaxLineLength) return DataLine::kOverflow;
      if (atEnd_) {
        begin_ = end_;  // a last line without line feed, without the needle
        return DataLine::kEnd;
      }
    }
    if (!Refill()) return DataLine::kFailed;
  }
}
