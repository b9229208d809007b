// SPDX-License-Identifier: MIT
#include "common/config.h"

#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"

namespace {

// Configuration lines: the words are split by the tokenizer, not at blanks.
constexpr LineFormat kConfigLines = {"cfg file", LineEnds::kLineFeedOrCrLf, LineWords::kWhole,
                                     kLogError};

// Hands one line to `handle`, with its keyword and number as the place of
// the messages of its faults.
bool HandleLine(const ConfigContext& context, const SettingHandler& handle, TokenList& tokens,
                int lineNumber) {
  // `at` holds its own copy of the keyword, so a handler may move texts out of `tokens` and still
  // name the keyword in a message. It lives for this call only, and `tokens` must not be empty.
  const ConfigLine at{&context, tokens.front().text, lineNumber};
  return handle(tokens, at);
}

// The configuration file as the messages name it.
const char* ConfigName(const ConfigLine& at) {
  return at.context != nullptr ? at.context->path.c_str() : "";
}

// Outside a run of a program (a handler called on its own) there is no file
// to name, and the message is the bare one.
bool FileKnown(const ConfigLine& at) { return *ConfigName(at) != '\0'; }

// Without a known file the detail is dropped along with the name. Passed as an argument to %s, the
// detail may hold percent signs.
void LogSyntaxError(const ConfigLine& at, const std::string& detail) {
  if (!FileKnown(at)) {
    LogMessage(kLogError, "Syntax error in cfg file, line %d!", at.number);
    return;
  }
  LogMessage(kLogError, "Syntax error in cfg file, line %d! (%s: %s)", at.number, ConfigName(at),
             detail.c_str());
}

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

}  // namespace

namespace {

// Whether `line` holds `word` anywhere, ignoring case.
bool Mentions(std::string_view line, std::string_view word) {
  // Adding to `at` rather than subtracting sizes keeps a word longer than the line from wrapping
  // the unsigned bound; the loop then doesn't run.
  for (std::size_t at = 0; at + word.size() <= line.size(); ++at) {
    if (strncasecmp(line.data() + at, word.data(), word.size()) == 0) return true;
  }
  return false;
}

}  // namespace

bool LookAheadConfig(const ConfigContext& context, const char* keyword,
                     const SettingHandler& handle) {
  File file(std::fopen(context.path.c_str(), "r"));
  if (!file) return true;  // the reading proper says why
  // Only lines that may hold the keyword (a quoted one included) are split
  // into words here, so that every other line's faults are reported once,
  // by the reading proper.
  const char* const table[] = {keyword};
  LineReader lines(file.get(), {.ends = LineEnds::kLineFeedOrCrLf});
  std::string_view line;
  bool result = true;
  // Skipped lines raise the number too, so the messages give the physical line, as they do in
  // ReadConfig.
  for (int number = 1; result; ++number) {
    if (lines.Next(line) != LineStatus::kLine) break;
    if (!Mentions(line, keyword)) continue;
    TokenList tokens = SplitTokens(line);
    // The keyword may have turned up in a value, as in "Index LogFile" when looking for LogFile,
    // so the first word decides. FindKeyword gives 0 for no match, and the list is empty after a
    // quoting error.
    if (tokens.empty() || FindKeyword(table, tokens.front().text) == 0) continue;
    result = HandleLine(context, handle, tokens, number);
  }
  return result;
}

bool ReadConfig(const ConfigContext& context, const SettingHandler& handleSetting) {
  File file(std::fopen(context.path.c_str(), "r"));
  if (!file) {
    const int error = errno;
    LogMessage(kLogError, "Couldn't open configuration file (%s)! (%s)", context.path.c_str(),
               std::strerror(error));
    return false;
  }

  // Stays false if no line reaches the handler, so a file of comments, or of quoting errors alone,
  // fails.
  bool result = false;
  bool anyLine = false;  // a line that is neither blank nor a comment
  const LinesEnd end = ReadLines(file.get(), kConfigLines, [&](const TextLine& line) {
    const std::size_t first = line.text.find_first_not_of(" \t");
    if (first == std::string_view::npos || line.text[first] == '#') return true;
    // Set before splitting, so a line with a quoting error counts as content and the file isn't
    // called empty as well.
    anyLine = true;
    TokenList tokens = SplitTokens(line.text.substr(first));
    if (tokens.empty()) return true;  // a quoting error, logged already
    result = HandleLine(context, handleSetting, tokens, line.number);
    // False stops ReadLines, so at the end `result` is false only if the last handled line failed
    // or none was handled.
    return result;
  });
  // An over-long first line ends the reading before the callback sees it; without this the log
  // would call the file empty too.
  if (end == LinesEnd::kOverflow) anyLine = true;
  if (!anyLine) LogMessage(kLogError, "Empty configuration file (%s)!", context.path.c_str());
  return result;
}

