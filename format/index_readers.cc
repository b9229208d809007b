// SPDX-License-Identifier: MIT
#include "format/index_readers.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/values.h"

namespace {

constexpr std::size_t kLookupNumbers = 3;               // after the letter: offset, first, last
constexpr std::size_t kMaxAliasLength = kMaxIndexLine;  // line feed included

// The alias line at `position`, logged when it is broken.
std::optional<std::string> ReadAlias(AliasReader& alias, std::int64_t position) {
  std::optional<std::string> line = alias.LineAt(position);
  if (!line) LogMessage(kLogError, "Broken path alias at offset %ld!", static_cast<long>(position));
  return line;
}

}  // namespace

bool ParseLookupLine(std::string_view line, std::vector<LookupEntry>& entries) {
  // The letter is the first byte, whatever it is (a blank, "#", a quote);
  // one blank follows it, then the three numbers.
  if (line.size() < 2 || line[1] != ' ') return false;
  const std::vector<std::string_view> words = SplitBlanks(line.substr(2));
  if (words.size() != kLookupNumbers) return false;
  std::int32_t numbers[kLookupNumbers];
  for (std::size_t i = 0; i < kLookupNumbers; ++i) {
    numbers[i] = ParseNumber(std::string(words[i]).c_str());
  }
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
  bool result = false;
  LineReader reader(file, LineMode{.ends = LineEnds::kLineFeedOrCrLf});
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
        pread(fd_, slot->bytes.get() + done, kBlockSize - done, start + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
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

std::optional<std::uint32_t> ReadOffsetRecord(int fd, std::uint32_t ordinal) {
  unsigned char record[kOffsetRecordSize];
  const off_t at = static_cast<off_t>(ordinal - 1) * static_cast<off_t>(kOffsetRecordSize);
  if (pread(fd, record, kOffsetRecordSize, at) != static_cast<ssize_t>(kOffsetRecordSize)) {
    return std::nullopt;
  }
  return DecodeOffset(record);
}
