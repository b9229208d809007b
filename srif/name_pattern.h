// SPDX-License-Identifier: MIT
// Comparing the names of an index with the name pattern of a request ("*"
// and "?" wildcards, see MatchWildcard): the parts of a pattern that let a
// search skip names cheaply, and the comparisons the search makes on every
// name it passes. The comparisons run once per data line: they are inline.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/values.h"
#include "format/index_format.h"

// Characters before the first "*" or "?"; -1 when the name has neither.
int PrefixLength(std::string_view name);

// The part of a pattern after its last "*": a name can only match when its
// last characters fit it. Checked before MatchWildcard, it turns down most
// names of a full scan at the cost of a few byte comparisons.
std::string_view PatternTail(std::string_view pattern);

// The longest run of literal characters between the wildcards of `pattern`
// (the first of equal length); empty for a pattern of wildcards alone.
std::string_view LongestRun(std::string_view pattern);

// What every name that matches `pattern` holds, for a search in whole
// blocks: its longest run of literal characters, followed by the unit
// separator that ends the name when the run ends the pattern. Empty when the
// run is too short for the search to pay.
std::string FixedPart(std::string_view pattern);

inline void UpperCase(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The name as requests are compared with it under AnyCase: upper-cased into
// `upper`.
inline std::string_view ComparedName(std::string_view stored, std::string& upper) {
  upper.assign(stored);
  UpperCase(upper);
  return upper;
}

// Do the last characters of `name` fit `tail` (see PatternTail)?
inline bool TailFits(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  const std::size_t at = name.size() - tail.size();
  for (std::size_t i = tail.size(); i-- > 0;) {
    if (tail[i] != '?' && tail[i] != name[at + i]) return false;
  }
  return true;
}

// TailFits for a name as AnyCase compares it, without making the upper-case
// copy; `tail` is upper case already.
inline bool TailFitsUpper(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  const std::size_t at = name.size() - tail.size();
  for (std::size_t i = tail.size(); i-- > 0;) {
    if (tail[i] != '?' &&
        tail[i] != static_cast<char>(std::toupper(static_cast<unsigned char>(name[at + i])))) {
      return false;
    }
  }
  return true;
}

// Does `name` match `pattern`, whose tail is `tail`?
inline bool Matches(std::string_view name, std::string_view pattern, std::string_view tail) {
  return TailFits(name, tail) && MatchWildcard(name, pattern);
}

// Where the name of a data line ends: at its first unit separator, or at the
// end of a line that has none. Names are short: a plain loop finds the
// separator faster than a call.
inline std::size_t NameLength(std::string_view line) {
  std::size_t separator = 0;
  while (separator < line.size() && line[separator] != kUnitSeparator) ++separator;
  return separator;
}

// Compares the part of `name` that the request's prefix length selects:
// all of both for a prefix length of -1.
inline int ComparePart(std::string_view name, std::string_view request, int prefixLength) {
  if (prefixLength > 0) {
    const std::size_t n = static_cast<std::size_t>(prefixLength);
    name = name.substr(0, std::min(n, name.size()));
    request = request.substr(0, n);
  }
  return name.compare(request);
}
