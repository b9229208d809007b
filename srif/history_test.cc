// SPDX-License-Identifier: MIT
// The responder's history over a real database file: quotas across
// sessions and AKAs, the record of an answer, pruning, and what an answer
// gets when the history cannot be used.
#include "srif/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/downloads.h"
#include "history/testing.h"
#include "srif/responder_config.h"
#include "srif/srif_reader.h"
#include "tests/testing.h"

namespace {

// Tests that pass a time themselves measure from this fixed moment, so a window edge never depends
// on the clock. The recorded answer's time is compared as this very number.
constexpr std::time_t kNow = 1800000000;
constexpr std::int64_t kHour = 3600;

// The parse result is dereferenced unchecked, so the texts must be valid addresses. Order is kept:
// Answer makes the first one the remote address.
std::vector<FtnAddress> Akas(const std::vector<const char*>& texts) {
  std::vector<FtnAddress> akas;
  for (const char* text : texts) akas.push_back(*ParseFtnAddress(text));
  return akas;
}

// An answer whose files, of these sizes, were all marked Send by the search.
ResponderState Answer(std::vector<FtnAddress> akas, std::uint16_t status,
                      std::vector<std::int64_t> sizes) {
  ResponderState state;
  state.session.sysop = "Ann Other";
  state.session.remoteAkas = std::move(akas);
  // Read from the session because `akas` has just been moved from. The list must not be empty, as
  // front() needs an element.
  state.remoteAddress = state.session.remoteAkas.front();
  state.session.remoteStatus = status;
  RequestEntry request;
  request.name = "*.ZIP";
  request.lineNumber = 1;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The path text is kept in the state's own fileAccess, since the string built here dies with
    // the statement. The names run from /srv/f0.zip, which later tests look up in the database.
    request.found.push_back(
        {KeepText(state.fileAccess, "/srv/f" + std::to_string(i) + ".zip"), sizes[i], kFoundSend});
    // These files do not pass through TallyFile, so the totals are raised by hand to agree with
    // the files marked Send. takenFiles is left as it was.
    state.tally.fileCount += 1;
    state.tally.byteCount += sizes[i];
  }
  state.requests.push_back(std::move(request));
  return state;
}

// Files of these sizes found for request `line` of `state` and handed to
// the tally, as the search hands them; all within the rule's limits.
void Take(ResponderState& state, const std::vector<std::int64_t>& sizes, std::size_t line = 0) {
  // This reference stays good through the loop because only `found` grows here. Appending to
  // state.requests in between could leave it dangling.
  RequestEntry& request = state.requests[line];
  for (const std::int64_t size : sizes) {
    const std::string path =
        "/srv/t" + std::to_string(line) + "-" + std::to_string(request.found.size()) + ".zip";
    FoundFile file{KeepText(state.fileAccess, path), size, 0};
    // True means taken, not sent: a file over a quota also passes here, carries the quota's flag
    // and is kept in `found`. A failed assertion leaves only this helper, and the calling test
    // runs on.
    ASSERT_TRUE(TallyFile(state, request, file));
    request.found.push_back(std::move(file));
  }
}

LimitRule Rule(const std::string& words) {
  TokenList tokens = SplitTokens("Limit * " + words);
  ResponderConfig rules;
  EXPECT_TRUE(HandleLimit(rules, tokens, LoneLine(1)));
  // The check above does not stop the test, so a rule that failed to parse falls back to an empty
  // one instead of reading past an empty list.
  return rules.limitRules.empty() ? LimitRule{} : rules.limitRules[0];
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history_ = OpenHistory(path_, HistoryAccess::kWrite);
    // A fatal failure in SetUp makes the framework skip the test body, which may therefore use
    // history_ without checking it.
    ASSERT_TRUE(history_ && history_->db);
  }
  void Record(const ResponderState& state, std::time_t when) {
    Transaction transaction;
    ASSERT_TRUE(BeginTransaction(*history_, HistoryAccess::kWrite, transaction));
    // No real paths are passed, so the files are recorded by their own paths. The record points
    // into its arguments and is therefore used within the same expression, while the empty list
    // still exists.
    ASSERT_TRUE(RecordAnswer(*history_, RecordOf(state, {}), when));
    ASSERT_TRUE(CommitTransaction(transaction));
  }
  std::string Scalar(const std::string& sql) { return HistoryScalar(*history_, sql); }

  // Declaration order matters: path_ is built from dir_, and members are destroyed in reverse, so
  // history_ goes before the directory that holds its file.
  TempDir dir_;
  const std::string path_ = dir_ / "history.db";
  LogCapture log_;
  std::optional<History> history_;
};

