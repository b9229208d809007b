// SPDX-License-Identifier: MIT
// A program's keyword table: one row per setting of its configuration file,
// the keyword and its handler. A new setting is one row, its handler, its
// test and its man page entry.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/config.h"
#include "common/tokens.h"

template <typename State>
struct KeywordRow {
  const char* keyword;
  // The whole token list of the line (its first word is the keyword as
  // written) and the line's place; false stops the reading.
  bool (*handle)(State& state, TokenList& tokens, const ConfigLine& at);
};

// The row of `table` whose keyword is `word` (ASCII letter case ignored), or
// nullptr. A row is a record with a `keyword`.
template <typename Row>
const Row* FindRow(std::span<const Row> table, std::string_view word) {
  for (const Row& row : table) {
    if (IsKeyword(row.keyword, word)) return &row;
  }
  return nullptr;
}

// The keywords of `table`, in order, for the messages that name the nearest.
template <typename Row>
std::vector<const char*> KeywordsOf(std::span<const Row> table) {
  std::vector<const char*> keywords;
  keywords.reserve(table.size());
  for (const Row& row : table) keywords.push_back(row.keyword);
  return keywords;
}

// One word of a word-list setting (SetMode, InfoMode) and the flag it sets;
// the setting's own keyword, which may stand again, sets none.
struct FlagWord {
  const char* keyword;
  std::uint16_t flag;
};

// Sets the flag of every word of the line into `flags`, left to right: the
// words before an unknown one have acted, and the unknown one is refused
// with UnknownWordError's message.
inline bool SetFlagWords(std::uint16_t& flags, const TokenList& tokens,
                         std::span<const FlagWord> words, const ConfigLine& at) {
  for (const Token& token : tokens) {
    const FlagWord* word = FindRow<FlagWord>(words, token.text);
    if (word == nullptr) return UnknownWordError(at, token.text, KeywordsOf<FlagWord>(words));
    flags |= word->flag;
  }
  return true;
}

// Hands the line to the handler of the row whose keyword is its first word
// (ASCII letter case ignored). A word that is in no row is refused with
// UnknownKeyword's message, which names the nearest keyword of the table.
template <typename State>
bool DispatchKeyword(std::span<const KeywordRow<std::type_identity_t<State>>> table, State& state,
                     TokenList& tokens, const ConfigLine& at) {
  const std::string& word = tokens.front().text;
  if (const KeywordRow<State>* row = FindRow(table, word)) {
    return row->handle(state, tokens, at);
  }
  return UnknownKeyword(at, word, KeywordsOf(table));
}
