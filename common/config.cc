// SPDX-License-Identifier: MIT
#include "common/config.h"

#include <pwd.h>
#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/file.h"
#include "common/frame.h"
#include "common/line_reader.h"
#include "common/log.h"

namespace {

// Configuration lines: the words are split by the tokenizer, not at blanks.
constexpr LineFormat kConfigLines = {"cfg file", LineEnds::kLineFeedOrCrLf, LineWords::kWhole,
                                     kLogError};

// The keyword and number of the line being handled, for the messages of its faults.
std::string currentKeyword;
int currentLine = 0;

// The configuration file as the messages name it.
const char* ConfigName() {
  const RunHead* run = CurrentRun();
  return run != nullptr ? run->configPath.c_str() : "";
}

// Outside a run of a program (a handler called on its own) there is no file
// to name, and the message is the bare one.
bool FileKnown() { return *ConfigName() != '\0'; }

void LogSyntaxError(int lineNumber, const std::string& detail) {
  if (!FileKnown()) {
    LogMessage(kLogError, "Syntax error in cfg file, line %d!", lineNumber);
    return;
  }
  LogMessage(kLogError, "Syntax error in cfg file, line %d! (%s: %s)", lineNumber, ConfigName(),
             detail.c_str());
}

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

}  // namespace

namespace {

constexpr const char* kRunAsKeyword[] = {"RunAs"};

bool IsRunAsLine(const TokenList& tokens) {
  return !tokens.empty() && FindKeyword(kRunAsKeyword, tokens.front().text) != 0;
}

// RunAs USER: the user must exist; the line that the look-ahead took (the
// same line read again) is passed over, a second one is refused.
bool HandleRunAs(TokenList& tokens, int lineNumber) {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  if (run->runAsLine == lineNumber) return true;
  if (run->runAsLine != 0) return AlreadySet(lineNumber, "RunAs", run->runAsLine);
  std::optional<std::string> user = TakeOneValue(tokens, lineNumber);
  if (!user) return false;
  errno = 0;
  if (getpwnam(user->c_str()) == nullptr) {
    const int error = errno;
    if (error != 0) {
      return SyntaxError(lineNumber, "user \"%s\" can't be looked up: %s", user->c_str(),
                         std::strerror(error));
    }
    return SyntaxError(lineNumber, "no user \"%s\" on this system", user->c_str());
  }
  run->runAs = std::move(*user);
  run->runAsLine = lineNumber;
  return true;
}

bool MentionsRunAs(std::string_view line) {
  constexpr std::string_view kWord = "runas";
  for (std::size_t at = 0; at + kWord.size() <= line.size(); ++at) {
    if (strncasecmp(line.data() + at, kWord.data(), kWord.size()) == 0) return true;
  }
  return false;
}

}  // namespace

bool FindRunAs() {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  File file(std::fopen(run->configPath.c_str(), "r"));
  if (!file) return true;  // the reading proper says why
  // Only lines that may be RunAs lines (a quoted keyword included) are split
  // into words here, so that every other line's faults are reported once,
  // by the reading proper.
  LineReader lines(file.get(), {.ends = LineEnds::kLineFeedOrCrLf});
  std::string_view line;
  bool result = true;
  for (int number = 1; result; ++number) {
    if (lines.Next(line) != LineStatus::kLine) break;
    if (!MentionsRunAs(line)) continue;
    TokenList tokens = SplitTokens(line);
    if (!IsRunAsLine(tokens)) continue;
    currentKeyword = tokens.front().text;
    result = HandleRunAs(tokens, number);
    currentKeyword.clear();
  }
  return result;
}

bool ReadConfig(const SettingHandler& handleSetting) {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  File file(std::fopen(run->configPath.c_str(), "r"));
  if (!file) {
    const int error = errno;
    LogMessage(kLogError, "Couldn't open configuration file (%s)! (%s)", run->configPath.c_str(),
               std::strerror(error));
    return false;
  }

  bool result = false;
  bool anyLine = false;  // a line that is neither blank nor a comment
  const LinesEnd end = ReadLines(file.get(), kConfigLines, [&](const TextLine& line) {
    const std::size_t first = line.text.find_first_not_of(" \t");
    if (first == std::string_view::npos || line.text[first] == '#') return true;
    anyLine = true;
    TokenList tokens = SplitTokens(line.text.substr(first));
    if (tokens.empty()) return true;  // a quoting error, logged already
    currentKeyword = tokens.front().text;
    currentLine = line.number;
    result =
        IsRunAsLine(tokens) ? HandleRunAs(tokens, line.number) : handleSetting(tokens, line.number);
    currentKeyword.clear();
    currentLine = 0;
    return result;
  });
  if (end == LinesEnd::kOverflow) anyLine = true;
  if (!anyLine) LogMessage(kLogError, "Empty configuration file (%s)!", run->configPath.c_str());
  return result;
}