struct Earlier {
  const char* aka;
  std::uint16_t status;
  std::int64_t age;  // seconds before now
  std::vector<std::int64_t> sizes;
  const char* callerId = nullptr;  // the SRIF's CallerID; none without
};

// `flags` needs one entry for each entry of `sizes`. The checks loop over `flags`, so a shorter
// list would leave the last files unchecked.
struct QuotaCase {
  const char* name;
  const char* rule;  // the quota words after "Limit *"
  std::vector<Earlier> earlier;
  std::vector<const char*> akas;  // this caller's
  std::uint16_t status;
  std::vector<std::int64_t> sizes;
  std::vector<std::uint16_t> flags;  // per file of this answer
  const char* callerId = nullptr;
};

TEST_F(HistoryTest, QuotasCountWhatWasNamedToTheCallerBefore) {
  constexpr std::uint16_t S = kFoundSend, D = kFoundDayQuota, W = kFoundWeekQuota;
  constexpr std::uint16_t P = kStatusProtected;
  // Ages lie on both sides of each window: 1 and 25 hours for the day, 72 hours and 8 days for the
  // week. In the day bytes case 60 of 100 are used: 50 would make 110 and is refused, 30 makes 90
  // and is sent, then 11 would make 101 and is refused. A refused file uses up nothing.
  const QuotaCase kCases[] = {
      {"day files", "Day Files 3", {{"2:2/1", 0, 1 * kHour, {1, 1}}}, {"2:2/1"}, 0, {1, 1}, {S, D}},
      {"day files, yesterday's not counted",
       "Day Files 3",
       {{"2:2/1", 0, 25 * kHour, {1, 1}}},
       {"2:2/1"},
       0,
       {1, 1},
       {S, S}},
      {"week files",
       "Week Files 3",
       {{"2:2/1", 0, 72 * kHour, {1, 1}}},
       {"2:2/1"},
       0,
       {1, 1},
       {S, W}},
      {"week files, last week's not counted",
       "Week Files 3",
       {{"2:2/1", 0, 8 * 24 * kHour, {1, 1}}},
       {"2:2/1"},
       0,
       {1, 1},
       {S, S}},
      {"day bytes: a smaller later file still fits",
       "Day Bytes 100",
       {{"2:2/1", 0, kHour, {60}}},
       {"2:2/1"},
       0,
       {50, 30, 11},
       {D, S, D}},
      {"week bytes",
       "Week Bytes 100",
       {{"2:2/1", 0, 100 * kHour, {60}}},
       {"2:2/1"},
       0,
       {50, 40},
       {W, S}},
      {"the day checked first",
       "Day Files 1 Week Files 1",
       {{"2:2/1", 0, kHour, {1}}},
       {"2:2/1"},
       0,
       {1},
       {D}},
      {"both quotas of one rule",
       "Day Files 5 Week Files 3",
       {{"2:2/1", 0, 30 * kHour, {1, 1}}},
       {"2:2/1"},
       0,
       {1, 1},
       {S, W}},
      {"over several AKAs",
       "Day Files 3",
       {{"2:2/1", 0, kHour, {1}}, {"1:1/1@fidonet", 0, kHour, {1}}},
       {"2:2/1", "1:1/1"},
       0,
       {1, 1},
       {S, D}},
      {"another caller's answers",
       "Day Files 1",
       {{"2:2/9", 0, kHour, {1, 1}}},
       {"2:2/1"},
       0,
       {1},
       {S}},
      {"a protected session counts protected answers only",
       "Day Files 2",
       {{"2:2/1", 0, kHour, {1, 1}}, {"2:2/1", P, kHour, {1}}},
       {"2:2/1"},
       P,
       {1, 1},
       {S, D}},
      {"an unprotected session counts every answer",
       "Day Files 2",
       {{"2:2/1", P, kHour, {1}}},
       {"2:2/1"},
       0,
       {1, 1},
       {S, D}},
      {"a fresh AKA from the same address",
       "Day Files 3",
       {{"2:5020/7.1", 0, kHour, {1, 1}, "192.0.2.7"}},
       {"2:5020/7.2"},
       0,
       {1, 1},
       {S, D},
       "192.0.2.7"},
      {"an IPv6 caller by its /64",
       "Day Files 3",
       {{"2:5020/7.1", 0, kHour, {1, 1}, "2001:db8:1:2::5"}},
       {"2:5020/7.2"},
       0,
       {1, 1},
       {S, D},
       "2001:db8:1:2:ffff::9"},
      {"another /64 is another caller",
       "Day Files 3",
       {{"2:5020/7.1", 0, kHour, {1, 1}, "2001:db8:1:2::5"}},
       {"2:5020/7.2"},
       0,
       {1, 1},
       {S, S},
       "2001:db8:1:3::5"},
      {"an answer to an AKA and from the address counts once",
       "Day Files 2",
       {{"2:2/1", 0, kHour, {1}, "192.0.2.7"}},
       {"2:2/1"},
       0,
       {1, 1},
       {S, D},
       "192.0.2.7"},
      {"without CallerID the AKAs alone count",
       "Day Files 3",
       {{"2:5020/7.1", 0, kHour, {1, 1}, "192.0.2.7"}},
       {"2:5020/7.2"},
       0,
       {1, 1},
       {S, S}},
      {"a protected session is counted by its AKAs only",
       "Day Files 3",
       {{"2:5020/7.1", 0, kHour, {1, 1}, "192.0.2.7"}, {"2:2/1", P, 2 * kHour, {1}, "192.0.2.7"}},
       {"2:2/1"},
       P,
       {1, 1},
       {S, S},
       "192.0.2.7"},
  };
  for (const QuotaCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so it is emptied first. Otherwise the answers of one case
    // would count against the quotas of the next.
    ASSERT_TRUE(HistoryExecute(*history_,
                               "DELETE FROM answers; DELETE FROM callers; DELETE FROM files; "
                               "DELETE FROM requests"));
    for (const Earlier& e : c.earlier) {
      ResponderState earlier = Answer(Akas({e.aka}), e.status, e.sizes);
      if (e.callerId) earlier.session.callerId = e.callerId;
      Record(earlier, kNow - e.age);
    }

    ResponderState state = Answer(Akas(c.akas), c.status, {});
    if (c.callerId) state.session.callerId = c.callerId;
    state.limitRule = Rule(c.rule);
    int counts = 0;
    // The lambda refers to the state that holds it, so `state` must not be moved or copied from
    // here on. The caller's scope is worked out when the lambda runs, from the AKAs, status and
    // CallerID set above.
    state.tally.countQuotas = [&] {
      ++counts;
      return CountQuotaUse(*history_, QuotaScopeOf(state), kNow);
    };
    Take(state, c.sizes);
    // The later files are decided from that one count plus what this answer has already sent,
    // without going back to the database.
    EXPECT_EQ(1, counts);  // when the first file was taken

    std::int32_t files = 0;
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < c.flags.size(); ++i) {
      const FoundFile& file = state.requests[0].found[i];
      EXPECT_EQ(c.flags[i], file.flags) << "file " << i;
      if (file.flags & kFoundSend) {
        files += 1;
        bytes += file.size;
      }
    }
    EXPECT_EQ(files, state.tally.fileCount);
    EXPECT_EQ(bytes, state.tally.byteCount);
    // takenFiles includes the files a quota refused. With sizes 50, 30 and 11 in the day bytes
    // case it is 3, while fileCount is 1.
    EXPECT_EQ(static_cast<std::int32_t>(c.sizes.size()), state.tally.takenFiles);
    // Counted again by the same statements, nothing changed: the decisions stand.
    const std::optional<QuotaUse> again = CountQuotaUse(*history_, QuotaScopeOf(state), kNow);
    ASSERT_TRUE(again);
    // This answer has not been recorded, so the second count cannot include its own files.
    // Settling starts again from the history's numbers and must arrive at the same flags.
    SettleQuotas(state, *again);
    for (std::size_t i = 0; i < c.flags.size(); ++i) {
      EXPECT_EQ(c.flags[i], state.requests[0].found[i].flags) << "settled file " << i;
    }
    EXPECT_EQ(files, state.tally.fileCount);
  }
}

