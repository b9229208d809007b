// SPDX-License-Identifier: MIT
// Fuzz entry of the archive description reader: the input is read as an
// archive from memory and, as the text of a FILE_ID.DIZ, cleaned; both must
// give lines a list and a files.bbs can hold.
#include <string_view>
#include <vector>

#include "fuzz/entries/fuzz_entries.h"
#include "fuzz/entries/sandbox.h"
#include "list/diz.h"

namespace {

void CheckLines(const std::vector<std::string>& lines, std::size_t maxBytes) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) {
    FuzzCheck(!line.empty(), "no empty description line");
    FuzzCheck(line.size() <= kDizMaxLineLength, "a description line within its length");
    FuzzCheck(line.front() != ' ' && line.back() != ' ', "no blank at a line's ends");
    for (const char c : line) {
      const unsigned char byte = static_cast<unsigned char>(c);
      FuzzCheck(byte >= 0x20 && byte != 0x7f, "no control byte, no escape");
    }
    bytes += line.size();
  }
  FuzzCheck(bytes <= maxBytes, "no more text than was read");
}

}  // namespace

void FuzzArchiveDescription(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckLines(CleanDescription(bytes), size);
  const ArchiveDescription found = ReadDescriptionFromMemory(bytes);
  CheckLines(found.lines, kDizMaxBytes);
  FuzzCheck(found.lines.empty() || found.problem.empty(), "lines or a problem, not both");
}