std::string CurrentConfigPlace() {
  if (currentLine == 0) return {};
  std::string place = "cfg file ";
  if (FileKnown()) place += std::string(ConfigName()) + " ";
  place += "line " + std::to_string(currentLine);
  if (!currentKeyword.empty()) place += ", " + currentKeyword;
  return place;
}

bool SyntaxError(int lineNumber) {
  if (!FileKnown()) {
    LogMessage(kLogError, "Syntax error in cfg file, line %d!", lineNumber);
  } else if (currentKeyword.empty()) {
    LogMessage(kLogError, "Syntax error in cfg file, line %d! (%s)", lineNumber, ConfigName());
  } else {
    LogSyntaxError(lineNumber, "bad " + Quoted(currentKeyword) + " line");
  }
  return false;
}

bool SyntaxError(int lineNumber, const char* format, ...) {
  char detail[kLogLineSize];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(detail, sizeof detail, format, arguments);
  va_end(arguments);
  LogSyntaxError(lineNumber, detail);
  return false;
}

bool UnknownWordError(int lineNumber, std::string_view word, std::span<const char* const> table) {
  std::string detail = "unknown word " + Quoted(word);
  if (const char* near = NearKeyword(table, word)) detail += "; did you mean " + Quoted(near) + "?";
  LogSyntaxError(lineNumber, detail);
  return false;
}

void MissingSettings(const std::string& names) {
  if (!FileKnown()) {
    LogMessage(kLogError, "Required settings are missing in cfg file!");
    return;
  }
  LogMessage(kLogError, "Required settings are missing in cfg file! (%s: %s)", ConfigName(),
             names.c_str());
}

std::optional<std::string> TakeOneValue(TokenList& tokens, int lineNumber) {
  const std::string& keyword = tokens.front().text;
  if (tokens.size() < 2) {
    SyntaxError(lineNumber, "%s needs a value", Quoted(keyword).c_str());
    return std::nullopt;
  }
  for (std::size_t i = 0; i < tokens.size(); i += 2) {
    const char* const table[] = {keyword.c_str()};
    if (FindKeyword(table, tokens[i].text) == 0 || i + 1 == tokens.size()) {
      SyntaxError(lineNumber, "%s takes one value; unexpected word %s", Quoted(keyword).c_str(),
                  Quoted(tokens[i].text).c_str());
      return std::nullopt;
    }
  }
  return TakeText(tokens.back());
}

bool AlreadySet(int lineNumber, const char* keyword, int firstLine) {
  if (!FileKnown()) {
    LogMessage(kLogError, "%s already set in cfg file, line %d!", keyword, lineNumber);
  } else if (firstLine > 0) {
    LogMessage(kLogError, "%s already set in cfg file, line %d! (%s: first set on line %d)",
               keyword, lineNumber, ConfigName(), firstLine);
  } else {
    LogMessage(kLogError, "%s already set in cfg file, line %d! (%s)", keyword, lineNumber,
               ConfigName());
  }
  return false;
}

bool HandleLogFile(TokenList& tokens, int lineNumber) {
  RunHead* run = CurrentRun();
  if (run == nullptr) return false;
  std::optional<std::string> path = TakeOneValue(tokens, lineNumber);
  if (!path) return false;
  if (run->logFromOption) return true;  // -l wins over the setting
  if (run->logLine != 0) return AlreadySet(lineNumber, "LogFile", run->logLine);
  run->logPath = std::move(*path);
  run->logLine = lineNumber;
  return OpenRunLog();
}

bool UnknownKeyword(int lineNumber, const std::string& word, std::span<const char* const> table) {
  const ProgramInfo* program = CurrentProgram();
  const char* kind =
      program != nullptr && program->unknownWord == UnknownWord::kCommand ? "command" : "setting";
  const char* near = NearKeyword(table, word);
  if (!FileKnown()) {
    LogMessage(kLogError, "Unknown %s in cfg file line %d (%s)!", kind, lineNumber, word.c_str());
  } else if (near != nullptr) {
    LogMessage(kLogError, "Unknown %s in cfg file line %d (%s)! (%s: did you mean \"%s\"?)", kind,
               lineNumber, word.c_str(), ConfigName(), near);
  } else {
    LogMessage(kLogError, "Unknown %s in cfg file line %d (%s)! (%s)", kind, lineNumber,
               word.c_str(), ConfigName());
  }
  return false;
}
