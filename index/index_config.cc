// SPDX-License-Identifier: MIT
#include "index/index_config.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/file.h"
#include "common/keyword_table.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/values.h"
#include "index/index_check.h"
#include "index/index_writer.h"
#include "index/scan.h"

namespace {

// One word of a keyword command's table.
struct Keyword {
  const char* word;
  bool takesValue;  // false: a flag such as AutoMagic
};

// What a keyword line gave: per table position the last value, "" for a flag
// that was present, none for a keyword that did not occur.
using KeywordValues = std::vector<std::optional<std::string>>;

// Keywords in any order, repeated at will, the last value counting; a value
// is the next token, whatever it reads. None on a syntax error (logged).
std::optional<KeywordValues> ParseKeywordValues(TokenList& tokens, std::span<const Keyword> table,
                                                const ConfigLine& at) {
  std::vector<const char*> words;
  for (const Keyword& keyword : table) words.push_back(keyword.word);
  KeywordValues values(table.size());
  std::size_t pending = 0;  // 1-based position of the keyword awaiting its value
  for (Token& token : tokens) {
    if (pending != 0) {
      values[pending - 1] = TakeText(token);
      pending = 0;
      continue;
    }
    const std::size_t position = FindKeyword(words, token.text);
    if (position == 0) {
      UnknownWordError(at, token.text, words);
      return std::nullopt;
    }
    if (table[position - 1].takesValue) {
      pending = position;
    } else {
      values[position - 1] = std::string();
    }
  }
  if (pending != 0) {
    SyntaxError(at);
    return std::nullopt;
  }
  return values;
}

constexpr FlagWord kModeWords[] = {
    {"SetMode", 0}, {"PathAliases", kModePathAliases}, {"BinarySearch", kModeBinarySearch}};

// One word of Reset and what it clears; Reset itself clears nothing.
struct ResetWord {
  const char* keyword;
  void (*reset)(IndexerState& state);
};

constexpr ResetWord kResetWords[] = {
    {"Reset", nullptr},
    {"SetMode", [](IndexerState& state) { state.modeFlags = 0; }},
    {"Excludes", [](IndexerState& state) { ClearExcludes(state.excludes); }}};

// The ZIP that a Zip line of list.cfg writes of the list at `listPath`:
// `name` when it holds a '/', else beside the list, named `name` or the
// list's base name with ".zip" for its extension (as tulix-list names it).
std::string ZipOfList(const std::string& listPath, const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::size_t slash = listPath.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : listPath.substr(0, slash + 1);
  if (!name.empty()) return directory + name;
  std::string base = slash == std::string::npos ? listPath : listPath.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return directory + base + ".zip";
}

// The line of the list.cfg beside the running configuration that writes
// `file` (a FileList, its Zip or its HtmlList), as "list.cfg line n, Zip";
// empty when none does. A fresh install has the lists of the sample
// list.cfg only once tulix-list has run.
std::string ListWriting(const std::string& configPath, const std::string& file) {
  const std::size_t slash = configPath.find_last_of('/');
  const std::string listConfig =
      (slash == std::string::npos ? std::string() : configPath.substr(0, slash + 1)) + "list.cfg";
  File config(std::fopen(listConfig.c_str(), "r"));
  if (!config) return {};
  LineReader lines(config.get(), {.ends = LineEnds::kLineFeedOrCrLf});
  std::string_view line;
  std::string listPath;
  int number = 0;
  while (lines.Next(line) == LineStatus::kLine) {
    ++number;
    const TokenList tokens = SplitTokens(line);
    if (tokens.empty()) continue;
    const std::string& keyword = tokens[0].text;
    const char* writer = nullptr;  // the keyword as the message names it
    std::string written;
    if (IsKeyword("FileList", keyword) && tokens.size() >= 2) {
      writer = "FileList";
      listPath = tokens[1].text;
      written = listPath;
    } else if (IsKeyword("Zip", keyword) && !listPath.empty() && tokens.size() <= 2) {
      writer = "Zip";
      written = ZipOfList(listPath, tokens.size() == 2 ? tokens[1].text : "");
    } else if (IsKeyword("HtmlList", keyword) && tokens.size() == 2) {
      writer = "HtmlList";
      written = tokens[1].text;
    }
    if (!written.empty() && written == file) {
      return listConfig + " line " + std::to_string(number) + ", " + writer;
    }
  }
  return {};
}

// A Magic line whose file is not there (FindMagicFile said why): the name is
// left out with a warning naming the line, and the run ends with error.
void LeaveOutMagic(IndexerState& state, const std::string& name, const std::string& file,
                   const ConfigLine& at) {
  state.magicLeftOut = true;
  const std::string place = EscapeControls(ConfigPlace(at));
  const std::string where = place.empty() ? "" : " (" + place + ")";
  const std::string list = ListWriting(state.configPath, file);
  const std::string why = list.empty() ? ""
                                       : "; tulix-list writes it (" + EscapeControls(list) +
                                             "): run tulix-list before tulix-index";
  LogMessage(kLogNote, "Magic name %s left out: its file is not there%s%s.",
             EscapeControls(name).c_str(), where.c_str(), why.c_str());
}

}  // namespace

