// SPDX-License-Identifier: MIT
// What a file list brings beside it: its ZIP (Zip) and its web page
// (HtmlList), both written once the list is closed; the list of new files
// (FileList ... Newer); the charset of the page's descriptions (Charset).
#pragma once

#include <optional>
#include <string>

#include "common/config.h"
#include "common/tokens.h"
#include "list/file_list.h"
#include "list/lister_state.h"

// Longest Newer period, in days: a hundred years.
inline constexpr int kMaxNewerDays = 36500;
// The charset of descriptions on the web pages without a Charset line.
inline constexpr const char* kDefaultCharset = "CP437";

// FileList <path> [Newer <days>], in any order, as the one-value template
// takes its pairs. A syntax error (logged) gives false.
[[nodiscard]] bool ParseFileListLine(TokenList& tokens, const ConfigLine& at,
                                     std::optional<std::string>& path,
                                     std::optional<int>& newerDays);

// Zip [<name>] and HtmlList <path>: for the list that is open; false, with
// no message of its own, while none is open (as AddText). HtmlList must come
// before the list's first FileArea line, so that the page shows every area.
bool HandleZip(ListerState& state, TokenList& tokens, const ConfigLine& at);
bool HandleHtmlList(ListerState& state, TokenList& tokens, const ConfigLine& at);
// Charset <iconv name>: once per configuration; a name iconv does not know
// fails the line.
bool HandleCharset(ListerState& state, TokenList& tokens, const ConfigLine& at);

// Closes the open list (CloseFileList), then writes its ZIP and its page. A
// list that could not be written whole, or was cut short by a failing line
// (kCutShort), gets neither: the old ones stay. False when any of the three
// failed, and for a list cut short.
[[nodiscard]] bool CloseListWithOutputs(ListerState& state, ListEnd end);
