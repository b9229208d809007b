// SPDX-License-Identifier: MIT
#include "srif/line_sharing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

// A request as a request list line gives it, without its line number.
void Request(ResponderState& state, std::string name, std::optional<std::string> password) {
  RequestEntry& entry = state.requests.emplace_back();
  entry.name = std::move(name);
  entry.password = std::move(password);
}

// Lines beyond MaxRequests are not searched, nor lines with all the words of
// an earlier one; a line that differs in its password or update word is.
TEST(MarkUnsearched, LeavesOutLinesBeyondTheCeilingAndRepeatedOnes) {
  LogCapture log;
  ResponderState state;
  state.config.maxRequests = 6;
  Request(state, "A.ZIP", std::nullopt);
  Request(state, "A.ZIP", std::nullopt);
  Request(state, "A.ZIP", "pw");
  Request(state, "A.ZIP", "pw");
  Request(state, "a.zip", std::nullopt);
  Request(state, "A.ZIP", std::nullopt);
  Request(state, "B.ZIP", std::nullopt);  // the seventh line
  Request(state, "C.ZIP", std::nullopt);
  state.requests[5].updateSign = '+';
  state.requests[5].updateTime = 1700000000;
  const PatternGroups groups = MarkUnsearched(state);
  const RequestSkip kExpected[] = {
      RequestSkip::kNone, RequestSkip::kDuplicate, RequestSkip::kNone,    RequestSkip::kDuplicate,
      RequestSkip::kNone, RequestSkip::kNone,      RequestSkip::kTooMany, RequestSkip::kTooMany};
  ASSERT_EQ(std::size(kExpected), state.requests.size());
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kExpected[i], state.requests[i].skipped);
  }
  EXPECT_EQ(std::vector<std::string>{"Too many requests: 2 lines not searched."}, log.Lines());
  // The lines searched, by pattern: whatever their password or update word,
  // the lines of one name share its search.
  constexpr std::uint32_t kNo = PatternGroups::kNoPattern;
  EXPECT_EQ((std::vector<std::uint32_t>{0, kNo, 0, kNo, 1, 0, kNo, kNo}), groups.of);
  EXPECT_EQ(2u, groups.count);
}

// A list of many lines, most of them repeated: each repeat is found, however
// the table of earlier lines fills.
TEST(MarkUnsearched, FindsEveryRepeatInALongList) {
  ResponderState state;
  state.config.maxRequests = 0;
  for (int i = 0; i < 5000; ++i) Request(state, "F" + std::to_string(i % 700), std::nullopt);
  const PatternGroups groups = MarkUnsearched(state);
  EXPECT_EQ(700u, groups.count);
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i < 700 ? RequestSkip::kNone : RequestSkip::kDuplicate, state.requests[i].skipped);
    EXPECT_EQ(i < 700 ? i : PatternGroups::kNoPattern, groups.of[i]);
  }
}

}  // namespace
