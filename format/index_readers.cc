// SPDX-License-Identifier: MIT
#include "format/index_readers.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/values.h"

namespace {

constexpr std::size_t kLookupNumbers = 3;               // after the letter: offset, first, last
constexpr std::size_t kMaxAliasLength = kMaxIndexLine;  // line feed included

// Positions `file` at `position`, which must be the start of a line: the
// first byte of the file or a byte that follows a line feed (see DataReader).
bool SeekLineStart(std::FILE* file, std::int64_t position) {
  if (position < 0) return false;
  if (position > 0) {
    if (fseeko(file, static_cast<off_t>(position - 1), SEEK_SET) != 0) return false;
    if (std::fgetc(file) != '\n') return false;
    return true;
  }
  return fseeko(file, 0, SEEK_SET) == 0;
}

// The alias line at byte `position`: 1 to 4094 bytes, line feed included,
// not empty without it, and starting a line.
std::optional<std::string> ReadAlias(std::FILE* alias, std::int64_t position) {
  LineBuffer buffer;
  if (SeekLineStart(alias, position) &&
      std::fgets(buffer.data(), static_cast<int>(buffer.size()), alias) != nullptr) {
    std::string_view line(buffer.data());
    if (!line.empty() && line.size() <= kMaxAliasLength) {
      if (line.back() == '\n') line.remove_suffix(1);
      if (!line.empty()) return std::string(line);
    }
  }
  LogMessage(kLogError, "Broken path alias at offset %ld!", static_cast<long>(position));
  return std::nullopt;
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

std::optional<std::string> ResolveAlias(std::FILE* alias, const std::string& text) {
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
