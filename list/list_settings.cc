// SPDX-License-Identifier: MIT
#include "list/list_settings.h"

#include <optional>
#include <string>

#include "common/check.h"
#include "common/config.h"
#include "common/keyword_table.h"
#include "common/log.h"
#include "common/values.h"
#include "list/file_list.h"
#include "list/layout.h"
#include "list/list_check.h"
#include "list/list_outputs.h"

namespace {

// Carries out the script lines that set up, open and fill a file list, each acting at once on the
// shared ListerState. Layouts come first: InfoMode files.bbs needs a Define files.bbs before it,
// and FileList needs a Define Filelist. FileList opens the list that AddText and FileArea then
// write to, and the next FileList or FinishFileList closes it. In check mode `listChecked` takes
// the place of the open file, and FileList and FileArea check what they name.
constexpr FlagWord kInfoModeWords[] = {
    {"InfoMode", 0},         {"dir.bbs", kModeDirBbs}, {"files.bbs", kModeFilesBbs},
    {"Update", kModeUpdate}, {"Strict", kModeStrict},  {"Skips", kModeSkips},
    {"Diz", kModeDiz}};

// One word of Reset and what it clears; Reset itself clears nothing.
struct ResetWord {
  const char* keyword;
  // Null for a word that clears nothing; HandleReset tests for that before the call.
  void (*reset)(ListerState& state);
};

constexpr ResetWord kResetWords[] = {
    {"Reset", nullptr},
    {"InfoMode", [](ListerState& state) { state.infoModes = 0; }},
    {"Excludes", [](ListerState& state) { ClearExcludes(state.excludes); }}};

// The values of a FileArea line, none for a word left out.
struct AreaValues {
  std::optional<std::string> title, path, info, depth;
};

// A word of a FileArea line and the value it takes.
struct AreaWord {
  const char* keyword;
  // The member of AreaValues that the word fills, so that one loop serves all four words.
  std::optional<std::string> AreaValues::*value;
};

constexpr AreaWord kFileAreaWords[] = {{"FileArea", &AreaValues::title},
                                       {"Path", &AreaValues::path},
                                       {"Info", &AreaValues::info},
                                       {"Depth", &AreaValues::depth}};

}  // namespace

bool HandleExclude(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  const std::optional<std::string> pattern = TakeOneValue(tokens, at);
  return pattern && AddExclude(state.excludes, pattern->c_str());
}

// The flags gather in a local and replace the old modes only once every word is accepted, so a
// failing line leaves the modes as they were. "InfoMode dir.bbs Diz" gives 0x20 | 0x08 = 0x28, and
// InfoMode alone gives 0.
bool HandleInfoMode(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  std::uint16_t modes = 0;
  for (const Token& token : tokens) {
    const FlagWord* mode = FindRow<FlagWord>(kInfoModeWords, token.text);
    if (mode == nullptr) {
      return UnknownWordError(at, token.text, KeywordsOf<FlagWord>(kInfoModeWords));
    }
    if (mode->flag == kModeFilesBbs && state.bbsLayout.empty()) {
      LogMessage(kLogError, "Format of files.bbs not defined!");
      return SyntaxError(at);
    }
    modes |= mode->flag;
  }
  state.infoModes = modes;
  return true;
}

bool HandleFileList(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  std::optional<std::string> path;
  std::optional<int> newerDays;
  if (!ParseFileListLine(tokens, at, path, newerDays)) return false;
  if (state.listLayout.empty()) {
    LogMessage(kLogError, "No format for filelist specified (line %d)!", at.number);
    return false;
  }
  if (state.checkOnly) {
    CheckFileList(state, std::move(*path));
    return true;
  }
  // The close still works with the old `listPath`, so it must come before the new path is stored.
  // When it fails, the script stops and the new list is not opened.
  if ((state.listFile || state.listLock) && !CloseListWithOutputs(state, ListEnd::kComplete)) {
    return false;
  }
  state.listPath = std::move(*path);
  state.newerDays = newerDays;
  state.fileCount = 0;
  state.byteCount = 0;
  return OpenFileList(state);
}

bool HandleAddText(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  const std::optional<std::string> text = TakeOneValue(tokens, at);
  if (!text) return false;
  if (state.checkOnly) return state.listChecked;
  return state.listFile && WriteListText(state, *text);
}

bool HandleFileArea(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  AreaValues values;
  // Words and values alternate, the setting's own name being the word for the title: "FileArea
  // Games Path /g Depth 2" fills title, path and depth at 0, 2 and 4.
  for (std::size_t i = 0; i < tokens.size(); i += 2) {
    const AreaWord* word = FindRow<AreaWord>(kFileAreaWords, tokens[i].text);
    if (word == nullptr) {
      return UnknownWordError(at, tokens[i].text, KeywordsOf<AreaWord>(kFileAreaWords));
    }
    if (i + 1 == tokens.size()) return SyntaxError(at);
    values.*word->value = TakeText(tokens[i + 1]);
  }
  const std::optional<std::string>& title = values.title;
  const std::optional<std::string>& path = values.path;
  const std::optional<std::string>& info = values.info;
  const std::optional<std::string>& depthText = values.depth;
  if (!title || !path) return SyntaxError(at);
  const int depth = depthText ? ParseAreaDepth(*depthText, at.number) : 0;
  if (state.checkOnly) {
    if (!state.listChecked) {
      CheckFinding(state, false, "FileArea in cfg line %d comes before any FileList!", at.number);
      return false;
    }
    CheckFileArea(state, *path, info, depth);
    return true;
  }
  // With no list open the block has nowhere to go; nothing of the area is read.
  if (!state.listFile) return false;
  return ProcessArea(state, *title, *path, info, depth, at);
}

bool HandleReset(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  // Each word acts as it is read, so the words before an unknown one have already taken effect,
  // unlike those of an InfoMode line.
  for (const Token& token : tokens) {
    const ResetWord* word = FindRow<ResetWord>(kResetWords, token.text);
    if (word == nullptr) {
      return UnknownWordError(at, token.text, KeywordsOf<ResetWord>(kResetWords));
    }
    if (word->reset != nullptr) word->reset(state);
  }
  return true;
}

bool FinishFileList(ListerState& state, ListEnd end) {
  // No open list counts as closed. The close comes before the look at `areaFaults`, so a fault in
  // an area does not keep the list from being closed.
  const bool closed = !(state.listFile || state.listLock) || CloseListWithOutputs(state, end);
  return closed && !state.areaFaults;
}

bool DefineLayout(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  // The layout functions get the line without the word Define: the kind, files.bbs or Filelist,
  // comes first in their span.
  const std::span<const Token> words(tokens);
  if (tokens.size() >= 2 && IsKeyword("files.bbs", tokens[1].text)) {
    return DefineBbsLayout(state.bbsLayout, words.subspan(1), at);
  }
  if (tokens.size() >= 2 && IsKeyword("Filelist", tokens[1].text)) {
    return DefineListLayout(state.listLayout, words.subspan(1), at);
  }
  return SyntaxError(at);
}
