// SPDX-License-Identifier: MIT
#include "srif/limits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/values.h"
#include "tests/testing.h"

namespace {

// The expected pattern tells which rule was chosen, so rules in one case carry different patterns.
// Narrowing changes only the limits and leaves the pattern of the first fitting rule in place.
// That is why the unprotected, listed caller, whom both of its rules fit, still ends with "*".
TEST(ChooseLimitRule, FirstAkaThatFitsThenFirstRule) {
  struct Case {
    const char* what;
    std::vector<const char*> akas;
    std::vector<LimitRule> rules;
    std::uint16_t status;
    const char* pattern;  // nullptr: no rule
  };
  // The case for the earliest AKA depends on the loop over AKAs being the outer one. 1:1/1 is
  // tried against both rules first and fits "1:*", although "2:*" stands earlier in the list and
  // fits the second AKA. In the first case the compared address text includes the point, so a
  // pattern without one does not match it. A rule with two conditions is passed over as soon as
  // one status bit is absent.
  const Case kCases[] = {
      {"pattern against the text with point", {"2:240/1"}, {{"2:240/1", 1, 1, 0}}, 0, nullptr},
      {"net wildcard", {"2:240/1"}, {{"2:240/*", 1, 1, 0}}, 0, "2:240/*"},
      {"earliest AKA decides",
       {"1:1/1", "2:2/2"},
       {{"2:*", 1, 1, 0}, {"1:*", 2, 2, 0}},
       kStatusProtected,
       "1:*"},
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
    // A new capture for each case keeps the lines of earlier cases out of the exact comparison
    // below.
    LogCapture log;
    ResponderState state;
    // The addresses in the table have to parse, because the result is dereferenced without a
    // check.
    for (const char* aka : c.akas) state.session.remoteAkas.push_back(*ParseFtnAddress(aka));
    state.config.limitRules = c.rules;
    state.session.remoteStatus = c.status;
    EXPECT_EQ(c.pattern != nullptr, ChooseLimitRule(state));
    // This must be an ASSERT, since the lines below dereference the rule.
    ASSERT_EQ(c.pattern != nullptr, state.limitRule.has_value());
    if (c.pattern) {
      EXPECT_EQ(c.pattern, state.limitRule->pattern);
      // Comparing the whole vector also proves that nothing else was logged. Without a rule,
      // ChooseLimitRule returns before its log call, so the other branch expects no line.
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

// Without a password every AKA is only a claim: whatever rules fit any of
// them, each limit is the smallest one of them sets.
TEST(ChooseLimitRule, AnUnprotectedCallersAkasOnlyNarrow) {
  // The third rule has no condition and fits any address, so it caps whatever the first one gives
  // an unprotected caller: 100 files become 10, and 500 * kMega bytes become 10 * kMega. Quotas
  // left out of a rule act as unlimited, which is why the third rule's 30 comes through. The
  // second rule applies only to a protected caller, and even there the first rule wins for a point
  // address.
  const std::vector<LimitRule> kManPage = {
      {"2:5020/1.*", 100, 500 * kMega, 0},
      {"*", 50, 100 * kMega, kRuleProtectedOnly},
      {"*", 10, 10 * kMega, 0, 30, kUnlimited, kUnlimited, 100 * kMega}};
  struct Case {
    const char* what;
    std::vector<const char*> akas;
    std::vector<LimitRule> rules;
    std::uint16_t status;
    LimitRule chosen;  // its pattern is the first fitting rule's
  };
  // In the case that mixes two rules, "2:*" is taken first and "1:*" then narrows it. The file
  // limit stays 5 against 8, while the byte limit goes from unlimited to 1000. The four quotas
  // become 7, 900, 70 and 5000. Unlimited is -1, so a plain minimum would wrongly prefer it to any
  // real limit. The protected case stops at the first fitting rule, so its limits stay wider than
  // those of the same AKAs without protection.
  const Case kCases[] = {
      {"a point AKA claimed first",
       {"2:5020/1.5", "2:5020/7"},
       kManPage,
       kStatusUnprotected,
       {"2:5020/1.*", 10, 10 * kMega, 0, 30, kUnlimited, kUnlimited, 100 * kMega}},
      {"the point AKA alone",
       {"2:5020/1.5"},
       kManPage,
       kStatusUnprotected | kStatusListed,
       {"2:5020/1.*", 10, 10 * kMega, 0, 30, kUnlimited, kUnlimited, 100 * kMega}},
      {"no status word counts as unprotected",
       {"2:5020/1.5"},
       kManPage,
       0,
       {"2:5020/1.*", 10, 10 * kMega, 0, 30, kUnlimited, kUnlimited, 100 * kMega}},
      {"a protected point keeps its rule",
       {"2:5020/1.5", "2:5020/7"},
       kManPage,
       kStatusProtected,
       {"2:5020/1.*", 100, 500 * kMega, 0}},
      {"each limit from another rule",
       {"2:2/1", "1:1/1"},
       {{"2:*", 5, kUnlimited, 0, kUnlimited, 900, 70, kUnlimited},
        {"1:*", 8, 1000, 0, 7, kUnlimited, 90, 5000}},
       kStatusUnprotected,
       {"2:*", 5, 1000, 0, 7, 900, 70, 5000}},
      {"a rule whose condition fails narrows nothing",
       {"2:2/1"},
       {{"2:*", 5, 500, 0}, {"*", 1, 1, kRuleListedOnly}},
       kStatusUnprotected | kStatusUnlisted,
       {"2:*", 5, 500, 0}},
      {"an AKA that fits no rule changes nothing",
       {"3:3/3", "2:2/1"},
       {{"2:*", 5, 500, 0}},
       kStatusUnprotected,
       {"2:*", 5, 500, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    ResponderState state;
    for (const char* aka : c.akas) state.session.remoteAkas.push_back(*ParseFtnAddress(aka));
    state.config.limitRules = c.rules;
    state.session.remoteStatus = c.status;
    ASSERT_TRUE(ChooseLimitRule(state));
    const LimitRule& rule = *state.limitRule;
    // The pattern and the six limits are compared one by one. The rule's flags are not, because
    // narrowing leaves those of the first fitting rule untouched and they no longer matter once
    // the rule is chosen.
    EXPECT_EQ(c.chosen.pattern, rule.pattern);
    EXPECT_EQ(c.chosen.fileLimit, rule.fileLimit);
    EXPECT_EQ(c.chosen.byteLimit, rule.byteLimit);
    EXPECT_EQ(c.chosen.dayFiles, rule.dayFiles);
    EXPECT_EQ(c.chosen.dayBytes, rule.dayBytes);
    EXPECT_EQ(c.chosen.weekFiles, rule.weekFiles);
    EXPECT_EQ(c.chosen.weekBytes, rule.weekBytes);
    // One line is expected however many rules took part, because logging comes after both loops.
    // It shows the narrowed values, not those of the first rule.
    EXPECT_EQ(std::vector<std::string>{"Limits used: " + std::to_string(c.chosen.fileLimit) +
                                       " files / " + std::to_string(c.chosen.byteLimit) +
                                       " bytes (unlimited: -1)"},
              log.Lines());
  }
}

// A sequence of matches, each with the password the index entry carries, and
// the decisions AcceptMatch records.
struct Match {
  const char* file;  // a file of the fixture
  // An empty optional means an entry without a password, which suits any request. An empty string
  // is a password of its own and fits only a request that carries an empty one.
  std::optional<const char*> entryPassword;
  // The exact flags of the record, not just a bit to look for. 0 stands for a match that is
  // neither sent nor refused for a stated reason, as happens without a rule.
  std::uint16_t flags;
  // The expected return value. Only a limit makes it false; a wrong password, an unavailable file
  // or an update word lets the scan go on.
  bool goOn;
};

// Files of the fixture, with modification time kOld (a500, b450, c300) or
// kNew (new100).
constexpr std::int64_t kOld = 1000000000;
// The update cases ask for kOld itself, so they test the boundary: equal times fail "+" and pass
// "-", and this later time does the reverse.
constexpr std::int64_t kNew = 1700000000;

void MakeMatchFixture(const TempDir& dir) {
  // The sizes are part of the expected totals: 500 + 450 is 950, and 500 + 300 is 800. Changing
  // one means recalculating the limits and totals in the tables below.
  WriteFile(dir / "a500", std::string(500, 'a'));
  WriteFile(dir / "b450", std::string(450, 'b'));
  WriteFile(dir / "c300", std::string(300, 'c'));
  WriteFile(dir / "new100", std::string(100, 'n'));
  // These four exist as readable regular files, so only the characters in their names can cause
  // the refusal. Their contents do not matter, because the path is checked before the file is
  // opened.
  WriteFile(dir / "two words", "x");
  WriteFile(dir / "tab\there", "x");
  WriteFile(dir / "cr\rhere", "x");
  WriteFile(dir / "del\x7fhere", "x");
  mkdir((dir / "subdir").c_str(), 0700);
  // A plain open of a FIFO for reading waits for a writer, so the code under test must reject this
  // one without blocking or the test would hang.
  mkfifo((dir / "fifo").c_str(), 0600);
  // The link leads to a readable regular file, so its refusal comes from being a link and not from
  // its target.
  EXPECT_EQ(0, symlink((dir / "a500").c_str(), (dir / "link").c_str()));
  for (const char* name : {"a500", "b450", "c300", "new100"}) {
    const std::int64_t mtime = std::string(name) == "new100" ? kNew : kOld;
    // utimes takes the access time first and the modification time second. Setting them explicitly
    // makes the update cases independent of when the test runs.
    const timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    utimes((dir / name).c_str(), times);
  }
}

// Within a case the matches share one state and one request, so each decision builds on the totals
// and sent files left by the earlier ones. The loop goes on after a false result, which lets a
// case show that a smaller file can still be sent after a limit was hit.
TEST(AcceptMatch, PasswordsFilesUpdateWordsAndLimits) {
  TempDir dir;
  MakeMatchFixture(dir);
  struct Case {
    const char* what;
    // Placed directly in the state, without ChooseLimitRule. No rule at all differs from an
    // unlimited rule: the former sends nothing.
    std::optional<LimitRule> rule;
    std::optional<std::string> requestPassword;
    std::vector<Match> matches;
    std::int32_t files;
    std::int64_t bytes;
    // Stays at kLimitStatusStart until a limit is hit. After that it keeps the limit's flags even
    // when a later file fits, as c300 does after b450.
    std::uint16_t limitStatus;
    std::vector<std::string> messages;  // with "@" for the fixture's directory
    char updateSign = 0;
    std::int64_t updateTime = 0;
    // Minutes, with -1 for no time limit. At 200 baud one minute carries 200 * 60 / 10 = 1200
    // bytes. a500 and b450 use 950, and the repeated a500 adds nothing. c300 would make 1250 and
    // is refused, then new100 brings the total to 1050.
    std::int32_t srifTime = -1;
    std::int32_t srifBaud = 0;
  };
  const LimitRule kUnlimitedRule{"*", kUnlimited, kUnlimited, 0};
  // With a byte limit of 900, b450 would raise the total from 500 to 950 and is refused without
  // being added, so c300 still fits at 800. With limits of 1 file and 600 bytes, b450 breaks both:
  // the record carries both flags, but the log names only the file limit, which LogRefusal tests
  // first. Reaching a limit exactly, 2 files and 950 bytes, is allowed. In the "+t" case the file
  // limit is 1, so new100 can go out only because the refused a500 was not counted.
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
       {"Over the byte limit: b450 (line 7: F*)"}},
      {"file limit 0",
       LimitRule{"*", 0, kUnlimited, 0},
       {},
       {{"a500", {}, kFoundFileLimit, false}},
       0,
       0,
       kFoundFileLimit,
       {"Over the file limit: a500 (line 7: F*)"}},
      {"both limits at once",
       LimitRule{"*", 1, 600, 0},
       {},
       {{"a500", {}, kFoundSend, true}, {"b450", {}, kFoundFileLimit | kFoundByteLimit, false}},
       1,
       500,
       kFoundFileLimit | kFoundByteLimit,
       {"Over the file limit: b450 (line 7: F*)"}},
      {"exactly at the limits is within them",
       LimitRule{"*", 2, 950, 0},
       {},
       {{"a500", {}, kFoundSend, true}, {"b450", {}, kFoundSend, true}},
       2,
       950,
       kLimitStatusStart,
       {}},
      {"no readable regular file: not counted, scan goes on",
       kUnlimitedRule,
       {},
       {{"missing", {}, kFoundNotAvailable, true},
        {"subdir", {}, kFoundNotAvailable, true},
        {"fifo", {}, kFoundNotAvailable, true},
        {"link", {}, kFoundNotAvailable, true}},
       0,
       0,
       kLimitStatusStart,
       {"Not available: @/missing (line 7: F*) (No such file or directory)",
        "Not available: @/subdir (line 7: F*) (not a regular file)",
        "Not available: @/fifo (line 7: F*) (not a regular file)",
        "Not available: @/link (line 7: F*) (Too many levels of symbolic links)"}},
      {"paths the mailer cannot carry are never named",
       kUnlimitedRule,
       {},
       {{"two words", {}, kFoundNotAvailable, true},
        {"tab\there", {}, kFoundNotAvailable, true},
        {"cr\rhere", {}, kFoundNotAvailable, true},
        {"del\x7fhere", {}, kFoundNotAvailable, true}},
       0,
       0,
       kLimitStatusStart,
       {"Not available: @/two words (line 7: F*) (a blank or control character in the path)",
        "Not available: @/tab\\there (line 7: F*) (a blank or control character in the path)",
        "Not available: @/cr\\rhere (line 7: F*) (a blank or control character in the path)",
        "Not available: @/del\\x7Fhere (line 7: F*) (a blank or control character in the path)"}},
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
       {"Password error for a500 (line 7: F*)"}},
      {"a password sent for a file that needs none is ignored",
       kUnlimitedRule,
       "pw",
       {{"a500", "pw", kFoundSend, true},
        {"b450", "PW", kFoundPasswordError, true},
        {"c300", {}, kFoundSend, true}},
       2,
       800,
       kLimitStatusStart,
       {"Password error for b450 (line 7: F*)"}},
      {"empty password fits only an empty entry password",
       kUnlimitedRule,
       "",
       {{"a500", "", kFoundSend, true}, {"b450", "x", kFoundPasswordError, true}},
       1,
       500,
       kLimitStatusStart,
       {"Password error for b450 (line 7: F*)"}},
      {"+t: only files newer than t, the others neither counted nor stopping",
       LimitRule{"*", 1, kUnlimited, 0},
       {},
       {{"a500", {}, kFoundNotNewer, true}, {"new100", {}, kFoundSend, true}},
       1,
       100,
       kLimitStatusStart,
       {"Not newer than asked: a500 (line 7: F*)"},
       '+',
       kOld},  // equal times are not newer
      {"-t: only files not newer than t",
       kUnlimitedRule,
       {},
       {{"a500", {}, kFoundSend, true}, {"new100", {}, kFoundNewer, true}},
       1,
       500,
       kLimitStatusStart,
       {"Newer than asked: new100 (line 7: F*)"},
       '-',
       kOld},
      {"session time: 200 baud for 1 minute carry 1200 bytes",
       kUnlimitedRule,
       {},
       {{"a500", {}, kFoundSend, true},
        {"b450", {}, kFoundSend, true},
        {"a500", {}, kFoundSend, true},  // already sent: neither named nor counted again
        {"c300", {}, kFoundTimeLimit, false},
        {"new100", {}, kFoundSend, true}},
       3,
       1050,
       kFoundTimeLimit,
       {"Over the session's time: c300 (line 7: F*)"},
       0,
       0,
       1,
       200},
      {"session time 0 lets nothing through",
       kUnlimitedRule,
       {},
       {{"a500", {}, kFoundTimeLimit, false}},
       0,
       0,
       kFoundTimeLimit,
       {"Over the session's time: a500 (line 7: F*)"},
       0,
       0,
       0,
       115200},
      {"a session time beyond 64 bits of bytes limits nothing",
       kUnlimitedRule,
       {},
       {{"a500", {}, kFoundSend, true}},
       1,
       500,
       kLimitStatusStart,
       {},
       0,
       0,
       std::numeric_limits<std::int32_t>::max(),
       std::numeric_limits<std::int32_t>::max()},
      {"session time -1 limits nothing",
       kUnlimitedRule,
       {},
       {{"a500", {}, kFoundSend, true}},
       1,
       500,
       kLimitStatusStart,
       {},
       0,
       0,
       -1,
       115200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    ResponderState state;
    state.limitRule = c.rule;
    state.session.srifTime = c.srifTime;
    state.session.srifBaud = c.srifBaud;
    // Without this mode bit LogRefusal says nothing about files held back by an update word, and
    // the two messages expected for them would be absent.
    state.config.modeFlags = kModeLogRequest;
    RequestEntry request;
    request.name = "F*";
    request.lineNumber = 7;
    request.password = c.requestPassword;
    request.updateSign = c.updateSign;
    request.updateTime = c.updateTime;
    for (const Match& m : c.matches) {
      SCOPED_TRACE(m.file);
      std::optional<std::string_view> password;
      if (m.entryPassword) password = *m.entryPassword;
      // A file already sent adds no record, so back() would still be the record of an earlier
      // match. Comparing the sizes detects this and skips the checks that would read the wrong
      // record.
      const std::size_t before = request.found.size();
      EXPECT_EQ(m.goOn, AcceptMatch(state, request, dir / m.file, password));
      if (request.found.size() == before) continue;  // a file already sent
      EXPECT_EQ(m.flags, request.found.back().flags);
      // The record keeps the path unescaped, even with a tab or a carriage return in it; only the
      // log lines escape such bytes.
      EXPECT_EQ(dir / m.file, request.found.back().path);
    }
    EXPECT_EQ(c.files, state.tally.fileCount);
    EXPECT_EQ(c.bytes, state.tally.byteCount);
    EXPECT_EQ(c.limitStatus, state.tally.limitStatus);
    std::vector<std::string> messages;
    for (std::string line : c.messages) {
      // The temporary directory is known only at run time, so the first "@" of a message is
      // replaced by its path. Messages that show just the base name have no "@" and are used as
      // they stand.
      const std::size_t at = line.find('@');
      messages.push_back(at == std::string::npos ? line : line.replace(at, 1, dir.path()));
    }
    EXPECT_EQ(messages, log.Lines());
    EXPECT_TRUE(request.sentAbove.empty());  // the same line that sent it
  }
}

// One file, one answer: a file is named once, under the first line that sent
// it; a later line counts it as already sent; a refusal does not count as an
// answer, so a later line with the password still sends it.
TEST(AcceptMatch, OneFileOneAnswer) {
  TempDir dir;
  MakeMatchFixture(dir);
  LogCapture log;
  ResponderState state;
  state.limitRule = LimitRule{"*", kUnlimited, kUnlimited, 0};
  // The list gets its full size before references into it are taken, since growing a vector can
  // move its elements. AcceptMatch also compares the address of the request with the one stored
  // for a sent file, so the entries must stay where they are.
  state.requests.resize(3);
  RequestEntry& plain = state.requests[0];
  RequestEntry& withPassword = state.requests[1];
  RequestEntry& again = state.requests[2];
  withPassword.password = "pw";
  // This line carries no password, so a500 is refused and stays untaken, which leaves it free for
  // the second line.
  EXPECT_TRUE(AcceptMatch(state, plain, dir / "a500", "pw"));
  EXPECT_TRUE(AcceptMatch(state, plain, dir / "b450", std::nullopt));
  EXPECT_TRUE(AcceptMatch(state, plain, dir / "b450", std::nullopt));  // AutoMagic's second name
  EXPECT_TRUE(AcceptMatch(state, withPassword, dir / "a500", "pw"));
  EXPECT_TRUE(AcceptMatch(state, withPassword, dir / "b450", std::nullopt));
  // The third line has no password either, yet this is not a password error: the check for a file
  // already sent comes before the password check. In the reverse order a refusal would appear in
  // again.found.
  EXPECT_TRUE(AcceptMatch(state, again, dir / "a500", "pw"));
  EXPECT_TRUE(AcceptMatch(state, again, dir / "b450", std::nullopt));
  ASSERT_EQ(2u, plain.found.size());
  EXPECT_EQ(kFoundPasswordError, plain.found[0].flags);
  EXPECT_EQ(kFoundSend, plain.found[1].flags);
  EXPECT_TRUE(plain.sentAbove.empty());
  ASSERT_EQ(1u, withPassword.found.size());
  EXPECT_EQ(kFoundSend, withPassword.found[0].flags);
  EXPECT_EQ(std::vector<std::string>{dir / "b450"}, withPassword.sentAbove);
  EXPECT_TRUE(again.found.empty());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{dir / "a500", dir / "b450"}), again.sentAbove);
  // b450 is matched four times and a500 three times, but each is counted once: 500 + 450 bytes.
  EXPECT_EQ(2, state.tally.fileCount);
  EXPECT_EQ(950, state.tally.byteCount);
}

// A file the responder cannot open for reading is never named, whatever its
// permission bits say to a check of access.
TEST(AcceptMatch, AnUnreadableFileIsNotAvailable) {
  TempDir dir;
  WriteFile(dir / "locked", "secret");
  ASSERT_EQ(0, chmod((dir / "locked").c_str(), 0));
  // Lets another user reach the file through the directory. Otherwise the refusal could come from
  // the directory's mode and would prove nothing about the file's own.
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  // Root can read a file whatever its mode, so the check needs an ordinary user. The switch cannot
  // be undone, which is why it happens in a child process.
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group has to change first, because after setuid the process no longer has the right to
    // change it. Exit code 2 separates a failed switch from a wrong decision, which gives 1.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    LogCapture log;
    ResponderState state;
    state.limitRule = LimitRule{"*", kUnlimited, kUnlimited, 0};
    RequestEntry request;
    const bool goOn = AcceptMatch(state, request, dir / "locked", std::nullopt);
    // A failed expectation in the child would not reach the parent, so the outcome travels as the
    // exit code. _exit runs no destructors or exit handlers, so the child does not clean up
    // objects that the parent still uses.
    _exit(goOn && request.found.size() == 1 && request.found[0].flags == kFoundNotAvailable &&
                  state.tally.fileCount == 0
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  // The exit code has a meaning only if the child ended normally and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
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
  // Six separate files are needed because a file goes out only once per answer; a repeated one
  // would add neither a record nor a count.
  for (int n = 0; n < 6; ++n) WriteFile(dir / ("c300-" + std::to_string(n)), std::string(300, 'c'));
  struct Case {
    const char* what;
    std::optional<LimitRule> rule;
    // Offered again on every pass. A refusal does not mark the file as taken, so the same file can
    // be refused any number of times.
    Match refused;
    std::int32_t sendable;  // files c300-n among the refusals that are sent
    std::uint16_t limitStatus;
  };
  // The byte limit of 1800 is exactly the six files of 300 bytes, so all of them fit, while b2000
  // exceeds it even before anything is sent. Without a rule the records have no flags but still
  // use up the cap, since anything not sent counts towards it.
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
    request.name = "*";
    request.lineNumber = 1;
    std::vector<std::string> expectedPaths;
    std::vector<std::string> expectedLog;
    std::int32_t sent = 0;
    for (std::int32_t i = 0; i < kMaxRefusedMatches + kOver; ++i) {
      // The files go out at passes 100, 350, 600, 850, 1100 and 1350. For the sixth to be reached,
      // kMaxRefusedMatches + kOver must be greater than 1350, so a much smaller cap would need a
      // shorter interval here.
      if (i % 250 == 100 && sent < c.sendable) {
        const std::string file = dir / ("c300-" + std::to_string(sent));
        EXPECT_TRUE(AcceptMatch(state, request, file, std::nullopt));
        EXPECT_EQ(kFoundSend, request.found.back().flags);
        expectedPaths.push_back(file);
        ++sent;
      }
      std::optional<std::string_view> password;
      if (c.refused.entryPassword) password = *c.refused.entryPassword;
      // The result must be the same before and after the cap is reached: the cap limits what is
      // recorded, not what is decided.
      EXPECT_EQ(c.refused.goOn, AcceptMatch(state, request, dir / c.refused.file, password));
      if (i < kMaxRefusedMatches) {
        EXPECT_EQ(c.refused.flags, request.found.back().flags);
        expectedPaths.push_back(dir / c.refused.file);
        if (c.refused.flags & kFoundPasswordError) {
          expectedLog.push_back("Password error for a500 (line 1: *)");
        } else if (c.refused.flags & kFoundNotAvailable) {
          expectedLog.push_back("Not available: " + dir / "missing" +
                                " (line 1: *) (No such file or directory)");
        } else if (c.refused.flags & kFoundByteLimit) {
          expectedLog.push_back("Over the byte limit: b2000 (line 1: *)");
        }
      } else if (i == kMaxRefusedMatches) {
        expectedLog.push_back("Too many refused files, not all are reported.");
      }
    }
    std::vector<std::string> paths;
    for (const FoundFile& found : request.found) paths.emplace_back(found.path);
    EXPECT_EQ(expectedPaths, paths);
    EXPECT_EQ(c.sendable, sent);
    // The counter stops at the cap, and the kOver refusals beyond it appear only in the request's
    // own counts. Password errors among them are counted a second time, separately.
    EXPECT_EQ(kMaxRefusedMatches, state.tally.refusedKept);
    EXPECT_EQ(kOver, request.unkept);
    EXPECT_EQ(c.refused.flags == kFoundPasswordError ? kOver : 0, request.unkeptPasswordErrors);
    EXPECT_EQ(sent, state.tally.fileCount);
    EXPECT_EQ(300 * sent, state.tally.byteCount);
    EXPECT_EQ(c.limitStatus, state.tally.limitStatus);
    EXPECT_EQ(expectedLog, log.Lines());
  }
}

// The state has no limit rule and the file need not exist, because the password is checked before
// either matters. BaseName yields nothing for a path without a directory part, so ShownName falls
// back to the whole path instead of logging an empty name.
TEST(AcceptMatch, PasswordErrorForAPathWithoutBaseNameShowsThePath) {
  LogCapture log;
  ResponderState state;
  RequestEntry request;
  request.name = "BARE";
  request.lineNumber = 2;
  EXPECT_TRUE(AcceptMatch(state, request, "bare", "pw"));
  EXPECT_EQ(std::vector<std::string>{"Password error for bare (line 2: BARE)"}, log.Lines());
}

}  // namespace