bool HandleSetMode(IndexerState& state, TokenList& tokens, const ConfigLine& at) {
  return SetFlagWords(state.modeFlags, tokens, kModeWords, at);
}

bool HandleReset(IndexerState& state, TokenList& tokens, const ConfigLine& at) {
  for (const Token& token : tokens) {
    const ResetWord* word = FindRow<ResetWord>(kResetWords, token.text);
    if (word == nullptr) {
      return UnknownWordError(at, token.text, KeywordsOf<ResetWord>(kResetWords));
    }
    if (word->reset != nullptr) word->reset(state);
  }
  return true;
}

bool HandleMagic(IndexerState& state, TokenList& tokens, const ConfigLine& at) {
  enum { kName, kFile, kPassword };
  constexpr Keyword kTable[] = {{"Magic", true}, {"File", true}, {"PW", true}};
  std::optional<KeywordValues> values = ParseKeywordValues(tokens, kTable, at);
  if (!values) return false;
  const std::optional<std::string>& name = (*values)[kName];
  const std::optional<std::string>& file = (*values)[kFile];
  if (!name || !file) return SyntaxError(at);
  if (state.checkOnly) {
    CheckMagic(state, *name, *file);
    return true;
  }
  const std::optional<std::string> path = FindMagicFile(*file);
  if (!path) {
    // A missing file costs only its magic name; the run still fails.
    LeaveOutMagic(state, *name, *file, at);
    return true;
  }
  if (!AddEntry(state, *name, *path, {}, (*values)[kPassword])) return false;
  ++state.fileCount;
  if (*path != *file) {
    LogMessage(kLogNote, "Magic name %s serves %s.", EscapeControls(*name).c_str(),
               EscapeControls(*path).c_str());
  }
  return true;
}

bool HandleMagicPath(IndexerState& state, TokenList& tokens, const ConfigLine& at) {
  const std::optional<std::string> directory = TakeOneValue(tokens, at);
  if (directory && state.checkOnly) {
    CheckMagicPath(state, *directory);
    return true;
  }
  return directory && ScanMagicPath(state, *directory, at);
}

bool HandleExclude(IndexerState& state, TokenList& tokens, const ConfigLine& at) {
  const std::optional<std::string> pattern = TakeOneValue(tokens, at);
  if (!pattern) return false;
  return AddExclude(state.excludes, pattern->c_str());
}

bool HandleFileArea(IndexerState& state, TokenList& tokens, const ConfigLine& at) {
  enum { kDirectory, kAutoMagic, kDepth, kPassword };
  constexpr Keyword kTable[] = {
      {"FileArea", true}, {"AutoMagic", false}, {"Depth", true}, {"PW", true}};
  std::optional<KeywordValues> values = ParseKeywordValues(tokens, kTable, at);
  if (!values) return false;
  const std::optional<std::string>& directory = (*values)[kDirectory];
  if (!directory) return SyntaxError(at);
  const std::optional<std::string>& depthText = (*values)[kDepth];
  const int depth = depthText ? ParseAreaDepth(*depthText, at.number) : 0;
  if (state.checkOnly) {
    CheckFileArea(state, *directory, depth);
    return true;
  }
  const AutoMagic autoMagic = (*values)[kAutoMagic] ? AutoMagic::kOn : AutoMagic::kOff;
  // The generation file holds one line per area, so a path with a line feed
  // is left out; no entry can hold it either.
  const std::string path = PathFromWorkDir(state.workDir, *directory);
  if (path.find('\n') == std::string::npos &&
      std::find(state.areaDirectories.begin(), state.areaDirectories.end(), path) ==
          state.areaDirectories.end()) {
    state.areaDirectories.push_back(path);
  }
  return ScanArea(state, *directory, (*values)[kPassword], depth, autoMagic, at);
}

bool HandleIndex(IndexerState& state, TokenList& tokens, const ConfigLine& at) {
  if (state.checkOnly) {
    const std::optional<std::string> base = TakeOneValue(tokens, at);
    if (!base) return false;
    CheckIndex(state, *base);
    return true;
  }
  return WriteIndex(state, tokens, at);
}
