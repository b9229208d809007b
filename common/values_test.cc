// SPDX-License-Identifier: MIT
#include "common/values.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/testing.h"

namespace {

// The rows fix where a number may have extra text: a leading blank or plus sign is accepted, a
// trailing blank is not. Values beyond 32 bits end at the nearest limit instead of being refused,
// so a caller can't tell 99999999999 from INT32_MAX.
TEST(ParseNumber, WholeTextOrInvalid) {
  const struct {
    const char* text;
    std::int32_t value;
  } kCases[] = {
      {"12", 12},
      {"12 ", kInvalidNumber},
      {"-5", -5},
      {"", 0},
      {" 7", 7},
      {"+3", 3},
      {"0x10", kInvalidNumber},
      {"abc", kInvalidNumber},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
      {nullptr, kInvalidNumber},
  };
  for (const auto& c : kCases) {
    // The label names the failing row; the nullptr row needs a text of its own.
    SCOPED_TRACE(c.text == nullptr ? "(none)" : c.text);
    EXPECT_EQ(c.value, ParseNumber(c.text));
  }
}

// Unlike ParseNumber, an empty text is invalid here, and so is a unit without a number. The blank
// before the unit may be missing or a tab, but the k must be lower case: "20 kb" gives 20 * 1024 =
// 20480, "20 KB" is refused.
TEST(ParseSize, BytesAndUnits) {
  const struct {
    const char* text;
    // 64 bits wide because "4 GB" is 4 * 1073741824 = 4294967296, one more than 32 unsigned bits
    // hold.
    std::int64_t value;
  } kCases[] = {
      {"500", 500},
      {"20 kB", 20480},
      {"20kB", 20480},
      {"20 kb", 20480},
      {"20\tkB", 20480},
      {"2 MB", 2097152},
      {"4 GB", 4294967296},
      {"-1 kB", -1024},  // callers reject negatives
      {"20 KB", kInvalidNumber},
      {"20 k", kInvalidNumber},
      {"20 kBytes", kInvalidNumber},
      {"20 ", kInvalidNumber},
      {"kB", kInvalidNumber},
      {"", kInvalidNumber},
      {nullptr, kInvalidNumber},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text == nullptr ? "(none)" : c.text);
    EXPECT_EQ(c.value, ParseSize(c.text));
  }
}

// A unit is kept up to and including 10240 of it, then the next one is used and the fraction
// dropped: 10241 bytes become 10 kB, and 10486784 bytes, which are 10241 kB, become 10 MB.
// Negative counts stay in bytes whatever their size.
TEST(FormatSize, ShortFormAtMostNineCharacters) {
  const struct {
    std::int64_t count;
    const char* text;
  } kCases[] = {
      {0, "0 B"},
      {10240, "10240 B"},
      {10241, "10 kB"},
      {1048576, "1024 kB"},
      {10485760, "10240 kB"},
      {10486784, "10 MB"},
      {3LL * 1073741824, "3072 MB"},
      {11LL * 1073741824, "11 GB"},
      {11LL * 1073741824 * 1024, "11 TB"},
      {INT64_MAX, "8191 PB"},
      {-5, "-5 B"},
      {-1234567890123LL, "-12345678"},  // cut to nine characters
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(c.text, FormatSize(c.count));
  }
}

