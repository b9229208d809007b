#include "common/line_reader.h"

#include <cstring>

LineStatus ReadLine(std::FILE* file, LineBuffer& buffer, std::string_view& line) {
  line = {};
  if (file == nullptr ||
      std::fgets(buffer.data(), static_cast<int>(buffer.size()), file) == nullptr) {
    return LineStatus::kEnd;
  }
  std::size_t length = std::strlen(buffer.data());
  if (length == 0) return LineStatus::kEnd;
  if (length == kMaxLineLength && buffer[length - 1] != '\n') return LineStatus::kOverflow;
  if (buffer[length - 1] == '\n') --length;
  line = std::string_view(buffer.data(), length);
  return LineStatus::kLine;
}
