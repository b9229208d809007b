// SPDX-License-Identifier: MIT
#include "format/data_reader.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/file.h"
#include "common/line_reader.h"

namespace {

// How often each byte turns up in the lines of an index, per thousand bytes
// and roughly: file names, then the directory paths they lie in, which are
// mostly lower case and made of a few words. Letters follow their frequency
// in English words; bytes not named here are rare.
constexpr std::array<unsigned char, 256> MakeByteFrequencies() {
  std::array<unsigned char, 256> frequency{};
  const auto set = [&frequency](const char* bytes, unsigned char value) {
    for (const char* at = bytes; *at != '\0'; ++at)
      frequency[static_cast<unsigned char>(*at)] = value;
  };
  set("!#$%&'()+,;=@[]^`{}~", 1);
  set(" ", 3);
  set("-_", 5);
  set("3456789", 20);
  set("2", 25);
  set("01", 30);
  set(".\n\x1f", 35);  // one of each in every line
  set("/", 70);        // a few in every path
  set("e", 50);
  set("ars", 40);
  set("i", 35);
  set("lnot", 30);
  set("cdfu", 20);
  set("mp", 15);
  set("bgh", 12);
  set("kvwy", 8);
  set("xz", 6);
  set("j", 3);
  set("q", 2);
  set("AEIP", 15);  // many names in a file area end in .ZIP
  set("RSZ", 12);
  set("LNOT", 10);
  set("CD", 8);
  set("FMU", 6);
  set("BGH", 5);
  set("KVWX", 4);
  set("JY", 3);
  set("Q", 2);
  return frequency;
}
constexpr std::array<unsigned char, 256> kByteFrequency = MakeByteFrequencies();

// A rarest byte found more often than this (per thousand bytes) stops
// memchr so often that memmem, which passes over the block in one call,
// costs less.
constexpr unsigned char kMostFrequentRareByte = 30;

unsigned char FrequencyOf(char byte) { return kByteFrequency[static_cast<unsigned char>(byte)]; }

}  // namespace

Needle::Needle(std::string_view text) : text_(text) {
  for (std::size_t i = 1; i < text_.size(); ++i) {
    if (FrequencyOf(text_[i]) < FrequencyOf(text_[rare_])) rare_ = i;
  }
  // The next rarest byte turns down most places of the rarest that do not
  // hold the text, before a whole comparison.
  second_ = rare_ == 0 && text_.size() > 1 ? 1 : 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (i != rare_ && FrequencyOf(text_[i]) < FrequencyOf(text_[second_])) second_ = i;
  }
  byRareByte_ = !text_.empty() && FrequencyOf(text_[rare_]) <= kMostFrequentRareByte;
}

const char* Needle::FindIn(const char* from, std::size_t size) const {
  const std::size_t length = text_.size();
  if (size < length) return nullptr;
  if (!byRareByte_) {
    return static_cast<const char*>(memmem(from, size, text_.data(), length));
  }
  // The text can begin at any of the first size - length + 1 bytes; its
  // rare byte lies rare_ bytes further on. The first place where the whole
  // text compares equal is its first place.
  const char rare = text_[rare_];
  const char* at = from + rare_;
  const char* const stop = at + (size - length + 1);
  while (at < stop) {
    const char* hit =
        static_cast<const char*>(std::memchr(at, rare, static_cast<std::size_t>(stop - at)));
    if (hit == nullptr) return nullptr;
    const char* const start = hit - rare_;
    if (start[second_] == text_[second_] && std::memcmp(start, text_.data(), length) == 0) {
      return start;
    }
    at = hit + 1;
  }
  return nullptr;
}

DataReader::DataReader(int fd)
    : fd_(fd), block_(std::make_unique_for_overwrite<char[]>(kDataBlockSize)) {}

bool DataReader::HoldsLine(std::int64_t position) const {
  if (failed_ || end_ == 0) return false;
  const std::int64_t blockStart = filePosition_ - static_cast<std::int64_t>(end_);
  if (position < blockStart || position > filePosition_) return false;
  const std::size_t at = static_cast<std::size_t>(position - blockStart);
  // The byte before the line must be in the block, to be checked.
  if (at == 0 ? position != 0 : block_[at - 1] != '\n') return false;
  const std::size_t rest = end_ - at;
  return std::memchr(block_.get() + at, '\n', std::min(rest, kMaxLineLength)) != nullptr ||
         rest >= kMaxLineLength || atEnd_;
}

