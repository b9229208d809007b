// SPDX-License-Identifier: MIT
#include "list/list_outputs.h"

#include <iconv.h>

#include "common/check.h"
#include "common/config.h"
#include "common/log.h"
#include "common/values.h"
#include "list/file_list.h"
#include "list/html_list.h"
#include "list/zip_list.h"

namespace {

// Parses the lines that name a list and what is made beside it, and writes those extras when the
// list closes. HandleZip and HandleHtmlList only note names in `state.outputs`, after comparing
// them with the open list's path. CloseListWithOutputs takes the notes out, closes the list, then
// makes the ZIP from the finished file and the page from the areas gathered in `pageAreas`. In
// check mode the two handlers check their target paths and note nothing.
constexpr const char* kFileListWords[] = {"FileList", "Newer"};
// Positions in kFileListWords counted from 1, because FindKeyword gives 0 for an unknown word;
// both must keep the same order.
enum FileListWord { kListPath = 1, kListNewer = 2 };

}  // namespace

bool ParseFileListLine(TokenList& tokens, const ConfigLine& at, std::optional<std::string>& path,
                       std::optional<int>& newerDays) {
  // "FileList new.txt Newer 30" is read as pairs at 0 and 2. An odd number of tokens leaves a word
  // without a value, and a repeated word keeps its last value.
  for (std::size_t i = 0; i < tokens.size(); i += 2) {
    const std::uint16_t word = FindKeyword(kFileListWords, tokens[i].text);
    if (word == 0) return UnknownWordError(at, tokens[i].text, kFileListWords);
    if (i + 1 == tokens.size()) return SyntaxError(at);
    std::string value = TakeText(tokens[i + 1]);
    if (word == kListPath) {
      path = std::move(value);
      continue;
    }
    const std::int32_t days = ParseNumber(value.c_str());
    if (days < 1 || days > kMaxNewerDays) {
      return SyntaxError(at, "Newer takes 1 to %d days, not \"%s\"", kMaxNewerDays,
                         EscapeControls(value).c_str());
    }
    newerDays = days;
  }
  if (!path) return SyntaxError(at);
  return true;
}

bool HandleZip(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  std::string name;
  if (tokens.size() > 1) {
    const std::optional<std::string> value = TakeOneValue(tokens, at);
    if (!value) return false;
    if (value->empty() || value->ends_with('/')) return SyntaxError(at);
    name = *value;
  }
  if (state.checkOnly) {
    if (!state.listChecked) return false;
    CheckWritablePath(state, ZipPathFor(state.listPath, name), "zipped list", WriteWay::kReplace);
    return true;
  }
  if (!state.listFile) return false;
  // A Zip line without a name for the list /a/files.zip derives /a/files.zip again and is refused
  // here.
  if (ZipPathFor(state.listPath, name) == state.listPath) {
    return SyntaxError(at, "the ZIP would replace its own list");
  }
  state.outputs.zipName = std::move(name);
  return true;
}

bool HandleHtmlList(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  std::optional<std::string> path = TakeOneValue(tokens, at);
  if (!path) return false;
  if (state.checkOnly) {
    if (!state.listChecked) return false;
    CheckWritablePath(state, *path, "web page", WriteWay::kReplace);
    return true;
  }
  if (!state.listFile) return false;
  if (*path == state.listPath) return SyntaxError(at, "the page would replace its own list");
  if (state.outputs.areaWritten) {
    LogMessage(kLogError, "HtmlList in cfg line %d comes after a FileArea of its list!", at.number);
    return false;
  }
  state.outputs.htmlPath = std::move(path);
  return true;
}

bool HandleCharset(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  std::optional<std::string> name = TakeOneValue(tokens, at);
  if (!name) return false;
  if (state.charset) {
    LogMessage(kLogError, "Charset already set!");
    return false;
  }
  // Opened only to learn whether iconv knows the name; failure is the value -1, not null.
  const iconv_t probe = iconv_open("UTF-8", name->c_str());
  if (probe == reinterpret_cast<iconv_t>(-1)) {
    return SyntaxError(at, "iconv knows no charset \"%s\"", EscapeControls(*name).c_str());
  }
  iconv_close(probe);
  state.charset = std::move(name);
  return true;
}

bool CloseListWithOutputs(ListerState& state, ListEnd end) {
  const std::string listPath = state.listPath;
  ListOutputs outputs = std::move(state.outputs);
  // A moved-from optional still counts as holding a value and `areaWritten` is merely copied, so
  // the next list needs a fresh record to start without them.
  state.outputs = ListOutputs{};
  // A list cut short replaces nothing, and nothing is made of it.
  if (!CloseFileList(state, end) || end != ListEnd::kComplete) return false;
  bool ok = true;
  if (outputs.zipName) ok = WriteListZip(listPath, ZipPathFor(listPath, *outputs.zipName)) && ok;
  if (outputs.htmlPath) {
    // The call stands before `&& ok`, so the page is written even when the ZIP failed, and the
    // result still tells of that failure.
    ok = WriteHtmlList(*outputs.htmlPath, LastPathPart(listPath), outputs.pageAreas,
                       state.charset.value_or(kDefaultCharset)) &&
         ok;
  }
  return ok;
}
