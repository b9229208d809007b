// SPDX-License-Identifier: MIT
#include "format/index_readers.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/values.h"

namespace {

constexpr std::size_t kLookupNumbers = 3;               // after the letter: offset, first, last
constexpr std::size_t kMaxAliasLength = kMaxIndexLine;  // line feed included
// A lookup file holds a line per first byte of the names: 256 lines of at
// most 36 bytes. One read of this size takes any such file whole.
constexpr std::size_t kLookupReadSize = 16384;
constexpr std::size_t kMaxLookupLines = 256;

// The alias line at `position`, logged when it is broken.
std::optional<std::string> ReadAlias(AliasReader& alias, std::int64_t position) {
  std::optional<std::string> line = alias.LineAt(position);
  if (!line) LogMessage(kLogError, "Broken path alias at offset %ld!", static_cast<long>(position));
  return line;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The lines of a lookup file into `entries`: false for an empty file or a
// malformed line; an over-long line ends the reading.
bool ReadLookupLines(LineReader& reader, const std::string& path,
                     std::vector<LookupEntry>& entries) {
  bool result = false;
  std::string_view line;
  for (;;) {
    const LineStatus status = reader.Next(line);
    if (status == LineStatus::kEnd) break;
    if (status == LineStatus::kOverflow) {
      LogMessage(kLogNote, "Input overflow for lookup file!");
      break;
    }
    if (!ParseLookupLine(line, entries)) {
      LogMessage(kLogError, "Syntax error in index lookup file (%s)!", path.c_str());
      return false;
    }
    result = true;
  }
  return result;
}

}  // namespace

bool ParseLookupLine(std::string_view line, std::vector<LookupEntry>& entries) {
  // The letter is the first byte, whatever it is (a blank, "#", a quote);
  // one blank follows it, then the three numbers.
  if (line.size() < 2 || line[1] != ' ') return false;
  std::int32_t numbers[kLookupNumbers];
  std::size_t count = 0;
  const char* at = line.data() + 2;
  const char* const end = line.data() + line.size();
  for (;;) {
    while (at < end && IsBlank(*at)) ++at;
    if (at == end) break;
    if (count == kLookupNumbers) return false;  // a fourth word
    // The words the indexer writes are plain digits, read as they are
    // passed; any other word is read by ParseNumber as a whole (one that is
    // no number, or a negative one, fails the checks below).
    const char* const word = at;
    std::int64_t value = 0;
    while (at < end && *at >= '0' && *at <= '9' && value <= INT32_MAX) {
      value = value * 10 + (*at++ - '0');
    }
    if (at == word || (at < end && !IsBlank(*at))) {
      while (at < end && !IsBlank(*at)) ++at;
      value = ParseNumber(std::string(word, static_cast<std::size_t>(at - word)).c_str());
    }
    numbers[count++] = static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
  }
  if (count != kLookupNumbers) return false;
  const auto [offset, first, last] = numbers;
  if (offset < 0 || first < 1 || last < 1 || last < first) return false;
  entries.push_back({static_cast<unsigned char>(line[0]), offset, static_cast<std::uint32_t>(first),
                     static_cast<std::uint32_t>(last)});
  return true;
}

bool ReadLookup(const std::string& path, std::vector<LookupEntry>& entries) {
  File file(std::fopen(path.c_str(), "r"));
  if (!file) {
    LogMessage(kLogError, "Couldn't open index lookup file (%s)! (%s)", path.c_str(),
               std::strerror(errno));
    return false;
  }
  return ReadLookup(file.get(), path, entries);
}

bool ReadLookup(std::FILE* file, const std::string& path, std::vector<LookupEntry>& entries) {
  constexpr LineMode kLookupLines{.ends = LineEnds::kLineFeedOrCrLf};
  // A lookup file is small: one read takes it whole, and its lines are
  // parsed where they lie. One that fills the read is read in blocks.
  std::array<char, kLookupReadSize> text;
  const ssize_t got = pread(fileno(file), text.data(), text.size(), 0);
  if (got >= 0 && static_cast<std::size_t>(got) < text.size()) {
    // Room for a line per first byte, as the indexer writes them.
    entries.reserve(entries.size() + kMaxLookupLines);
    LineReader reader(std::string_view(text.data(), static_cast<std::size_t>(got)), kLookupLines);
    return ReadLookupLines(reader, path, entries);
  }
  LineReader reader(file, kLookupLines);
  return ReadLookupLines(reader, path, entries);
}

const AliasReader::Block* AliasReader::BlockAt(std::uint64_t number) {
  ++clock_;
  for (Block& block : blocks_) {
    if (block.held && block.number == number) {
      block.used = clock_;
      return &block;
    }
  }
  Block* slot = nullptr;
  if (blocks_.size() < kCachedBlocks) {
    slot = &blocks_.emplace_back();
    slot->bytes = std::make_unique_for_overwrite<char[]>(kBlockSize);
  } else {
    slot = &*std::min_element(blocks_.begin(), blocks_.end(),
                              [](const Block& a, const Block& b) { return a.used < b.used; });
  }
  slot->held = false;
  const off_t start = static_cast<off_t>(number * kBlockSize);
  std::size_t done = 0;
  while (done < kBlockSize) {
    const ssize_t got =
        ReadAt(fd_, slot->bytes.get() + done, kBlockSize - done, start + static_cast<off_t>(done));
    if (got < 0) return nullptr;
    if (got == 0) break;  // the end of the file
    done += static_cast<std::size_t>(got);
  }
  slot->held = true;
  slot->number = number;
  slot->size = done;
  slot->used = clock_;
  return slot;
}

std::optional<std::string> AliasReader::LineAt(std::int64_t position) {
  if (position < 0) return std::nullopt;
  const auto at = static_cast<std::uint64_t>(position);
  // It must start a line: the file's first byte, or one after a line feed.
  if (at > 0) {
    const Block* block = BlockAt((at - 1) / kBlockSize);
    const std::size_t index = (at - 1) % kBlockSize;
    if (block == nullptr || index >= block->size || block->bytes[index] != '\n') {
      return std::nullopt;
    }
  }
  // The line as a line buffer takes it: at most kMaxLineLength bytes, up to
  // and with the first line feed, and ended by a NUL byte.
  std::string line;
  std::uint64_t cursor = at;
  while (line.size() < kMaxLineLength) {
    const Block* block = BlockAt(cursor / kBlockSize);
    if (block == nullptr) return std::nullopt;
    const std::size_t index = cursor % kBlockSize;
    if (index >= block->size) break;  // the end of the file
    const char* begin = block->bytes.get() + index;
    std::size_t count = std::min(block->size - index, kMaxLineLength - line.size());
    const void* feed = std::memchr(begin, '\n', count);
    if (feed != nullptr)
      count = static_cast<std::size_t>(static_cast<const char*>(feed) - begin) + 1;
    if (const void* nul = std::memchr(begin, '\0', count)) {
      line.append(begin, static_cast<const char*>(nul));
      break;
    }
    line.append(begin, count);
    if (feed != nullptr) break;
    cursor += count;
  }
  if (line.empty() || line.size() > kMaxAliasLength) return std::nullopt;
  if (line.back() == '\n') line.pop_back();
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> ResolveAlias(AliasReader& alias, const std::string& text) {
  const std::size_t close = text.find(kAliasMark, 1);
  if (close == std::string::npos) return std::nullopt;
  const std::int32_t position = ParseNumber(text.substr(1, close - 1).c_str());
  if (position >= 0) {
    if (std::optional<std::string> directory = ReadAlias(alias, position)) {
      return *directory + text.substr(close + 1);
    }
  }
  LogMessage(kLogError, "Path alias error for %s!", EscapeControls(text).c_str());
  return std::nullopt;
}

OffsetRecords::OffsetRecords(int fd, std::uint32_t first, std::uint32_t last)
    : fd_(fd), first_(first), last_(last) {}

std::optional<std::uint32_t> OffsetRecords::At(std::uint32_t ordinal) {
  if (ordinal == 0 || ordinal < first_ || ordinal > last_) return std::nullopt;
  if (ordinal < windowFirst_ || ordinal - windowFirst_ >= count_) {
    // A window of records around the ordinal, within first..last.
    const std::uint64_t span = std::min<std::uint64_t>(
        kOffsetWindowRecords, static_cast<std::uint64_t>(last_) - first_ + 1);
    const std::uint64_t half = span / 2;
    std::uint64_t start = ordinal > first_ + half ? ordinal - half : first_;
    start = std::min<std::uint64_t>(start, static_cast<std::uint64_t>(last_) + 1 - span);
    if (!records_)
      records_ = std::make_unique_for_overwrite<unsigned char[]>(span * kOffsetRecordSize);
    const off_t at = static_cast<off_t>(start - 1) * static_cast<off_t>(kOffsetRecordSize);
    const ssize_t got = ReadAt(fd_, records_.get(), span * kOffsetRecordSize, at);
    windowFirst_ = static_cast<std::uint32_t>(start);
    count_ = got > 0 ? static_cast<std::size_t>(got) / kOffsetRecordSize : 0;
    if (ordinal - windowFirst_ >= count_) return std::nullopt;  // the file ends before it
  }
  return DecodeOffset(records_.get() + (ordinal - windowFirst_) * kOffsetRecordSize);
}
