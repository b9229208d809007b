#include "common/config.h"

#include "common/file.h"
#include "common/frame.h"
#include "common/line_reader.h"
#include "common/log.h"

bool ReadConfig(const SettingHandler& handleSetting) {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  File file(std::fopen(run->configPath.c_str(), "r"));
  if (!file) {
    LogMessage(kLogError, "Couldn't open configuration file (%s)!", run->configPath.c_str());
    return false;
  }

  bool result = false;
  int lineNumber = 0;
  LineBuffer buffer;
  std::string_view line;
  for (;;) {
    const LineStatus status = ReadLine(file.get(), buffer, line);
    if (status == LineStatus::kEnd) break;
    if (status == LineStatus::kOverflow) {
      LogMessage(kLogError, "Input overflow for cfg file!");
      break;
    }
    ++lineNumber;
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    TokenList tokens = SplitTokens(line.substr(first));
    if (tokens.empty()) continue;  // a quoting error, logged already
    result = handleSetting(tokens, lineNumber);
    if (!result) break;
  }
  return result;
}

bool SyntaxError(int lineNumber) {
  LogMessage(kLogError, "Syntax error in cfg file, line %d!", lineNumber);
  return false;
}

std::optional<std::string> TakeOneValue(TokenList& tokens, int lineNumber) {
  if (tokens.size() < 2 || tokens.size() % 2 != 0) {
    SyntaxError(lineNumber);
    return std::nullopt;
  }
  const std::string& keyword = tokens.front().text;
  for (std::size_t i = 0; i < tokens.size(); i += 2) {
    const char* const table[] = {keyword.c_str()};
    if (FindKeyword(table, tokens[i].text) == 0) {
      SyntaxError(lineNumber);
      return std::nullopt;
    }
  }
  return TakeText(tokens.back());
}

bool HandleLogFile(TokenList& tokens, int lineNumber) {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  if (!run->logPath.empty()) {
    LogMessage(kLogError, "Logfile already set!");
    return false;
  }
  std::optional<std::string> path = TakeOneValue(tokens, lineNumber);
  if (!path) return false;
  run->logPath = std::move(*path);
  return OpenRunLog();
}

bool UnknownKeyword(int lineNumber, const std::string& word) {
  const ProgramInfo* program = CurrentProgram();
  if (program != nullptr && program->unknownWord == UnknownWord::kCommand) {
    LogMessage(kLogError, "Unknown command in cfg file line %d (%s)!", lineNumber, word.c_str());
  } else {
    LogMessage(kLogError, "Unknown setting in cfg file line %d (%s)!", lineNumber, word.c_str());
  }
  return false;
}
