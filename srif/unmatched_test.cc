// SPDX-License-Identifier: MIT
#include "srif/unmatched.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/values.h"
#include "srif/index_open.h"
#include "srif/name_pattern.h"
#include "srif/test_index.h"
#include "tests/testing.h"

namespace {

const std::vector<TestEntry> kEntries = {
    {"FILES", "/srv/allfiles.zip", {}}, {"FOO.ZIP", "/a/", {}},    {"FZ", "/a/", {}},
    {"NODELIST.Z12", "/n/", {}},        {"readme.txt", "/d/", {}}, {"\xe9t\xe9.txt", "/d/", {}},
};

// The prefilter's marks for `requests` against the index `base`.
std::vector<bool> Unmatched(const std::string& base, std::uint16_t modes,
                            const std::vector<std::string>& requests) {
  ResponderState state;
  state.config.modeFlags = modes;
  state.config.maxRequests = 0;
  for (const std::string& request : requests) state.requests.emplace_back().name = request;
  OpenIndex index;
  std::vector<LookupEntry> lookup;
  std::optional<std::vector<std::string>> areas;
  EXPECT_EQ(IndexOpening::kUsable, OpenIndexFiles(base, index, lookup, areas));
  index.lookup = &lookup;
  return FindUnmatched(state, index);
}

// A request is marked exactly when no name of the index matches it; whatever
// the pattern is filed under (its end, a run inside it, its length alone).
TEST(FindUnmatched, MarksTheRequestsNoNameMatches) {
  TempDir dir;
  WriteTestIndex(dir / "i", kEntries);
  const std::vector<std::string> kRequests = {
      "*.ZIP", "*.QQQ",  "*LIST*", "*LIST",  "??",   "???", "*??????????????",
      "*?",    "*.txt*", "*e.t?t", "*\xe9*", "*Z12", "*Z1", "FILES",  // not decided: no wildcard
  };
  const std::vector<bool> skip = Unmatched(dir / "i", 0, kRequests);
  ASSERT_EQ(kRequests.size(), skip.size());
  for (std::size_t i = 0; i < kRequests.size(); ++i) {
    SCOPED_TRACE(kRequests[i]);
    bool matched = PrefixLength(kRequests[i]) != 0;  // a line the pass leaves to its scan
    for (const TestEntry& entry : kEntries)
      matched = matched || MatchWildcard(entry.name, kRequests[i]);
    EXPECT_EQ(!matched, skip[i]);
  }
}

// The pass pays for two requests that scan the whole file, or for many
// scans of a letter's run that are not bisected (names upper-cased under
// AnyCase); otherwise nothing is marked.
TEST(FindUnmatched, RunsOnlyWhenThePassPays) {
  TempDir dir;
  WriteTestIndex(dir / "i", kEntries);
  EXPECT_TRUE(Unmatched(dir / "i", 0, {"*.QQQ", "FILES"}).empty());
  std::vector<std::string> plain(256, "NOSUCH");
  plain.push_back("README.TXT");
  EXPECT_TRUE(Unmatched(dir / "i", kModeBinarySearch, plain).empty());
  const std::vector<bool> skip = Unmatched(dir / "i", kModeAnyCase, plain);
  ASSERT_EQ(plain.size(), skip.size());
  EXPECT_TRUE(skip.front());
  EXPECT_FALSE(skip.back());
}

}  // namespace