// Several rows need a star to take more than its shortest run: in "abab" against "*ab" the first
// "ab" fits but leaves text over, so the star must move on to the second. "*?ab" fails on "ab"
// because the question mark has to use up one byte.
TEST(MatchWildcard, FullWildcardSemantics) {
  const struct {
    const char* name;
    const char* pattern;
    bool match;
  } kCases[] = {
      {"", "*", true},
      {"", "", true},
      {"a", "", false},
      {"", "?", false},
      {"files/nodelist.zip", "*.zip", true},
      {"abc", "A*", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abbc", "a?c", false},
      {"abc", "a**c", true},
      {"abc", "abc*", true},
      {"abc", "abc*d", false},
      {"nodelist.z52", "NODELIST.*", false},
      {"aXbXc", "*b*c", true},
      {"abcbd", "a*b?", true},
      {"abab", "*ab", true},
      {"aab", "*?b", true},
      {"ab", "*?ab", false},
      {"mississippi", "m*iss*pi", true},
      {"mississippi", "m*iss*x*pi", false},
      {"x.tar.gz", "*.*.gz", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
    EXPECT_EQ(c.match, MatchWildcard(c.name, c.pattern));
  }
}

TEST(MatchWildcard, ManyStarsAgainstLongNameFinishQuickly) {
  // A backtracking matcher takes exponential time here; one pass does not.
  const std::string name(100000, 'a');
  std::string pattern;
  for (int i = 0; i < 2000; ++i) pattern += "*a";
  // The name holds no b, so the match can fail only after the stars have been tried.
  EXPECT_FALSE(MatchWildcard(name, pattern + "*b"));
  // The 2000 letters of the pattern use up 2000 bytes of the name, and the last star takes the
  // other 98000.
  EXPECT_TRUE(MatchWildcard(name, pattern + "*"));
}

// A bare file name gives an empty result, not the name itself.
TEST(BaseName, PartAfterLastSlash) {
  EXPECT_EQ("file.zip", BaseName("/srv/files/file.zip"));
  EXPECT_EQ("", BaseName("file.zip"));
  EXPECT_EQ("", BaseName("/srv/files/"));
}

TEST(EscapeControls, ControlBytesShownAndTheFormReversible) {
  struct Case {
    // A std::string, since one row holds a NUL byte and passes its length, 9, to keep what follows
    // it.
    std::string text;
    const char* shown;
  };
  const Case kCases[] = {
      {"Jane Roe, \"#1\"", "Jane Roe, \"#1\""},
      {"J\xc3\xbcrgen", "J\xc3\xbcrgen"},  // UTF-8 stays
      {"Mallory\r\n\x01INTL 1:1/1", "Mallory\\r\\n\\x01INTL 1:1/1"},
      {"tab\there", "tab\\there"},
      {"a\\r", "a\\\\r"},  // a backslash and an r are not a CR
      {std::string("nul\0del\x7f\x1b", 9), "nul\\x00del\\x7F\\x1B"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(c.shown, EscapeControls(c.text));
  }
}

// The limits are tested from both sides: F4 8F BF BF is U+10FFFF, F4 90 80 80 is one code point
// further. One bad byte after a valid sequence makes the whole text invalid.
TEST(IsUtf8Text, ValidUtf8WithBytesAbove127) {
  struct Case {
    const char* what;
    std::string text;
    bool utf8;
  };
  const Case kCases[] = {
      {"ASCII only", "Jane Roe", false},
      {"empty", "", false},
      {"two bytes", "J\xc3\xbcrgen", true},
      {"three bytes", "\xe2\x82\xac 5", true},
      {"four bytes", "\xf0\x9f\x98\x80", true},
      {"the last code point", "\xf4\x8f\xbf\xbf", true},
      {"Latin-1", "J\xfcrgen", false},
      {"a stray continuation byte", "a\x80", false},
      {"cut short at the end", "J\xc3", false},
      {"cut short by ASCII", "\xe2\x82x", false},
      {"overlong two bytes", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"a surrogate", "\xed\xa0\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"valid then invalid", "\xc3\xbc\xff", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.utf8, IsUtf8Text(c.text));
  }
  EXPECT_EQ(2u, Utf8SequenceLength("a\xc3\xbc", 1));
  EXPECT_EQ(0u, Utf8SequenceLength("a\xc3\xbc", 2));  // inside a sequence
  // ASCII gives 0 and not 1, so a caller that walks a text must step over such bytes itself.
  EXPECT_EQ(0u, Utf8SequenceLength("a", 0));
}

TEST(FileSize, RegularFilesOnly) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  WriteFile(dir / "five", "12345");
  // Must succeed before going on: without the link, the check on it below would pass merely
  // because the path is missing.
  ASSERT_EQ(0, symlink((dir / "five").c_str(), (dir / "link").c_str()));
  // An empty file has size 0, which stays distinct from kNoFileSize.
  EXPECT_EQ(0, FileSize((dir / "empty").c_str()));
  EXPECT_EQ(5, FileSize((dir / "five").c_str()));
  EXPECT_EQ(kNoFileSize, FileSize((dir / "link").c_str()));
  EXPECT_EQ(kNoFileSize, FileSize(dir.path().c_str()));
  EXPECT_EQ(kNoFileSize, FileSize((dir / "missing").c_str()));
  EXPECT_EQ(kNoFileSize, FileSize(nullptr));
  // A sparse file beyond 32 bits keeps its size.
  constexpr std::int64_t kThreeGiB = 3 * kGiga;
  WriteFile(dir / "big", "");
  // Extends the existing empty file to 3221225472 bytes, above INT32_MAX, without writing data.
  ASSERT_EQ(0, truncate((dir / "big").c_str(), kThreeGiB));
  EXPECT_EQ(kThreeGiB, FileSize((dir / "big").c_str()));
}

TEST(Excludes, FirstMatchInOrderAndReset) {
  ExcludeList excludes;
  EXPECT_FALSE(IsExcluded(excludes, "files.bbs"));
  EXPECT_FALSE(AddExclude(excludes, nullptr));
  EXPECT_TRUE(AddExclude(excludes, "files.bbs"));
  EXPECT_TRUE(AddExclude(excludes, "*.tmp"));
  EXPECT_TRUE(IsExcluded(excludes, "files.bbs"));
  EXPECT_FALSE(IsExcluded(excludes, "FILES.BBS"));
  EXPECT_TRUE(IsExcluded(excludes, "upload.tmp"));
  ClearExcludes(excludes);
  EXPECT_FALSE(IsExcluded(excludes, "upload.tmp"));
  EXPECT_TRUE(AddExclude(excludes, "*.zip"));
  // Only the new pattern is left, so the reset dropped both earlier ones and the list can be
  // filled again.
  EXPECT_EQ(1u, excludes.patterns.size());
}

}  // namespace
