#include "common/line_reader.h"

#include "common/log.h"

namespace {

// Bytes a line may hold before its line end.
constexpr std::size_t kMaxLineContent = kMaxLineLength - 1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

LineStatus ReadLine(std::FILE* file, LineBuffer& buffer, std::string_view& line, LineEnds ends) {
  line = {};
  if (file == nullptr) return LineStatus::kEnd;
  std::size_t length = 0;  // bytes of the line before a NUL in it
  bool sawNul = false;
  bool any = false;  // a byte was read for this line
  std::size_t read = 0;
  for (;;) {
    const int c = getc_unlocked(file);
    if (c == EOF) {
      if (!any) return LineStatus::kEnd;
      break;
    }
    if (!any && c == '\0') return LineStatus::kEnd;
    any = true;
    if (c == '\n') break;
    if (c == '\r' && ends != LineEnds::kLineFeed) {
      const int next = getc_unlocked(file);
      if (next == '\n' || next == EOF) break;
      ungetc(next, file);
      if (ends == LineEnds::kAny) break;  // a CR alone ends the line too
    }
    if (read == kMaxLineContent) return LineStatus::kOverflow;
    ++read;
    if (c == '\0') sawNul = true;
    if (!sawNul) buffer[length++] = static_cast<char>(c);
  }
  line = std::string_view(buffer.data(), length);
  return LineStatus::kLine;
}

std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

LinesEnd ReadLines(std::FILE* file, const LineFormat& format,
                   const std::function<bool(const TextLine&)>& handle) {
  LineBuffer buffer;
  TextLine line;
  for (;;) {
    const LineStatus status = ReadLine(file, buffer, line.text, format.ends);
    if (status == LineStatus::kEnd) return LinesEnd::kEnd;
    if (status == LineStatus::kOverflow) {
      LogMessage(format.overflowLevel, "Input overflow for %s!", format.kind);
      return LinesEnd::kOverflow;
    }
    ++line.number;
    if (line.text.empty()) continue;
    if (format.words == LineWords::kBlanks) {
      line.words = SplitBlanks(line.text);
      if (line.words.empty()) continue;
    }
    if (!handle(line)) return LinesEnd::kStopped;
  }
}