std::string ConfigPlace(const ConfigLine& at) {
  if (at.context == nullptr) return {};
  std::string place = "cfg file ";
  if (FileKnown(at)) place += std::string(ConfigName(at)) + " ";
  place += "line " + std::to_string(at.number);
  if (!at.keyword.empty()) place += ", " + at.keyword;
  return place;
}

// No known file gives the bare message, a file without a keyword adds its name, and with both the
// quoted keyword is added as well.
bool SyntaxError(const ConfigLine& at) {
  if (!FileKnown(at)) {
    LogMessage(kLogError, "Syntax error in cfg file, line %d!", at.number);
  } else if (at.keyword.empty()) {
    LogMessage(kLogError, "Syntax error in cfg file, line %d! (%s)", at.number, ConfigName(at));
  } else {
    LogSyntaxError(at, "bad " + Quoted(at.keyword) + " line");
  }
  return false;
}

// The detail is cut at kLogLineSize - 1 characters. Words from the file belong in the arguments,
// not in `format`, where a percent sign would be read as a conversion.
bool SyntaxError(const ConfigLine& at, const char* format, ...) {
  char detail[kLogLineSize];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(detail, sizeof detail, format, arguments);
  va_end(arguments);
  LogSyntaxError(at, detail);
  return false;
}

bool UnknownWordError(const ConfigLine& at, std::string_view word,
                      std::span<const char* const> table) {
  std::string detail = "unknown word " + Quoted(word);
  if (const char* near = NearKeyword(table, word)) detail += "; did you mean " + Quoted(near) + "?";
  LogSyntaxError(at, detail);
  return false;
}

void MissingSettings(const std::string& configPath, const std::string& names) {
  if (configPath.empty()) {
    LogMessage(kLogError, "Required settings are missing in cfg file!");
    return;
  }
  LogMessage(kLogError, "Required settings are missing in cfg file! (%s: %s)", configPath.c_str(),
             names.c_str());
}

std::optional<std::string> TakeOneValue(TokenList& tokens, const ConfigLine& at) {
  const std::string& keyword = tokens.front().text;
  if (tokens.size() < 2) {
    SyntaxError(at, "%s needs a value", Quoted(keyword).c_str());
    return std::nullopt;
  }
  // Visits the keyword positions 0, 2, 4 and so on. In "LogFile a b" the word at 2 isn't the
  // keyword; in "LogFile a LogFile" it is, but no value follows. Both report the word at 2 as
  // unexpected.
  for (std::size_t i = 0; i < tokens.size(); i += 2) {
    const char* const table[] = {keyword.c_str()};
    if (FindKeyword(table, tokens[i].text) == 0 || i + 1 == tokens.size()) {
      SyntaxError(at, "%s takes one value; unexpected word %s", Quoted(keyword).c_str(),
                  Quoted(tokens[i].text).c_str());
      return std::nullopt;
    }
  }
  // The loop has shown that the count is even, so the last token is the value of the last pair.
  return TakeText(tokens.back());
}

bool AlreadySet(const ConfigLine& at, const char* keyword, int firstLine) {
  if (!FileKnown(at)) {
    LogMessage(kLogError, "%s already set in cfg file, line %d!", keyword, at.number);
  } else if (firstLine > 0) {
    LogMessage(kLogError, "%s already set in cfg file, line %d! (%s: first set on line %d)",
               keyword, at.number, ConfigName(at), firstLine);
  } else {
    LogMessage(kLogError, "%s already set in cfg file, line %d! (%s)", keyword, at.number,
               ConfigName(at));
  }
  return false;
}

bool UnknownKeyword(const ConfigLine& at, const std::string& word,
                    std::span<const char* const> table) {
  // Without a context the word is called a setting, which is also the default in ConfigContext.
  const char* kind = at.context != nullptr && at.context->unknownWord == UnknownWord::kCommand
                         ? "command"
                         : "setting";
  const char* near = NearKeyword(table, word);
  if (!FileKnown(at)) {
    LogMessage(kLogError, "Unknown %s in cfg file line %d (%s)!", kind, at.number, word.c_str());
  } else if (near != nullptr) {
    LogMessage(kLogError, "Unknown %s in cfg file line %d (%s)! (%s: did you mean \"%s\"?)", kind,
               at.number, word.c_str(), ConfigName(at), near);
  } else {
    LogMessage(kLogError, "Unknown %s in cfg file line %d (%s)! (%s)", kind, at.number,
               word.c_str(), ConfigName(at));
  }
  return false;
}
