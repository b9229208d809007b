// SPDX-License-Identifier: MIT
#include "common/values.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"

namespace {

// strtol in base 10, clamped to 32 bits. `end` is where reading stopped.
std::int32_t ReadDecimal(const char* text, const char*& end) {
  char* stop = nullptr;
  errno = 0;
  const long value = std::strtol(text, &stop, 10);
  end = stop;
  // Where long has 64 bits, 3000000000 becomes 2147483647 here; strtol itself saturates beyond the
  // range of long.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// Does `segment` ("?" fitting any character) fit `name` at `at`?
bool SegmentFits(std::string_view name, std::size_t at, std::string_view segment) {
  // Has no bounds check: the caller must ensure that at + segment.size() does not exceed
  // name.size().
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '?' && segment[i] != name[at + i]) return false;
  }
  return true;
}

}  // namespace

std::int32_t ParseNumber(const char* text) {
  if (text == nullptr) return kInvalidNumber;
  const char* end = nullptr;
  const std::int32_t value = ReadDecimal(text, end);
  // Anything left after the digits, even a blank, makes the text invalid.
  return *end == '\0' ? value : kInvalidNumber;
}

std::int64_t ParseSize(const char* text) {
  if (text == nullptr) return kInvalidNumber;
  const char* end = nullptr;
  const std::int64_t value = ReadDecimal(text, end);
  if (end == text) return kInvalidNumber;  // no digit
  if (*end == '\0') return value;
  while (*end == ' ' || *end == '\t') ++end;
  // Exactly two characters must follow the blanks: "10 kB" passes, "10 " does not. Testing them in
  // order never reads past the terminator.
  if (end[0] == '\0' || end[1] == '\0' || end[2] != '\0') return kInvalidNumber;
  if (end[1] != 'b' && end[1] != 'B') return kInvalidNumber;
  // The prefix is case-sensitive, unlike the b: "10kb" is valid, "10KB" is not. The value is held
  // in 64 bits, so the product is not confined to the 32-bit range of the number read.
  switch (end[0]) {
    case 'k':
      return value * kKilo;
    case 'M':
      return value * kMega;
    case 'G':
      return value * kGiga;
    default:
      return kInvalidNumber;
  }
}

int ParseAreaDepth(const std::string& text, int lineNumber) {
  const std::int32_t depth = ParseNumber(text.c_str());
  if (depth >= 0 && depth <= kMaxAreaDepth) return depth;
  LogMessage(kLogError, "Invalid recursion depth in cfg line %d!", lineNumber);
  // The caller cannot tell this from a depth of 0 that was written in the file.
  return 0;
}

std::string FormatSize(std::int64_t count) {
  constexpr char kUnits[] = "kMGTP";  // one letter per division by 1024
  std::int64_t value = count;
  int steps = 0;
  // Divides only above 10240, so 10240 stays "10240 B" while 10241 becomes "10 kB", the remainder
  // being dropped. The largest 64-bit count takes five divisions, which is as many as there are
  // unit letters. Negative counts skip the loop.
  while (value > 10240) {
    value /= 1024;
    ++steps;
  }
  char text[32];
  if (steps == 0) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%lld %cB", static_cast<long long>(value), kUnits[steps - 1]);
  }
  return std::string(text).substr(0, kSizeTextRoom - 1);  // a longer text is cut
}

// Compares the part before the first star in place, then places each piece between stars at its
// leftmost fit, and finally anchors the last piece at the end of the name. The leftmost fit leaves
// the most room for later pieces, so no backtracking is needed. Letter case counts.
bool MatchWildcard(std::string_view name, std::string_view pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  while (n < name.size() && p < pattern.size() && pattern[p] != '*') {
    if (pattern[p] != '?' && pattern[p] != name[n]) return false;
    ++n;
    ++p;
  }
  // Without a star the whole name must be used up; an empty pattern therefore fits only an empty
  // name.
  if (p == pattern.size()) return n == name.size();
  if (pattern[p] != '*') return false;  // the name ended before the pattern

  for (;;) {
    while (p < pattern.size() && pattern[p] == '*') ++p;
    if (p == pattern.size()) return true;
    const std::size_t segmentEnd = pattern.find('*', p);
    if (segmentEnd == std::string_view::npos) {
      const std::string_view segment = pattern.substr(p);
      // Keeps the last piece from overlapping what was already matched: "aba" does not fit
      // "ab*ba", as one character remains for two.
      if (name.size() - n < segment.size()) return false;
      return SegmentFits(name, name.size() - segment.size(), segment);
    }
    const std::string_view segment = pattern.substr(p, segmentEnd - p);
    std::size_t at = n;
    while (at + segment.size() <= name.size() && !SegmentFits(name, at, segment)) ++at;
    if (at + segment.size() > name.size()) return false;
    // The next piece may start only behind this one.
    n = at + segment.size();
    p = segmentEnd;
  }
}

// A path without a slash gives an empty view, not the path itself, and so does one ending in a
// slash. The result points into the caller's characters.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return path.substr(slash + 1);
}

std::string PathFromWorkDir(const std::string& workDir, const std::string& path) {
  if (path.starts_with('/') || workDir.empty()) return path;
  if (workDir.ends_with('/')) return workDir + path;
  return workDir + "/" + path;
}

std::int64_t FileSize(const char* path) {
  if (path == nullptr) return kNoFileSize;
  struct stat status {};
  // lstat does not follow links, so a symbolic link counts as no regular file, even if it leads to
  // one.
  if (lstat(path, &status) != 0 || !S_ISREG(status.st_mode)) return kNoFileSize;
  return static_cast<std::int64_t>(status.st_size);
}

bool AddExclude(ExcludeList& excludes, const char* pattern) {
  if (pattern == nullptr) return false;
  excludes.patterns.emplace_back(pattern);
  return true;
}

bool IsExcluded(const ExcludeList& excludes, std::string_view name) {
  for (const std::string& pattern : excludes.patterns) {
    if (MatchWildcard(name, pattern)) return true;
  }
  return false;
}

// Swapping with an empty vector also gives up the capacity, which clear() would keep.
void ClearExcludes(ExcludeList& excludes) { std::vector<std::string>().swap(excludes.patterns); }

const char* MarkupReference(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    // Numeric because HTML 4 defines no named reference for the apostrophe.
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  std::size_t plain = 0;  // where the run of bytes shown as they are begins
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. The backslash is doubled,
    // which keeps a literal one distinct from an escape written here.
    if (byte >= 0x20 && byte != 0x7F && c != '\\') continue;
    shown.append(text.substr(plain, at - plain));  // a whole run at once
    plain = at + 1;
    switch (c) {
      case '\\':
        shown += "\\\\";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      default:
        shown += "\\x";
        // Byte 0x1B gives the digits 1 and B.
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0x0F];
    }
  }
  shown.append(text.substr(plain));
  return shown;
}

// Returns 0 for an ASCII byte as well as for a malformed or truncated sequence, so callers must
// deal with ASCII first, as IsUtf8Text does.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (at >= text.size()) return 0;
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
  } else {
    return 0;
  }
  // Cannot wrap, since at lies inside the text; it also keeps the reads below in bounds.
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Requires at least one multibyte sequence: pure ASCII and empty text give false, as does a single
// malformed sequence anywhere.
bool IsUtf8Text(std::string_view text) {
  bool high = false;
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    high = true;
    at += length;
  }
  return high;
}
