// SPDX-License-Identifier: MIT
// A program's keyword table: one row per setting of its configuration file,
// the keyword and its handler. A new setting is one row, its handler, its
// test and its man page entry.
#pragma once

#include <span>
#include <type_traits>
#include <vector>

#include "common/config.h"
#include "common/tokens.h"

template <typename State>
struct KeywordRow {
  const char* keyword;
  // The whole token list of the line (its first word is the keyword as
  // written) and the 1-based physical line; false stops the reading.
  bool (*handle)(State& state, TokenList& tokens, int lineNumber);
};

// Hands the line to the handler of the row whose keyword is its first word
// (ASCII letter case ignored). A word that is in no row is refused with
// UnknownKeyword's message, which names the nearest keyword of the table.
template <typename State>
bool DispatchKeyword(std::span<const KeywordRow<std::type_identity_t<State>>> table, State& state,
                     TokenList& tokens, int lineNumber) {
  const std::string& word = tokens.front().text;
  for (const KeywordRow<State>& row : table) {
    if (IsKeyword(row.keyword, word)) return row.handle(state, tokens, lineNumber);
  }
  std::vector<const char*> keywords;
  keywords.reserve(table.size());
  for (const KeywordRow<State>& row : table) keywords.push_back(row.keyword);
  return UnknownKeyword(lineNumber, word, keywords);
}
