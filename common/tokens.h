// SPDX-License-Identifier: MIT
// The tokenizer of the configuration files (srif.cfg, index.cfg, list.cfg);
// the SRIF and the request list are split at blanks (line_reader.h).
//
// Words are split at blanks and tabs; double quotes collect blanks and commas;
// a backslash escapes a backslash or a double quote; a comma is a word of its
// own; a "#" at the start of a word starts a comment. Every other character,
// a carriage return included, is ordinary.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One word of a line. A handler that keeps the text takes it over with
// TakeText.
struct Token {
  std::string text;  // may be empty: an empty quoted word
};

// The words of one line, in order. An empty list means "no words" or "a
// quoting error" (the error was logged already).
using TokenList = std::vector<Token>;

// Cuts `line` into words. On a quoting error logs "Quote error at column %zu!"
// (a bad backslash; the column of the character it stands before, 1-based) or
// "Quotation error: " (a double quote left open) and returns an empty list.
TokenList SplitTokens(std::string_view line);

// Moves the text of a token out; the token's text is left empty.
std::string TakeText(Token& token);

// Whether `word` is `keyword`, ignoring ASCII letter case.
bool IsKeyword(std::string_view keyword, std::string_view word);

// 1-based position of the first entry equal to `word` ignoring ASCII letter
// case; 0 when there is none.
std::uint16_t FindKeyword(std::span<const char* const> table, std::string_view word);

// Words of up to this many letters may be one edit off their keyword, longer ones two.
inline constexpr std::size_t kShortWordLength = 4;

// The entry of `table` nearest to a word that is in none, for "did you mean":
// the fewest letters inserted, removed, changed or swapped with a neighbour,
// letter case ignored; at most one for a word of up to four letters, at most
// two for a longer one. The first of equally near entries; nullptr when none
// is near enough.
const char* NearKeyword(std::span<const char* const> table, std::string_view word);
