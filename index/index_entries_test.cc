// SPDX-License-Identifier: MIT
#include "index/index_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> Names(const IndexEntries& entries) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    names.push_back(std::string(entries.Name(i)) + "|" + std::string(entries.PathField(i)));
  }
  return names;
}

TEST(IndexEntries, SortIsByteWiseAndStable) {
  IndexEntries entries;
  // Collection order; the path field tells equal names apart.
  const char* const kCollected[][2] = {
      {"readme.txt", "1"}, {"\xe4rger.txt", "2"},  {"README", "3"},    {"readme.txt", "4"},
      {"read", "5"},       {"Zeta", "6"},          {"", "7"},          {",comma", "8"},
      {"readme.txt", "9"}, {"NODELIST.Z12", "10"}, {"NODELIST", "11"}, {"NODELIST.A12", "12"},
      {"NODELIS", "13"},   {"NODELIST.Z12", "14"},
  };
  for (const auto& entry : kCollected)
    ASSERT_TRUE(entries.Add(entry[0], entry[1], {}, std::nullopt));
  entries.Sort();
  // Empty first; upper case before lower case; a prefix before the longer
  // name; names alike in their first eight bytes by the rest; bytes of 0x80
  // and above last; equal names in collection order.
  EXPECT_EQ((std::vector<std::string>{"|7", ",comma|8", "NODELIS|13", "NODELIST|11",
                                      "NODELIST.A12|12", "NODELIST.Z12|10", "NODELIST.Z12|14",
                                      "README|3", "Zeta|6", "read|5", "readme.txt|1",
                                      "readme.txt|4", "readme.txt|9", "\xe4rger.txt|2"}),
            Names(entries));
}

// Many names from a few bytes, most alike in their first bytes, some equal:
// the order is that of a stable sort of the names, whatever the lengths.
TEST(IndexEntries, SortMatchesAStableSortOfManyNames) {
  const std::string bytes = std::string("Aa.\x01\xff") + '\0';
  std::vector<std::pair<std::string, std::string>> collected;
  std::uint32_t seed = 1;
  for (int i = 0; i < 5000; ++i) {
    std::string name;
    seed = seed * 1103515245 + 12345;
    const std::size_t length = (seed >> 16) % 14;
    for (std::size_t k = 0; k < length; ++k) {
      seed = seed * 1103515245 + 12345;
      name += bytes[(seed >> 16) % (k < 6 ? 2 : bytes.size())];
    }
    collected.emplace_back(name, std::to_string(i));
  }
  IndexEntries entries;
  for (const auto& [name, path] : collected) ASSERT_TRUE(entries.Add(name, path, {}, std::nullopt));
  entries.Sort();
  std::stable_sort(collected.begin(), collected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> expected;
  for (const auto& [name, path] : collected) expected.push_back(name + "|" + path);
  EXPECT_EQ(expected, Names(entries));
}

TEST(IndexEntries, KeepsFieldsAndPasswords) {
  IndexEntries entries;
  ASSERT_TRUE(entries.Add("NODELIST", "%0%/", "NODELIST.Z12", std::string_view("secret")));
  ASSERT_TRUE(entries.Add("open", "/srv/", {}, std::string_view()));  // an empty password is one
  ASSERT_TRUE(entries.Add("free", "/srv/", {}, std::nullopt));
  EXPECT_EQ("%0%/NODELIST.Z12", entries.PathField(0));
  EXPECT_EQ(std::optional<std::string_view>("secret"), entries.Password(0));
  EXPECT_EQ(std::optional<std::string_view>(""), entries.Password(1));
  EXPECT_EQ(std::nullopt, entries.Password(2));
  EXPECT_EQ(std::string("NODELIST\x1f%0%/NODELIST.Z12\x1fsecret\n").size(), entries.LineLength(0));
  EXPECT_EQ(std::string("free\x1f/srv/\n").size(), entries.LineLength(2));
  entries.Clear();
  EXPECT_TRUE(entries.empty());
}

TEST(IndexEntries, RefusesALineBeyondTheLimit) {
  // name US path LF: 4094 bytes fit, 4095 do not; the password counts too.
  const std::string name(100, 'n');
  const std::string fits(kMaxIndexLine - name.size() - 2, 'p');
  IndexEntries entries;
  EXPECT_TRUE(entries.Add(name, fits, {}, std::nullopt));
  EXPECT_EQ(kMaxIndexLine, entries.LineLength(0));
  EXPECT_FALSE(entries.Add(name, fits, "x", std::nullopt));
  EXPECT_FALSE(entries.Add(name, fits, {}, std::string_view()));  // the second US
  EXPECT_TRUE(entries.Add(name, fits.substr(1), {}, std::string_view()));
  EXPECT_EQ(2u, entries.size());
}

}  // namespace
