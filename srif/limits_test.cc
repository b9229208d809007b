#include "srif/limits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

TEST(ChooseLimitRule, FirstAkaThatFitsThenFirstRule) {
  struct Case {
    const char* what;
    std::vector<const char*> akas;
    std::vector<LimitRule> rules;
    std::uint16_t status;
    const char* pattern;  // nullptr: no rule
  };
  const Case kCases[] = {
      {"pattern against the text with point", {"2:240/1"}, {{"2:240/1", 1, 1, 0}}, 0, nullptr},
      {"net wildcard", {"2:240/1"}, {{"2:240/*", 1, 1, 0}}, 0, "2:240/*"},
      {"earliest AKA decides", {"1:1/1", "2:2/2"}, {{"2:*", 1, 1, 0}, {"1:*", 2, 2, 0}}, 0, "1:*"},
      {"rule of another zone only", {"2:2/2"}, {{"1:*", 1, 1, 0}}, 0, nullptr},
      {"listed-only rule passed over",
       {"2:2/2"},
       {{"*", 1, 1, kRuleListedOnly}, {"2:*", 2, 2, 0}},
       kStatusUnlisted,
       "2:*"},
      {"listed-only rule for a listed system",
       {"2:2/2"},
       {{"*", 1, 1, kRuleListedOnly}, {"2:*", 2, 2, 0}},
       kStatusListed,
       "*"},
      {"protected-only rule passed over for an unprotected caller",
       {"2:2/2"},
       {{"*", 1, 1, kRuleProtectedOnly}, {"2:*", 2, 2, 0}},
       kStatusUnprotected | kStatusListed,
       "2:*"},
      {"protected-only rule for a protected caller",
       {"2:2/2"},
       {{"*", 1, 1, kRuleProtectedOnly}, {"2:*", 2, 2, 0}},
       kStatusProtected,
       "*"},
      {"both conditions need both statuses",
       {"2:2/2"},
       {{"*", 1, 1, kRuleProtectedOnly | kRuleListedOnly}, {"2:*", 2, 2, 0}},
       kStatusProtected | kStatusUnlisted,
       "2:*"},
      {"both conditions met",
       {"2:2/2"},
       {{"*", 1, 1, kRuleProtectedOnly | kRuleListedOnly}, {"2:*", 2, 2, 0}},
       kStatusProtected | kStatusListed,
       "*"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    ResponderState state;
    for (const char* aka : c.akas) state.remoteAkas.push_back(*ParseFtnAddress(aka));
    state.limitRules = c.rules;
    state.remoteStatus = c.status;
    EXPECT_EQ(c.pattern != nullptr, ChooseLimitRule(state));
    ASSERT_EQ(c.pattern != nullptr, state.limitRule.has_value());
    if (c.pattern) {
      EXPECT_EQ(c.pattern, state.limitRule->pattern);
      EXPECT_EQ(
          std::vector<std::string>{"Limits used: " + std::to_string(state.limitRule->fileLimit) +
                                   " files / " + std::to_string(state.limitRule->byteLimit) +
                                   " bytes (unlimited: -1)"},
          log.Lines());
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
}

// A sequence of matches, each with the password the index entry carries, and
// the decisions AcceptMatch records.
struct Match {
  const char* file;  // a file of the fixture
  std::optional<const char*> entryPassword;
  std::uint16_t flags;
  bool goOn;
};

TEST(AcceptMatch, PasswordsExistenceAndLimits) {
  TempDir dir;
  WriteFile(dir / "a500", std::string(500, 'a'));
  WriteFile(dir / "b450", std::string(450, 'b'));
  WriteFile(dir / "c300", std::string(300, 'c'));
  mkdir((dir / "subdir").c_str(), 0700);
  symlink((dir / "a500").c_str(), (dir / "link").c_str());
  struct Case {
    const char* what;
    std::optional<LimitRule> rule;
    std::optional<std::string> requestPassword;
    std::vector<Match> matches;
    std::int32_t files;
    std::int64_t bytes;
    std::uint16_t limitStatus;
    std::vector<std::string> messages;
  };
  const LimitRule kUnlimitedRule{"*", kUnlimited, kUnlimited, 0};
  const Case kCases[] = {
      {"byte limit 900: a smaller file still fits",
       LimitRule{"*", kUnlimited, 900, 0},
       {},
       {{"a500", {}, kFoundSend, true},
        {"b450", {}, kFoundByteLimit, false},
        {"c300", {}, kFoundSend, true}},
       2,
       800,
       kFoundByteLimit,
       {}},
      {"file limit 0",
       LimitRule{"*", 0, kUnlimited, 0},
       {},
       {{"a500", {}, kFoundFileLimit, false}},
       0,
       0,
       kFoundFileLimit,
       {}},
      {"both limits at once",
       LimitRule{"*", 1, 600, 0},
       {},
       {{"a500", {}, kFoundSend, true}, {"b450", {}, kFoundFileLimit | kFoundByteLimit, false}},
       1,
       500,
       kFoundFileLimit | kFoundByteLimit,
       {}},
      {"exactly at the limits is within them",
       LimitRule{"*", 2, 950, 0},
       {},
       {{"a500", {}, kFoundSend, true}, {"b450", {}, kFoundSend, true}},
       2,
       950,
       kLimitStatusStart,
       {}},
      {"no regular file: not counted, scan goes on",
       kUnlimitedRule,
       {},
       {{"missing", {}, kFoundNotAvailable, true},
        {"subdir", {}, kFoundNotAvailable, true},
        {"link", {}, kFoundNotAvailable, true}},
       0,
       0,
       kLimitStatusStart,
       {}},
      {"no rule: neither sent nor counted",
       std::nullopt,
       {},
       {{"a500", {}, 0, true}},
       0,
       0,
       kLimitStatusStart,
       {}},
      {"request without password, entry with one",
       kUnlimitedRule,
       {},
       {{"a500", "pw", kFoundPasswordError, true}},
       0,
       0,
       kLimitStatusStart,
       {"Password error for a500"}},
      {"request with password",
       kUnlimitedRule,
       "pw",
       {{"a500", "pw", kFoundSend, true},
        {"b450", "PW", kFoundPasswordError, true},
        {"c300", {}, kFoundPasswordError, true}},
       1,
       500,
       kLimitStatusStart,
       {"Password error for b450", "Password error for c300"}},
      {"empty password fits only an empty entry password",
       kUnlimitedRule,
       "",
       {{"a500", "", kFoundSend, true}, {"b450", {}, kFoundPasswordError, true}},
       1,
       500,
       kLimitStatusStart,
       {"Password error for b450"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    ResponderState state;
    state.limitRule = c.rule;
    RequestEntry request;
    request.password = c.requestPassword;
    for (const Match& m : c.matches) {
      SCOPED_TRACE(m.file);
      std::optional<std::string_view> password;
      if (m.entryPassword) password = *m.entryPassword;
      EXPECT_EQ(m.goOn, AcceptMatch(state, request, dir / m.file, password));
      EXPECT_EQ(m.flags, request.found.back().flags);
      EXPECT_EQ(dir / m.file, request.found.back().path);
    }
    EXPECT_EQ(c.files, state.fileCount);
    EXPECT_EQ(c.bytes, state.byteCount);
    EXPECT_EQ(c.limitStatus, state.limitStatus);
    EXPECT_EQ(c.messages, log.Lines());
  }
}

// Far more refusals of one kind than the run keeps, with files that go out
// among them: every sent file and the first kMaxRefusedMatches refusals are
// kept in the order found, a password error is logged only when kept, the
// rest is only counted, and the decisions and totals are those of an
// unbounded run.
TEST(AcceptMatch, RefusedMatchesAreKeptUpToTheCapSentOnesAlways) {
  TempDir dir;
  WriteFile(dir / "a500", std::string(500, 'a'));
  WriteFile(dir / "b2000", std::string(2000, 'b'));
  WriteFile(dir / "c300", std::string(300, 'c'));
  struct Case {
    const char* what;
    std::optional<LimitRule> rule;
    Match refused;
    std::int32_t sendable;  // matches of c300 among the refusals that are sent
    std::uint16_t limitStatus;
  };
  const Case kCases[] = {
      {"password errors",
       LimitRule{"*", kUnlimited, kUnlimited, 0},
       {"a500", "pw", kFoundPasswordError, true},
       6,
       kLimitStatusStart},
      {"not available",
       LimitRule{"*", kUnlimited, kUnlimited, 0},
       {"missing", {}, kFoundNotAvailable, true},
       6,
       kLimitStatusStart},
      {"no rule", std::nullopt, {"a500", {}, 0, true}, 0, kLimitStatusStart},
      {"byte limit",
       LimitRule{"*", kUnlimited, 1800, 0},
       {"b2000", {}, kFoundByteLimit, false},
       6,
       kFoundByteLimit},
  };
  constexpr std::int32_t kOver = 500;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    ResponderState state;
    state.limitRule = c.rule;
    RequestEntry request;
    std::vector<std::string> expectedPaths;
    std::vector<std::string> expectedLog;
    std::int32_t sent = 0;
    for (std::int32_t i = 0; i < kMaxRefusedMatches + kOver; ++i) {
      if (i % 250 == 100 && sent < c.sendable) {
        EXPECT_TRUE(AcceptMatch(state, request, dir / "c300", std::nullopt));
        EXPECT_EQ(kFoundSend, request.found.back().flags);
        expectedPaths.push_back(dir / "c300");
        ++sent;
      }
      std::optional<std::string_view> password;
      if (c.refused.entryPassword) password = *c.refused.entryPassword;
      EXPECT_EQ(c.refused.goOn, AcceptMatch(state, request, dir / c.refused.file, password));
      if (i < kMaxRefusedMatches) {
        EXPECT_EQ(c.refused.flags, request.found.back().flags);
        expectedPaths.push_back(dir / c.refused.file);
        if (c.refused.flags & kFoundPasswordError) expectedLog.push_back("Password error for a500");
      } else if (i == kMaxRefusedMatches) {
        expectedLog.push_back("Too many refused files, not all are reported.");
      }
    }
    std::vector<std::string> paths;
    for (const FoundFile& found : request.found) paths.push_back(found.path);
    EXPECT_EQ(expectedPaths, paths);
    EXPECT_EQ(c.sendable, sent);
    EXPECT_EQ(kMaxRefusedMatches, state.refusedKept);
    EXPECT_EQ(kOver, request.unkept);
    EXPECT_EQ(c.refused.flags == kFoundPasswordError ? kOver : 0, request.unkeptPasswordErrors);
    EXPECT_EQ(sent, state.fileCount);
    EXPECT_EQ(300 * sent, state.byteCount);
    EXPECT_EQ(c.limitStatus, state.limitStatus);
    EXPECT_EQ(expectedLog, log.Lines());
  }
}

TEST(AcceptMatch, PasswordErrorForAPathWithoutBaseNameShowsThePath) {
  LogCapture log;
  ResponderState state;
  RequestEntry request;
  EXPECT_TRUE(AcceptMatch(state, request, "bare", "pw"));
  EXPECT_EQ(std::vector<std::string>{"Password error for bare"}, log.Lines());
}

}  // namespace
