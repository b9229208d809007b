// SPDX-License-Identifier: MIT
#include "common/tokens.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/log.h"

namespace {

// Cuts configuration lines into words and looks words up in keyword tables. SplitTokens walks a
// line once, carrying the unfinished word and its quote and escape state in a Cut, and Append
// moves each finished word into the list. FindKeyword compares through IsKeyword, while
// NearKeyword ranks the entries by EditDistance to find a suggestion. The tables may end early at
// a null entry.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The word being cut: its characters, and whether anything (a quote or an
// escape included) was consumed since it started.
struct Cut {
  std::string collected;
  bool consumed = false;
  bool quoted = false;
  // A backslash awaits its partner; inside quotes this stays set across blanks and commas.
  bool escaped = false;
};

void Append(TokenList& tokens, Cut& cut) {
  tokens.push_back(Token{std::move(cut.collected)});
  // A moved-from string has unspecified content, so it is emptied before the next word.
  cut.collected.clear();
  cut.consumed = false;
}

}  // namespace

TokenList SplitTokens(std::string_view line) {
  TokenList tokens;
  Cut cut;
  // The column of the faulty character, not the rest of the line: the rest
  // may be a password.
  auto quoteError = [&](std::size_t at) {
    LogMessage(kLogError, "Quote error at column %zu!", at + 1);
    // Words cut before the fault are dropped too, so no caller acts on half a line.
    tokens.clear();
    return tokens;
  };

  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (IsBlank(c)) {
      if (cut.quoted) {
        cut.collected += c;
        cut.consumed = true;
      } else if (cut.escaped) {
        return quoteError(i);
      } else {
        // Tests consumed, not the text, so that "" yields an empty word.
        if (cut.consumed) Append(tokens, cut);
        while (i + 1 < line.size() && IsBlank(line[i + 1])) ++i;
      }
    } else if (c == ',') {
      if (cut.quoted) {
        cut.collected += c;
        cut.consumed = true;
      } else if (cut.escaped) {
        return quoteError(i);
      } else {
        // Tests the text here, so an empty quoted word before a comma yields no token.
        if (!cut.collected.empty()) Append(tokens, cut);
        cut.collected.assign(1, ',');
        Append(tokens, cut);
      }
    } else if (c == '#' && !cut.consumed) {
      break;  // the rest of the line is a comment
    } else if (c == '\\') {
      cut.consumed = true;
      if (cut.escaped) {
        cut.collected += c;
        cut.escaped = false;
      } else {
        cut.escaped = true;
      }
    } else if (c == '"') {
      cut.consumed = true;
      if (cut.escaped) {
        cut.collected += c;
        cut.escaped = false;
      } else {
        cut.quoted = !cut.quoted;
      }
    } else {
      if (cut.escaped) return quoteError(i);
      cut.collected += c;
      cut.consumed = true;
    }
    ++i;
  }

  // The missing partner is reported one past the end: a four-character line ending in a backslash
  // gives column 5.
  if (cut.escaped) return quoteError(line.size());
  if (cut.quoted) {
    LogMessage(kLogError, "Quotation error: %s", "");
    tokens.clear();
    return tokens;
  }
  if (cut.consumed) Append(tokens, cut);  // a comment starts only where nothing was consumed
  return tokens;
}

std::string TakeText(Token& token) {
  std::string text = std::move(token.text);
  token.text.clear();
  return text;
}

bool IsKeyword(std::string_view keyword, std::string_view word) {
  // Equal lengths also keep word[k] in range below.
  if (keyword.size() != word.size()) return false;
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(keyword[k])) !=
        std::tolower(static_cast<unsigned char>(word[k]))) {
      return false;
    }
  }
  return true;
}

std::uint16_t FindKeyword(std::span<const char* const> table, std::string_view word) {
  for (std::size_t i = 0; i < table.size() && table[i] != nullptr; ++i) {
    if (IsKeyword(table[i], word)) return static_cast<std::uint16_t>(i + 1);
  }
  return 0;
}

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits between `a` and `b`: insertions, removals, changes and swaps of two
// neighbours (optimal string alignment), letter case ignored.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows suffice: a swap looks back two rows, the other edits one.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
      // For "idnex" and "index", the crossed "dn" and "nd" cost before[1] + 1 = 1 instead of two
      // changes.
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows; current receives the oldest one, to be overwritten.
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

}  // namespace

const char* NearKeyword(std::span<const char* const> table, std::string_view word) {
  const std::size_t allowed = word.size() <= kShortWordLength ? 1 : 2;
  const char* nearest = nullptr;
  std::size_t best = allowed + 1;
  for (const char* entry : table) {
    if (entry == nullptr) break;
    const std::string_view text(entry);
    const std::size_t longer = std::max(text.size(), word.size());
    const std::size_t shorter = std::min(text.size(), word.size());
    // The distance is at least the difference in length, so such entries need no table.
    if (longer - shorter > allowed) continue;
    const std::size_t distance = EditDistance(word, text);
    // The strict comparison keeps the first of equals; the second condition rejects a one-letter
    // word whose only letter would be changed.
    if (distance < best && distance < word.size()) {
      best = distance;
      nearest = entry;
    }
  }
  return nearest;
}
