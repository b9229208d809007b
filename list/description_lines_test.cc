// SPDX-License-Identifier: MIT
#include "list/description_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Whatever lines go in come out as they went in: no line and one empty line
// differ, blanks and carriage returns stay, and so do the lines of a
// description that outgrows the small ones.
TEST(DescriptionLines, GivesBackTheLinesAsAppended) {
  const std::vector<std::vector<std::string>> kCases = {
      {},
      {""},
      {"one"},
      {"first", "", " second\r", "\r"},
      {std::string(250, 'a'), "b", std::string(300, 'c'), "d"},
  };
  for (const std::vector<std::string>& lines : kCases) {
    SCOPED_TRACE(lines.size());
    DescriptionLines appended;
    for (const std::string& line : lines) appended.push_back(line);
    EXPECT_EQ(lines, appended.Lines());
    EXPECT_EQ(lines.size(), appended.size());
    EXPECT_EQ(lines.empty(), appended.empty());
    EXPECT_TRUE(appended == lines);
    EXPECT_EQ(appended, DescriptionLines(lines));
    if (!lines.empty()) {
      EXPECT_EQ(lines.front(), appended.front());
    }
  }
  EXPECT_FALSE(DescriptionLines{} == DescriptionLines{""});
  EXPECT_FALSE((DescriptionLines{"a"} == std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE((DescriptionLines{"a", "b"} == std::vector<std::string>{"a"}));
}

}  // namespace
