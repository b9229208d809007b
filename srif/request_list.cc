#include "srif/request_list.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/tokens.h"
#include "common/values.h"

namespace {

// FTS-0006: lines end at CR, LF or CR LF; words are separated by blanks.
constexpr LineFormat kRequestLines = {"request file", LineEnds::kAny, LineWords::kBlanks,
                                      kLogError};

// The t of an update word "+t" / "-t": a decimal Unix time, digits only.
std::optional<std::int64_t> UpdateTime(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxUpdateDigits) return std::nullopt;
  std::int64_t time = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    time = time * 10 + (c - '0');
  }
  return time;
}

}  // namespace

bool ReadRequestList(ResponderState& state) {
  const std::string path = state.requestListPath.value_or("");
  File file(std::fopen(path.c_str(), "r"));
  if (!file) {
    LogMessage(kLogError, "Couldn't open request file (%s)! (%s)", EscapeControls(path).c_str(),
               std::strerror(errno));
    LogMessage(kLogError, "Couldn't read request file!");
    return false;
  }
  ReadLines(file.get(), kRequestLines, [&state](const TextLine& line) {
    AddRequestLine(state, line);
    return true;
  });
  return true;
}

void AddRequestLine(ResponderState& state, const TextLine& line) {
  if (line.words.empty()) return;
  std::string name(line.words.front());
  if (state.modeFlags & kModeAnyCase) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::optional<std::string_view> password;
  char updateSign = 0;
  std::int64_t updateTime = 0;
  for (std::size_t i = 1; i < line.words.size(); ++i) {
    const std::string_view word = line.words[i];
    if (word.front() == '!') {
      if (!password) password = word.substr(1);
    } else if ((word.front() == '+' || word.front() == '-') && updateSign == 0) {
      // An update word that is no time leaves a plain request.
      if (const std::optional<std::int64_t> time = UpdateTime(word.substr(1))) {
        updateSign = word.front();
        updateTime = *time;
      }
    }
  }
  AddRequest(state, name, password);
  RequestEntry& entry = state.requests.back();
  entry.lineNumber = line.number;
  entry.updateSign = updateSign;
  entry.updateTime = updateTime;
}

void AddRequest(ResponderState& state, std::string_view name,
                std::optional<std::string_view> password) {
  RequestEntry entry;
  entry.name = name;
  if (password) entry.password = std::string(*password);
  state.requests.push_back(std::move(entry));
}
