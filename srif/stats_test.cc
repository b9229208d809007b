// SPDX-License-Identifier: MIT
// The statistics of a small known history, as text and as CSV.
#include "srif/stats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "srif/history.h"
#include "tests/testing.h"

namespace {

// Checks the printed statistics of a small history against complete expected outputs, in both
// formats. SetUp fixes the time zone and records five answers through Record; Print then runs
// PrintStats into memory with a fixed current time. The same history is read over 30 days and over
// 2, which shows how the period changes the counts and the order of the rows. A last test reads a
// history that does not exist.
constexpr std::time_t kNoon = 1766664000;  // 2025-12-25 12:00 UTC
constexpr std::time_t kDay = 86400;

std::string Print(const std::string& path, int days, StatsFormat format) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  // The stream is closed before the buffer is used, since open_memstream makes pointer and size
  // valid only on a flush or close.
  EXPECT_TRUE(PrintStats(path, days, format, out, kNoon));
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before anything is recorded or read, as both the dates shown and the midnight at which
    // the period starts are local.
    setenv("TZ", "UTC", 1);
    tzset();
    std::optional<History> history = OpenHistory(path_, HistoryAccess::kWrite);
    ASSERT_TRUE(history);
    // caller, when, files (path, size)
    Record(*history, "2:5020/2", kNoon - 2 * kDay, {{"/srv/a,b.zip", 100}});
    // Two files in one answer: the day gains one request but two files and 105 bytes. The comma in
    // the first path is there for the CSV quoting.
    Record(*history, "2:5020/2", kNoon - 1 * kDay, {{"/srv/a,b.zip", 100}, {"/srv/c.zip", 5}});
    // An answer that found nothing still counts as a request, for the day and for the caller.
    Record(*history, "1:1/1", kNoon - 1 * kDay, {});
    Record(*history, "1:1/1", kNoon, {{"/srv/c.zip", 5}});
    Record(*history, "3:3/3", kNoon - 40 * kDay, {{"/srv/old.zip", 1}});  // outside 30 days
  }
  // Builds the smallest state that can be recorded: a sysop, one address used as the caller's, and
  // one request with the files found for it. Each answer has a transaction of its own, which must
  // be committed before the history is read.
  void Record(const History& history, const char* aka, std::time_t when,
              std::vector<std::pair<std::string, std::int64_t>> files) {
    ResponderState state;
    state.session.sysop = "S";
    state.session.remoteAkas = {*ParseFtnAddress(aka)};
    state.remoteAddress = state.session.remoteAkas[0];
    RequestEntry request;
    request.name = "*";
    for (const auto& [path, size] : files) request.found.push_back({path, size, kFoundSend});
    state.requests.push_back(request);
    Transaction transaction;
    ASSERT_TRUE(BeginTransaction(history, HistoryAccess::kWrite, transaction));
    ASSERT_TRUE(RecordAnswer(history, RecordOf(state, {}), when));
    ASSERT_TRUE(CommitTransaction(transaction));
  }
  // Declared before path_, which is initialised from it.
  TempDir dir_;
  const std::string path_ = dir_ / "history.db";
  LogCapture log_;
};

TEST_F(StatsTest, TextTablesAreAligned) {
  // The first caller has two answers with 100 and 105 bytes, hence 2 requests, 3 files and 205
  // bytes. The answer 40 days back appears in no table. Callers are shown with the point added,
  // 2:5020/2.0.
  EXPECT_EQ(
      "Requests per day, last 30 days:\n"
      "Requests  Files  Bytes  Day\n"
      "       1      1    100  2025-12-23\n"
      "       2      2    105  2025-12-24\n"
      "       1      1      5  2025-12-25\n"
      "\n"
      "Most requested files:\n"
      "Requests  Files  Bytes  File\n"
      "       2      2    200  /srv/a,b.zip\n"
      "       2      2     10  /srv/c.zip\n"
      "\n"
      "Callers that fetched most:\n"
      "Requests  Files  Bytes  Caller\n"
      "       2      3    205  2:5020/2.0\n"
      "       2      1      5  1:1/1.0\n",
      Print(path_, 30, StatsFormat::kText));
}

TEST_F(StatsTest, CsvIsOneTableAndDaysCountWholeCalendarDays) {
  // Two days at noon on the 25th start at midnight of the 24th, so the answer at noon on the 23rd
  // is left out. The first file thereby drops from 2 requests to 1 and changes places with
  // /srv/c.zip.
  EXPECT_EQ(
      "section,key,requests,files,bytes\n"
      "day,2025-12-24,2,2,105\n"
      "day,2025-12-25,1,1,5\n"
      "file,/srv/c.zip,2,2,10\n"
      "file,\"/srv/a,b.zip\",1,1,100\n"
      "caller,2:5020/2.0,1,2,105\n"
      "caller,1:1/1.0,2,1,5\n",
      Print(path_, 2, StatsFormat::kCsv));
}

TEST(Stats, AHistoryNotMadeYetGivesEmptyTables) {
  TempDir dir;
  LogCapture log;
  // Print also expects success, so a missing history must not be treated as an error.
  EXPECT_EQ("section,key,requests,files,bytes\n",
            Print(dir / "none.db", kDefaultStatsDays, StatsFormat::kCsv));
  // Reading must not create the database as a side effect.
  EXPECT_FALSE(FileExists(dir / "none.db"));
}

}  // namespace
