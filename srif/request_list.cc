#include "srif/request_list.h"

#include <cctype>
#include <utility>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/tokens.h"
#include "common/values.h"

bool ReadRequestList(ResponderState& state) {
  const std::string path = state.requestListPath.value_or("");
  File file(std::fopen(path.c_str(), "r"));
  if (!file) {
    LogMessage(kLogError, "Couldn't open request file (%s)!", path.c_str());
    LogMessage(kLogError, "Couldn't read request file!");
    return false;
  }
  LineBuffer buffer;
  std::string_view line;
  for (;;) {
    const LineStatus status = ReadLine(file.get(), buffer, line);
    if (status == LineStatus::kEnd) break;
    if (status == LineStatus::kOverflow) {
      LogMessage(kLogError, "Input overflow for request file!");
      break;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    TokenList tokens = SplitTokens(line);
    if (tokens.empty()) continue;
    std::string& name = tokens[0].text;
    if (state.modeFlags & kModeAnyCase) {
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::optional<std::string_view> password;
    if (tokens.size() > 1 && tokens[1].text.starts_with('!')) {
      password = std::string_view(tokens[1].text).substr(1);
    }
    AddRequest(state, name, password);
  }
  return true;
}

void AddRequest(ResponderState& state, std::string_view name,
                std::optional<std::string_view> password) {
  RequestEntry entry;
  entry.name = name;
  if (password) entry.password = std::string(*password);
  state.requests.push_back(std::move(entry));
}