bool DataReader::SeekLine(std::int64_t position) {
  freshSeek_ = true;
  if (HoldsLine(position)) {
    begin_ = static_cast<std::size_t>(position - (filePosition_ - static_cast<std::int64_t>(end_)));
    return true;
  }
  begin_ = end_ = 0;
  atEnd_ = failed_ = checkLines_ = false;
  nulKnown_ = true;
  filePosition_ = position;
  if (position < 0) return false;
  if (position == 0) return true;
  // One read brings the byte before the line, the line, and the lines
  // around it, which the next probes of a bisection may want.
  const std::size_t before = static_cast<std::size_t>(std::min<std::int64_t>(position, kSeekReach));
  const ssize_t got = ReadAt(fd_, block_.get(), before + kLineBufferSize,
                             static_cast<off_t>(position - static_cast<std::int64_t>(before)));
  if (got < static_cast<ssize_t>(before) || block_[before - 1] != '\n') {
    end_ = 0;  // as if nothing was read: the next read starts at `position`
    return false;
  }
  end_ = static_cast<std::size_t>(got);
  begin_ = before;
  filePosition_ = position - static_cast<std::int64_t>(before) + got;
  // Its lines are checked as they are handed out.
  checkLines_ = true;
  nulKnown_ = false;
  return true;
}

bool DataReader::Refill(std::size_t want) {
  if (begin_ > 0) {
    std::memmove(block_.get(), block_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // What is left is less than a line: a read of `want` has room.
  const std::size_t room = (want > end_ ? want : kDataBlockSize) - end_;
  const ssize_t got = ReadAt(fd_, block_.get() + end_, room, static_cast<off_t>(filePosition_));
  if (got < 0) {
    failed_ = true;
    return false;
  }
  if (got == 0) atEnd_ = true;
  end_ += static_cast<std::size_t>(got);
  filePosition_ += got;
  checkLines_ = std::memchr(block_.get(), '\0', end_) != nullptr;
  nulKnown_ = true;
  return true;
}

bool DataReader::ReadOn() {
  // A probe of the bisection needs one line; a scan goes on with whole blocks.
  const std::size_t want = freshSeek_ ? kLineBufferSize : kDataBlockSize;
  freshSeek_ = false;
  return Refill(want);
}

DataLine DataReader::Next(std::string_view& line) {
  line = {};
  for (;;) {
    const char* start = block_.get() + begin_;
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
      if (!ReadOn()) return DataLine::kFailed;
      continue;
    }
    if (checkLines_) {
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

DataLine DataReader::NextHolding(const Needle& needle, std::string_view& line) {
  line = {};
  for (;;) {
    if (!nulKnown_) {
      checkLines_ = std::memchr(block_.get(), '\0', end_) != nullptr;
      nulKnown_ = true;
    }
    // A NUL byte changes where lines end: such blocks are read line by line.
    if (checkLines_) {
      const DataLine status = Next(line);
      if (status != DataLine::kLine || line.find(needle.text()) != std::string_view::npos) {
        return status;
      }
      continue;
    }
    const char* start = block_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const char* hit = needle.FindIn(start, available);
    if (hit != nullptr) {
      const void* before = memrchr(start, '\n', static_cast<std::size_t>(hit - start));
      const char* lineStart = before != nullptr ? static_cast<const char*>(before) + 1 : start;
      if (!LinesFit(start, lineStart)) return DataLine::kOverflow;
      begin_ = static_cast<std::size_t>(lineStart - block_.get());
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
        begin_ = static_cast<std::size_t>(next - block_.get());
      }
      // What is left is the start of one line without its line feed.
      if (end_ - begin_ >= kMaxLineLength) return DataLine::kOverflow;
      if (atEnd_) {
        begin_ = end_;  // a last line without line feed, without the needle
        return DataLine::kEnd;
      }
    }
    if (!ReadOn()) return DataLine::kFailed;
  }
}
