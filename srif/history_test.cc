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

constexpr std::time_t kNow = 1800000000;
constexpr std::int64_t kHour = 3600;

std::vector<FtnAddress> Akas(const std::vector<const char*>& texts) {
  std::vector<FtnAddress> akas;
  for (const char* text : texts) akas.push_back(*ParseFtnAddress(text));
  return akas;
}

// An answer whose files, of these sizes, were all marked Send by the search.
ResponderState Answer(std::vector<FtnAddress> akas, std::uint16_t status,
                      std::vector<std::int64_t> sizes) {
  ResponderState state;
  state.sysop = "Ann Other";
  state.remoteAkas = std::move(akas);
  state.remoteAddress = state.remoteAkas.front();
  state.remoteStatus = status;
  RequestEntry request;
  request.name = "*.ZIP";
  request.lineNumber = 1;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    request.found.push_back({"/srv/f" + std::to_string(i) + ".zip", sizes[i], kFoundSend});
    state.fileCount += 1;
    state.byteCount += sizes[i];
  }
  state.requests.push_back(std::move(request));
  return state;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history_ = OpenHistory(path_, HistoryAccess::kWrite);
    ASSERT_TRUE(history_ && history_->db);
  }
  void Record(const ResponderState& state, std::time_t when) {
    Transaction transaction;
    ASSERT_TRUE(BeginTransaction(*history_, HistoryAccess::kWrite, transaction));
    ASSERT_TRUE(RecordAnswer(*history_, RecordOf(state, {}), when));
    ASSERT_TRUE(CommitTransaction(transaction));
  }
  std::string Scalar(const std::string& sql) { return HistoryScalar(*history_, sql); }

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
    ASSERT_TRUE(HistoryExecute(*history_,
                               "DELETE FROM answers; DELETE FROM callers; DELETE FROM files; "
                               "DELETE FROM requests"));
    for (const Earlier& e : c.earlier) {
      ResponderState earlier = Answer(Akas({e.aka}), e.status, e.sizes);
      if (e.callerId) earlier.callerId = e.callerId;
      Record(earlier, kNow - e.age);
    }

    TokenList tokens = SplitTokens(std::string("Limit * ") + c.rule);
    ResponderState rules;
    ASSERT_TRUE(HandleLimit(rules, tokens, LoneLine(1)));
    ResponderState state = Answer(Akas(c.akas), c.status, c.sizes);
    if (c.callerId) state.callerId = c.callerId;
    const std::optional<QuotaUse> use = CountQuotaUse(*history_, QuotaScopeOf(state), kNow);
    ASSERT_TRUE(use);
    TrimToQuotas(state, rules.limitRules[0], *use);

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
    EXPECT_EQ(files, state.fileCount);
    EXPECT_EQ(bytes, state.byteCount);
  }
}

TEST_F(HistoryTest, AnAnswerIsRecordedWithoutItsPasswords) {
  ResponderState state = Answer(Akas({"2:5020/200@fidonet", "1:2/200"}), kStatusProtected, {7, 9});
  state.requests[0].password = "sesame";
  state.requests[0].found[1].flags = kFoundByteLimit;  // refused: not named
  RequestEntry none;
  none.name = "NOTHERE";
  none.lineNumber = 3;
  state.requests.push_back(none);
  none.name = "README";  // found only what an earlier line sent
  none.lineNumber = 2;
  none.sentAbove = {"/srv/f0.zip"};
  state.requests.push_back(none);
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
  ASSERT_NE(std::string::npos, bytes.find("Ann Other"));  // the answer is among them
  EXPECT_EQ(std::string::npos, bytes.find("sesame"));
}

TEST_F(HistoryTest, AnAnswerWithoutSysopOrAddressIsRecordedWithEmptyText) {
  ResponderState state = Answer(Akas({"2:2/1"}), 0, {5});
  state.sysop.reset();
  state.remoteAddress.reset();
  Record(state, kNow);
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
  EXPECT_EQ("21", Scalar("SELECT count(*) FROM answers"));
  EXPECT_EQ("21", Scalar("SELECT count(*) FROM files"));
  EXPECT_EQ("21", Scalar("SELECT count(*) FROM callers"));
  EXPECT_EQ("21", Scalar("SELECT count(*) FROM requests"));
  ASSERT_TRUE(BeginTransaction(*history_, HistoryAccess::kWrite, transaction));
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
    if (!downloads) return std::int64_t{-1};
    const CountedFile file = CountDownloads(*downloads, "/srv/f0.zip", bbsCounter);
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
  EXPECT_EQ(3, count(2));
  record(kNow);
  record(kNow);
  EXPECT_EQ(5, count(3));
}

TEST_F(HistoryTest, ApplyTrimsRecordsAndCountsTheNextAnswer) {
  TokenList tokens = SplitTokens("Limit * Day Files 3");
  ResponderState rules;
  ASSERT_TRUE(HandleLimit(rules, tokens, LoneLine(1)));
  for (int run = 0; run < 2; ++run) {
    ResponderState state = Answer(Akas({"2:2/1"}), 0, {1, 1});
    state.historyPath = path_;
    state.limitRule = rules.limitRules[0];
    ASSERT_TRUE(ApplyHistory(state, HistoryWrite::kRecord));
    EXPECT_EQ(run == 0 ? 2 : 1, state.fileCount);
  }
  EXPECT_EQ("3", Scalar("SELECT count(*) FROM files"));

  ResponderState tried = Answer(Akas({"2:2/1"}), 0, {1});  // --try: counted, never recorded
  tried.historyPath = path_;
  tried.limitRule = rules.limitRules[0];
  ASSERT_TRUE(ApplyHistory(tried, HistoryWrite::kReadOnly));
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
         holder.reset();
       },
       "Couldn't open history (%s)! (unknown schema version 3)"},
  };
  for (const Case& c : kCases) {
    for (const char* rule : {"Limit * Files 5 Week Bytes 1MB", "Limit * Files 5"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + rule);
      TempDir dir;
      const std::string path = dir / "history.db";
      std::optional<History> holder;
      c.prepare(path, holder);
      LogCapture log;
      TokenList tokens = SplitTokens(rule);
      ResponderState rules;
      ASSERT_TRUE(HandleLimit(rules, tokens, LoneLine(1)));
      ResponderState state = Answer(Akas({"2:2/1"}), 0, {0, 10});
      state.historyPath = path;
      state.limitRule = rules.limitRules[0];
      EXPECT_FALSE(ApplyHistory(state, HistoryWrite::kRecord, 50));
      if (holder) CloseHistory(*holder);

      char message[256];
      std::snprintf(message, sizeof message, c.message, path.c_str());
      const bool quota = HasQuota(rules.limitRules[0]);
      std::vector<std::string> expected{message};
      if (quota) expected.push_back("weekly quota exceeded");
      EXPECT_EQ(expected, log.Lines());
      // The empty file is bounded by no byte quota; the other one is.
      EXPECT_EQ(kFoundSend, state.requests[0].found[0].flags);
      EXPECT_EQ(quota ? kFoundWeekQuota : kFoundSend, state.requests[0].found[1].flags);
      EXPECT_EQ(quota ? 1 : 2, state.fileCount);
    }
  }
}

}  // namespace
