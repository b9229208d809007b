// Reading text files line by line into a 4096-byte buffer, as every reader of
// the programs does: a line holds at most 4095 characters, line feed included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>

constexpr std::size_t kLineBufferSize = 4096;
constexpr std::size_t kMaxLineLength = kLineBufferSize - 1;  // 4095

using LineBuffer = std::array<char, kLineBufferSize>;

enum class LineStatus {
  kLine,      // `line` holds the line, one trailing line feed removed
  kEnd,       // end of file, a read error, or a line that begins with a NUL byte
  kOverflow,  // 4095 characters without a line feed: the caller logs its overflow message
};

// Reads the next line of `file` into `buffer`. `line` points into `buffer`.
LineStatus ReadLine(std::FILE* file, LineBuffer& buffer, std::string_view& line);
