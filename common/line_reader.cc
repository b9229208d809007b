// SPDX-License-Identifier: MIT
#include "common/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/log.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The first `byte` at or after `from` before `end`, or `end`: found by
// memchr, which passes over whole words of bytes at a time, and kept in
// `cache` for the calls that follow with a later `from`. A byte is so
// searched once, even where others stop the reading before it; `cache` is
// null before the first call.
const char* NextOf(const char*& cache, char byte, const char* from, const char* end) {
  if (cache == nullptr || cache < from) {
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    cache = found != nullptr ? static_cast<const char*>(found) : end;
  }
  return cache;
}

// The block is refilled while fewer bytes than a whole line and its CR LF
// are left in it.
constexpr std::size_t kBlockSize = 16 * kLineBufferSize;
constexpr std::size_t kLineRoom = kMaxLineContent + 2;

}  // namespace

LineReader::LineReader(std::FILE* file, const LineMode& mode)
    : file_(file), mode_(mode), block_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {
  // Only the bytes read are ever looked at: the block is not cleared first,
  // which would touch all its pages in every run.
  if (mode_.maxContent > kMaxLineContent) mode_.maxContent = kMaxLineContent;
  data_ = block_.get();
}

LineReader::LineReader(std::string_view text, const LineMode& mode)
    : file_(nullptr), mode_(mode), data_(text.data()), end_(text.size()), atEnd_(true) {
  if (mode_.maxContent > kMaxLineContent) mode_.maxContent = kMaxLineContent;
}

LineReader::~LineReader() = default;

LineStatus LineReader::Next(std::string_view& line) {
  line = {};
  // A whole line, with the line end after its longest content, is in the
  // block from here, or the file ends before.
  if (end_ - begin_ < kLineRoom && !atEnd_) Fill();
  const char* const start = data_ + begin_;
  const char* const end = data_ + end_;
  const bool cut = mode_.nul == LineNul::kCut;
  const bool anyEnd = mode_.ends == LineEnds::kAny;
  const bool crEnds = mode_.ends != LineEnds::kLineFeed;
  if (start == end) return error_ != 0 ? LineStatus::kReadError : LineStatus::kEnd;
  if (cut && *start == '\0') return LineStatus::kEnd;
  const std::size_t most = mode_.maxContent;
  const char* const limit = end - start > static_cast<std::ptrdiff_t>(most) ? start + most : end;
  const char* at = start;
  const char* nul = nullptr;   // the first NUL byte of the line
  const char* next = nullptr;  // where the next line begins
  while (next == nullptr) {
    // The first byte from here that may end the line or cut it.
    const char* stop = std::min(NextOf(feed_, '\n', at, end), NextOf(nul_, '\0', at, end));
    if (crEnds) stop = std::min(stop, NextOf(return_, '\r', at, end));
    at = std::min(stop, limit);
    if (at == end) {  // the last line, without a line end
      if (error_ != 0) return LineStatus::kReadError;
      next = end;
      break;
    }
    if (at == start + most) {
      // As many bytes as a line holds: only a line end may follow.
      if (*at == '\n') {
        next = at + 1;
      } else if (*at == '\r' && crEnds && (at + 1 == end || at[1] == '\n' || anyEnd)) {
        next = at + 1 == end || at[1] != '\n' ? at + 1 : at + 2;
      } else if (!cut && (nul != nullptr || *at == '\0')) {
        return LineStatus::kNulByte;
      } else {
        return LineStatus::kOverflow;
      }
      break;
    }
    if (*at == '\n') {
      next = at + 1;
    } else if (*at == '\0') {
      if (nul == nullptr) nul = at;
      ++at;
    } else if (at + 1 == end || anyEnd) {  // a CR
      next = at + 1 < end && at[1] == '\n' ? at + 2 : at + 1;
    } else if (at[1] == '\n') {
      next = at + 2;
    } else {
      ++at;  // a CR that ends no line is a byte of the line
    }
  }
  begin_ = static_cast<std::size_t>(next - data_);
  if (!cut && nul != nullptr) return LineStatus::kNulByte;
  const char* const textEnd = mode_.withEnd ? next : cut && nul != nullptr ? nul : at;
  line = std::string_view(start, static_cast<std::size_t>(textEnd - start));
  return LineStatus::kLine;
}

// Moves the unread bytes to the front and reads on to fill the block; a
// short read is the end of the file or a read error, which ends it too.
void LineReader::Fill() {
  std::memmove(block_.get(), block_.get() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  feed_ = return_ = nul_ = nullptr;
  if (file_ != nullptr) end_ += std::fread(block_.get() + end_, 1, kBlockSize - end_, file_);
  if (end_ < kBlockSize) {
    atEnd_ = true;
    if (mode_.reportReadError && file_ != nullptr && std::ferror(file_)) error_ = errno;
  }
}

void SplitBlanks(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  const char* at = line.data();
  const char* const end = at + line.size();
  const char* space = nullptr;
  const char* tab = nullptr;
  while (at < end) {
    while (at < end && IsBlank(*at)) ++at;  // runs of blanks are short
    if (at == end) break;
    const char* const stop = std::min(NextOf(space, ' ', at, end), NextOf(tab, '\t', at, end));
    words.emplace_back(at, static_cast<std::size_t>(stop - at));
    at = stop;
  }
}

std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> words;
  SplitBlanks(line, words);
  return words;
}

LinesEnd ReadLines(std::FILE* file, const LineFormat& format,
                   const std::function<bool(const TextLine&)>& handle) {
  LineReader lines(file, {.ends = format.ends});
  TextLine line;
  for (;;) {
    const LineStatus status = lines.Next(line.text);
    if (status == LineStatus::kEnd) return LinesEnd::kEnd;
    if (status == LineStatus::kOverflow) {
      LogMessage(format.overflowLevel, "Input overflow for %s!", format.kind);
      return LinesEnd::kOverflow;
    }
    ++line.number;
    if (line.text.empty()) continue;
    if (format.words == LineWords::kBlanks) {
      SplitBlanks(line.text, line.words);
      if (line.words.empty()) continue;
    }
    if (!handle(line)) return LinesEnd::kStopped;
  }
}
