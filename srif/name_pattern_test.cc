// SPDX-License-Identifier: MIT
#include "srif/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a search takes from a pattern to skip names cheaply: none of it may
// turn down a name that MatchWildcard takes.
TEST(NamePattern, ThePartsOfAPattern) {
  struct Case {
    const char* pattern;
    int prefix;
    const char* tail;
    const char* run;
    std::string fixed;
  };
  const Case kCases[] = {
      {"FILES", -1, "", "FILES", "FILES\x1f"},  // a plain name ends with it
      {"NODE*.Z??", 4, ".Z??", "NODE", "NODE"},
      {"*345.ZIP", 0, "345.ZIP", "345.ZIP", "345.ZIP\x1f"},
      {"*.TXT*", 0, "", ".TXT", ".TXT"},  // not at the end: no separator
      {"a*bc*de", 1, "de", "bc", ""},     // the first longest run; too short to pay
      {"*?*", 0, "", "", ""},
      {"", -1, "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(c.prefix, PrefixLength(c.pattern));
    EXPECT_EQ(c.tail, PatternTail(c.pattern));
    EXPECT_EQ(c.run, LongestRun(c.pattern));
    EXPECT_EQ(c.fixed, FixedPart(c.pattern));
  }
}

TEST(NamePattern, TheComparisonsOfAName) {
  EXPECT_EQ(5u, NameLength("FILES\x1f/srv/"));
  EXPECT_EQ(4u, NameLength("none"));  // no separator: the whole line
  EXPECT_TRUE(TailFits("NODELIST.Z12", ".Z?2"));
  EXPECT_FALSE(TailFits("NODELIST.Z12", ".Z?3"));
  EXPECT_FALSE(TailFits("Z12", "1.Z12"));
  EXPECT_TRUE(TailFitsUpper("nodelist.z12", ".Z?2"));
  EXPECT_FALSE(TailFitsUpper("nodelist.z12", ".z?2"));  // the tail is upper case already
  EXPECT_TRUE(Matches("NODELIST.Z12", "NODE*.Z??", ".Z??"));
  EXPECT_FALSE(Matches("NODELIST.A12", "NODE*.Z??", ".Z??"));
  EXPECT_EQ(0, ComparePart("NODELIST", "NODE*", 4));
  EXPECT_GT(0, ComparePart("NOD", "NODE*", 4));
  EXPECT_LT(0, ComparePart("NODF", "NODE*", 4));
  EXPECT_GT(0, ComparePart("NODE", "NODELIST", -1));  // whole names
  std::string upper;
  EXPECT_EQ("\xe9T\xe9.TXT", ComparedName("\xe9t\xe9.txt", upper));  // bytes above 0x7F stay
}

}  // namespace