// The quotas are decided as the search finds the files, and settled by what
// the history counts in the write transaction: in the answer's order.
TEST(SettleQuotas, DecidesAgainOnlyWhenTheCountsOrTheOrderDiffer) {
  constexpr std::uint16_t S = kFoundSend, D = kFoundDayQuota, W = kFoundWeekQuota;
  struct Found {
    std::size_t line;
    std::int64_t size;
  };
  struct Case {
    const char* name;
    const char* rule;
    // The last number of a QuotaUse is the week's bytes: {0, 0, 1, 60} leaves 40 of 100, so 50 is
    // refused, 30 fits and 15 would make 105.
    QuotaUse counted;                               // at the search
    std::vector<Found> taken;                       // in the search's order
    QuotaUse settled;                               // in the transaction
    std::vector<std::vector<std::uint16_t>> found;  // the flags, per line
    // One line is expected for a quota however many files it refuses: the parallel cases refuse
    // two files and log once.
    std::vector<std::string> log;
  };
  const Case kCases[] = {
      {"the same counts",
       "Day Files 2",
       {},
       {{0, 5}, {0, 5}, {1, 5}},
       {},
       {{S, S}, {D}},
       {"daily quota exceeded"}},
      {"a parallel answer took the quota meanwhile",
       "Day Files 3",
       {},
       {{0, 5}, {0, 5}, {1, 5}},
       {2, 10, 2, 10},
       {{S, D}, {D}},
       {"daily quota exceeded"}},
      {"a parallel answer took bytes: a smaller later file still fits",
       "Week Bytes 100",
       {},
       {{0, 50}, {0, 30}, {1, 15}},
       {0, 0, 1, 60},
       {{W, S}, {W}},
       {"weekly quota exceeded"}},
      {"counts that fell (pruned meanwhile) give room",
       "Day Files 2",
       {1, 5, 1, 5},
       {{0, 5}, {0, 5}},
       {},
       {{S, S}, {}},
       {}},
      // A later index found a file for an earlier line: the answer's order
      // decides, not the search's.
      {"found out of the answer's order",
       "Day Files 1",
       {},
       {{1, 5}, {0, 5}},
       {},
       {{S}, {D}},
       {"daily quota exceeded"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ResponderState state = Answer(Akas({"2:2/1"}), 0, {});
    // The copy is made before any file is taken, so both lines start without files.
    state.requests.push_back(state.requests[0]);
    state.requests[1].lineNumber = 2;
    state.limitRule = Rule(c.rule);
    state.tally.countQuotas = [&] { return std::optional<QuotaUse>(c.counted); };
    // Files are handed over one at a time because the search's order may jump between lines, and a
    // single call of Take serves only one line.
    for (const Found& found : c.taken) Take(state, {found.size}, found.line);
    SettleQuotas(state, c.settled);
    std::int32_t files = 0;
    for (std::size_t line = 0; line < c.found.size(); ++line) {
      std::vector<std::uint16_t> flags;
      for (const FoundFile& file : state.requests[line].found) {
        flags.push_back(file.flags);
        files += (file.flags & kFoundSend) != 0;
      }
      EXPECT_EQ(c.found[line], flags) << "line " << line;
    }
    // Settling must correct the total in both directions. In the case of fallen counts the search
    // sends one file and settling makes it two.
    EXPECT_EQ(files, state.tally.fileCount);
    // The case of fallen counts expects no line although its second file was over the quota at the
    // search. A refusal is therefore logged when it is settled, not when it is first decided.
    EXPECT_EQ(c.log, log.Lines());
  }
}

TEST(TallyFile, CountsTheQuotasOnlyForAFileItTakes) {
  ResponderState state = Answer(Akas({"2:2/1"}), 0, {});
  state.limitRule = Rule("Files 1 Day Files 5");
  int counts = 0;
  state.tally.countQuotas = [&] {
    ++counts;
    return std::optional<QuotaUse>(QuotaUse{});
  };
  FoundFile file{"/srv/big.zip", 10, 0};
  // Zero is a real limit that refuses the file, not a sign for no limit. The plain limits are
  // tested before the quotas, so a file refused here costs no look into the history.
  state.limitRule->fileLimit = 0;
  EXPECT_FALSE(TallyFile(state, state.requests[0], file));  // over the file limit
  EXPECT_EQ(0, counts);
  EXPECT_FALSE(QuotasDecided(state));
  state.limitRule->fileLimit = 1;
  // The same object is offered twice, so whatever the refused attempt left in its flags is cleared
  // first.
  file.flags = 0;
  EXPECT_TRUE(TallyFile(state, state.requests[0], file));
  EXPECT_EQ(1, counts);
  EXPECT_TRUE(QuotasDecided(state));
}

TEST_F(HistoryTest, AnAnswerIsRecordedWithoutItsPasswords) {
  ResponderState state = Answer(Akas({"2:5020/200@fidonet", "1:2/200"}), kStatusProtected, {7, 9});
  state.requests[0].password = "sesame";
  // The tally still says 2 files and 16 bytes, but the answer's row below must say 1 and 7. The
  // recorded totals come from the files still marked Send, not from the tally.
  state.requests[0].found[1].flags = kFoundByteLimit;  // refused: not named
  RequestEntry none;
  none.name = "NOTHERE";
  none.lineNumber = 3;
  state.requests.push_back(none);
  none.name = "README";  // found only what an earlier line sent
  none.lineNumber = 2;
  none.sentAbove = {"/srv/f0.zip"};
  state.requests.push_back(none);
  // `none` is reused for each request, so this is cleared before the next one, which must be
  // recorded as not searched.
  none.sentAbove.clear();
  none.name = "LATE";
  none.lineNumber = 4;
  none.skipped = RequestSkip::kTooMany;
  state.requests.push_back(none);
  Record(state, kNow);

  EXPECT_EQ(
      "1800000000|Ann Other|2:5020/200.0@fidonet|1|0|1|7",
      Scalar("SELECT time||'|'||sysop||'|'||address||'|'||protected||'|'||listed||'|'||files||"
             "'|'||bytes FROM answers"));
  // Each AKA gets its own row, with the node stored without the domain. That fits the quota case
  // where an answer to 1:1/1@fidonet counts for a caller giving only 1:1/1.
  EXPECT_EQ(
      "1:2/200.0 1:2/200.0,2:5020/200.0 2:5020/200.0@fidonet",
      Scalar("SELECT group_concat(node||' '||aka) FROM (SELECT * FROM callers ORDER BY node)"));
  EXPECT_EQ(
      "1 *.ZIP sent 1,3 NOTHERE nothing found 0,2 README already sent 0,4 LATE not searched 0",
      Scalar("SELECT group_concat(line||' '||name||' '||outcome||' '||files) FROM "
             "(SELECT * FROM requests ORDER BY seq)"));
  EXPECT_EQ("/srv/f0.zip 7", Scalar("SELECT group_concat(path||' '||size) FROM files"));
  // The bytes on disk: the answer lies in the write-ahead log until a
  // checkpoint, so the log is read with the database.
  const std::string bytes = ReadFile(path_) + ReadFile(path_ + "-wal");
  // Without this check the search for the password would also pass on bytes that do not hold the
  // answer at all.
  ASSERT_NE(std::string::npos, bytes.find("Ann Other"));  // the answer is among them
  EXPECT_EQ(std::string::npos, bytes.find("sesame"));
}

TEST_F(HistoryTest, AnAnswerWithoutSysopOrAddressIsRecordedWithEmptyText) {
  ResponderState state = Answer(Akas({"2:2/1"}), 0, {5});
  state.session.sysop.reset();
  state.remoteAddress.reset();
  Record(state, kNow);
  // In SQL, joining text with NULL gives NULL, so this result shows that empty text was stored and
  // not NULL.
  EXPECT_EQ("||1", Scalar("SELECT sysop||'|'||address||'|'||files FROM answers"));
}

TEST_F(HistoryTest, PruningTakesABatchOfOldAnswersPerRun) {
  for (int i = 0; i < kPruneAnswersPerRun + 20; ++i) {
    Record(Answer(Akas({"2:2/1"}), 0, {1}), kNow - 400 * 24 * kHour);
  }
  Record(Answer(Akas({"2:2/1"}), 0, {1}), kNow - 10 * 24 * kHour);
  Transaction transaction;
  ASSERT_TRUE(BeginTransaction(*history_, HistoryAccess::kWrite, transaction));
  ASSERT_TRUE(PruneHistory(*history_, kNow, 365));
  ASSERT_TRUE(CommitTransaction(transaction));
  // One run takes kPruneAnswersPerRun of the old answers, which leaves 20 of them and the recent
  // one. Each answer has one file, one caller and one request, so equal counts show that their
  // rows went with it.
  EXPECT_EQ("21", Scalar("SELECT count(*) FROM answers"));
  EXPECT_EQ("21", Scalar("SELECT count(*) FROM files"));
  EXPECT_EQ("21", Scalar("SELECT count(*) FROM callers"));
  EXPECT_EQ("21", Scalar("SELECT count(*) FROM requests"));
  ASSERT_TRUE(BeginTransaction(*history_, HistoryAccess::kWrite, transaction));
  // One more run would clear the 20 that are left. The others find nothing old enough and must
  // still succeed.
  for (int run = 0; run < 3; ++run) ASSERT_TRUE(PruneHistory(*history_, kNow, 365));
  EXPECT_EQ("1", Scalar("SELECT count(*) FROM answers"));  // the recent one stays
  ASSERT_TRUE(PruneHistory(*history_, kNow, 5));           // a shorter keep reaches it
  ASSERT_TRUE(CommitTransaction(transaction));
  EXPECT_EQ("0", Scalar("SELECT count(*) FROM answers"));
}

// Pruning waits until the oldest answer is a day past HistoryKeep; then the
// batch takes every answer past it, not only those a day past.
TEST_F(HistoryTest, PruningWaitsADayPastTheKeepThenTakesAllPastIt) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> ages;  // hours before now, oldest first
    const char* left;                // answers left
  };
  // At 365 days and 23 hours nothing is pruned, though two answers are past the keep. At 365 days
  // and 25 hours the run starts and also takes the one that is only an hour past.
  const Case kCases[] = {
      {"the oldest less than a day past", {365 * 24 + 23, 365 * 24 + 1, 1}, "3"},
      {"the oldest more than a day past", {365 * 24 + 25, 365 * 24 + 1, 1}, "1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(HistoryExecute(*history_, "DELETE FROM answers"));
    for (std::int64_t age : c.ages) Record(Answer(Akas({"2:2/1"}), 0, {1}), kNow - age * kHour);
    Transaction transaction;
    ASSERT_TRUE(BeginTransaction(*history_, HistoryAccess::kWrite, transaction));
    ASSERT_TRUE(PruneHistory(*history_, kNow, 365));
    ASSERT_TRUE(CommitTransaction(transaction));
    EXPECT_EQ(c.left, Scalar("SELECT count(*) FROM answers"));
  }
}

// Each kind of row is written only when the answer has one.
TEST_F(HistoryTest, AnAnswerWithoutLinesOrFilesRecordsOnlyWhatItHas) {
  ResponderState empty = Answer(Akas({"2:2/1"}), 0, {});
  empty.requests.clear();
  Record(empty, kNow);
  Record(Answer(Akas({"2:2/1", "1:1/1"}), 0, {}), kNow);
  // The first answer adds one caller and nothing else. The second adds two callers and its one
  // request, which found no file.
  EXPECT_EQ("2 3 1 0", Scalar("SELECT (SELECT count(*) FROM answers)||' '||(SELECT count(*) FROM "
                              "callers)||' '||(SELECT count(*) FROM requests)||' '||(SELECT "
                              "count(*) FROM files)"));
  EXPECT_EQ("nothing found", Scalar("SELECT outcome FROM requests"));
}

// Pruning may empty the tables; the files named after it still have ids
// past what the list generator counted before.
TEST_F(HistoryTest, FilesNamedAfterPruningEmptiedTheHistoryAreCounted) {
  const auto record = [&](std::time_t when) {
    ResponderState state = Answer(Akas({"2:2/1"}), 0, {7});
    Record(state, when);
  };
  const auto count = [&](std::int64_t bbsCounter) {
    std::optional<Downloads> downloads = LoadDownloads(*history_);
    EXPECT_TRUE(downloads);
    // The check above does not end the lambda, so it returns before using an empty result. No
    // expected total is -1, and the type matches the other return.
    if (!downloads) return std::int64_t{-1};
    const CountedFile file = CountDownloads(*downloads, "/srv/f0.zip", bbsCounter);
    // Marking is what keeps the next call from adding the same files again.
    EXPECT_TRUE(MarkCounted(*history_, *downloads, {file}));
    return file.total;
  };
  record(kNow - 400 * 24 * kHour);
  record(kNow - 400 * 24 * kHour);
  EXPECT_EQ(2, count(0));
  Transaction transaction;
  ASSERT_TRUE(BeginTransaction(*history_, HistoryAccess::kWrite, transaction));
  ASSERT_TRUE(PruneHistory(*history_, kNow, 365));
  ASSERT_TRUE(CommitTransaction(transaction));
  ASSERT_EQ("0", Scalar("SELECT count(*) FROM files"));
  record(kNow);
  // The counter of 2 passed in stands for the files already counted and pruned, and the new one
  // makes 3. If ids began again from the start, the new file would look counted and the total
  // would stay 2.
  EXPECT_EQ(3, count(2));
  record(kNow);
  record(kNow);
  EXPECT_EQ(5, count(3));
}

TEST_F(HistoryTest, ApplySettlesRecordsAndCountsTheNextAnswer) {
  const LimitRule rule = Rule("Day Files 3");
  for (int run = 0; run < 2; ++run) {
    ResponderState state = Answer(Akas({"2:2/1"}), 0, {});
    state.config.historyPath = path_;
    state.limitRule = rule;
    AnswerHistory history;
    // The order is fixed: connecting installs the count that Take triggers, and applying settles
    // what was taken. The path must be set before, since without it neither step does anything.
    ConnectHistory(state, history);
    Take(state, {1, 1});
    ASSERT_TRUE(ApplyHistory(state, history));
    // The first run sends 2 of 3. The second finds those 2 recorded, sends one more and has its
    // other file refused, which gives the 3 files checked below.
    EXPECT_EQ(run == 0 ? 2 : 1, state.tally.fileCount);
  }
  EXPECT_EQ("3", Scalar("SELECT count(*) FROM files"));

  ResponderState tried = Answer(Akas({"2:2/1"}), 0, {});  // --try: counted, never recorded
  tried.config.historyPath = path_;
  tried.limitRule = rule;
  AnswerHistory history;
  // Set before connecting, because the history may be opened as soon as the first file is taken.
  history.write = HistoryWrite::kReadOnly;
  ConnectHistory(tried, history);
  Take(tried, {1});
  ASSERT_TRUE(ApplyHistory(tried, history));
  EXPECT_EQ(kFoundDayQuota, tried.requests[0].found[0].flags);
  EXPECT_EQ("2", Scalar("SELECT count(*) FROM answers"));
}

TEST(ApplyHistory, AHistoryThatCannotBeUsedGrantsNoQuota) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, std::optional<History>& holder)> prepare;
    const char* message;
  };
  const Case kCases[] = {
      {"locked past its timeout",
       [](const std::string& path, std::optional<History>& holder) {
         holder = OpenHistory(path, HistoryAccess::kWrite);
         // This takes the write lock and keeps it for as long as `holder` stays open, so the
         // answer's own write transaction has to wait and give up.
         ASSERT_TRUE(holder && HistoryExecute(*holder, "BEGIN IMMEDIATE"));
       },
       "Couldn't write history (%s)! (database is locked)"},
      {"corrupt",
       [](const std::string& path, std::optional<History>&) {
         WriteFile(path, std::string(8192, 'z'));
       },
       "Couldn't open history (%s)! (file is not a database)"},
      {"of an unknown schema version",
       [](const std::string& path, std::optional<History>& holder) {
         holder = OpenHistory(path, HistoryAccess::kWrite);
         ASSERT_TRUE(holder && HistoryExecute(*holder, "PRAGMA user_version = 3"));
         // Closed here so that the version alone causes the failure, not a connection still open.
         holder.reset();
       },
       "Couldn't open history (%s)! (unknown schema version 3)"},
      // Counted and settled, then the answer cannot be recorded: a
      // parallel answer would not see what it named.
      {"refusing the answer",
       [](const std::string& path, std::optional<History>& holder) {
         holder = OpenHistory(path, HistoryAccess::kWrite);
         ASSERT_TRUE(holder && HistoryExecute(*holder,
                                              "CREATE TRIGGER refuse BEFORE INSERT ON answers "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
         holder.reset();
       },
       "Couldn't write history (%s)! (refused)"},
  };
  for (const Case& c : kCases) {
    // The second rule has no quota: the step still fails and logs its reason, but both files stay
    // sent.
    for (const char* rule : {"Files 5 Week Bytes 1MB", "Files 5"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + rule);
      TempDir dir;
      const std::string path = dir / "history.db";
      std::optional<History> holder;
      c.prepare(path, holder);
      // Starts after the preparation, so that only lines logged by the answer itself are compared.
      LogCapture log;
      ResponderState state = Answer(Akas({"2:2/1"}), 0, {});
      state.config.historyPath = path;
      state.limitRule = Rule(rule);
      AnswerHistory history;
      // The locked case waits this long before it fails, so a short time keeps the test quick.
      history.busyTimeoutMs = 50;
      ConnectHistory(state, history);
      Take(state, {0, 10});
      EXPECT_FALSE(ApplyHistory(state, history));
      // The lock has to last through ApplyHistory, so the holder is closed only now.
      if (holder) CloseHistory(*holder);

      char message[256];
      std::snprintf(message, sizeof message, c.message, path.c_str());
      const bool quota = HasQuota(*state.limitRule);
      std::vector<std::string> expected{message};
      if (quota) expected.push_back("weekly quota exceeded");
      EXPECT_EQ(expected, log.Lines());
      // The empty file is bounded by no byte quota; the other one is.
      EXPECT_EQ(kFoundSend, state.requests[0].found[0].flags);
      // Ten bytes are far below the 1MB of the rule, so the refusal comes from the unusable
      // history and not from the size.
      EXPECT_EQ(quota ? kFoundWeekQuota : kFoundSend, state.requests[0].found[1].flags);
      EXPECT_EQ(quota ? 1 : 2, state.tally.fileCount);
    }
  }
}

}  // namespace
