// SPDX-License-Identifier: MIT
// The history database over real files: created, reopened, refused when it
// cannot be trusted, and the download counts of the list generator.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "history/downloads.h"
#include "history/sql.h"
#include "tests/testing.h"

namespace {

std::string Scalar(const History& history, const char* sql) {
  Statement statement = Prepare(history.db.get(), sql);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return "error";
  const unsigned char* text = sqlite3_column_text(statement.get(), 0);
  return text ? reinterpret_cast<const char*>(text) : "null";
}

TEST(OpenHistory, CreatesTheSchemaOnceAndReopensIt) {
  TempDir dir;
  LogCapture log;
  {
    // The block ends this History before the file is opened again, so the row counted below has to
    // come from disk.
    std::optional<History> history = OpenHistory(dir / "h.db", HistoryAccess::kWrite);
    ASSERT_TRUE(history && history->db);
    EXPECT_EQ(std::to_string(kHistorySchemaVersion), Scalar(*history, "PRAGMA user_version"));
    EXPECT_EQ("wal", Scalar(*history, "PRAGMA journal_mode"));
    ASSERT_TRUE(Execute(history->db.get(),
                        "INSERT INTO answers (time, sysop, address, protected, listed, files, "
                        "bytes) VALUES (1, 'A', '2:2/2.0', 0, 0, 0, 0)"));
  }
  // The writing open comes first because it is the one that could create tables; the reading open
  // then has to find the same single row.
  for (HistoryAccess access : {HistoryAccess::kWrite, HistoryAccess::kRead}) {
    std::optional<History> again = OpenHistory(dir / "h.db", access);
    ASSERT_TRUE(again && again->db);
    EXPECT_EQ("1", Scalar(*again, "SELECT count(*) FROM answers"));  // kept, not made anew
  }
  EXPECT_TRUE(log.Lines().empty());
}

TEST(OpenHistory, ReadingAMissingHistoryGivesAnEmptyOneAndCreatesNothing) {
  TempDir dir;
  LogCapture log;
  std::optional<History> history = OpenHistory(dir / "none.db", HistoryAccess::kRead);
  // Two levels of "nothing": no optional means the open was refused, an optional with a null db
  // means there is no history yet.
  ASSERT_TRUE(history);
  EXPECT_FALSE(history->db);
  EXPECT_FALSE(FileExists(dir / "none.db"));
  const std::optional<Downloads> downloads = LoadDownloads(*history);
  ASSERT_TRUE(downloads);
  // Without a database nothing is added, so the total is just the counter passed in: 4.
  EXPECT_EQ(4, CountDownloads(*downloads, "/a", 4).total);
}

// Bytes of the write-ahead log of the database at `path`; 0 when there is none.
off_t WalSize(const std::string& path) {
  // The keyword `struct` is needed, as the function stat hides the type of the same name.
  struct stat status {};
  return stat((path + "-wal").c_str(), &status) == 0 ? status.st_size : 0;
}

TEST(CloseHistory, ALongLogIsEmptiedByAChildAndNothingIsLost) {
  TempDir dir;
  LogCapture log;
  const std::string path = dir / "h.db";
  std::optional<History> history = OpenHistory(path, HistoryAccess::kWrite);
  ASSERT_TRUE(history && history->db);
  // One answer of a few pages a commit, until the log is long.
  constexpr int kAnswers = 80;
  // At 4096 bytes a page, no two rows with 3000 bytes of text share one, so each insert, a commit
  // of its own, logs at least one page more.
  const std::string row =
      "INSERT INTO answers (time, sysop, address, protected, listed, files, "
      "bytes) VALUES (1, '" +
      std::string(3000, 's') + "', '2:2/2.0', 0, 0, 0, 0)";
  for (int i = 0; i < kAnswers; ++i) ASSERT_TRUE(Execute(history->db.get(), row.c_str()));
  const off_t longLog = WalSize(path);
  // 80 commits of at least one 4096-byte page exceed this bound of 50 pages; a short log would
  // leave the test proving nothing.
  ASSERT_GT(longLog, 50 * 4096);
  CloseHistory(*history);
  EXPECT_FALSE(history->db);
  // The child copies the log into the database and begins a fresh one of a
  // single page; this run does not wait for it.
  for (int waited = 0; WalSize(path) >= longLog && waited < 10000; waited += 10) usleep(10000);
  // A log has a 32-byte header and 24 bytes before each page: two pages make 32 + 2 * 4120 = 8272
  // bytes, within the limit of 8292, and three do not fit.
  EXPECT_LT(WalSize(path), 2 * 4096 + 100);
  std::optional<History> again = OpenHistory(path, HistoryAccess::kRead);
  ASSERT_TRUE(again && again->db);
  EXPECT_EQ(std::to_string(kAnswers), Scalar(*again, "SELECT count(*) FROM answers"));
  EXPECT_EQ(std::to_string(kHistorySchemaVersion), Scalar(*again, "PRAGMA user_version"));
  EXPECT_EQ("ok", Scalar(*again, "PRAGMA integrity_check"));
  EXPECT_TRUE(log.Lines().empty());
}

// `prepare` puts the obstacle at the path, and `reason` is text that must occur in the log line.
// `name` labels the trace and also selects the case with the missing parent directory.
struct RefusalCase {
  const char* name;
  std::function<void(const std::string& path)> prepare;
  const char* reason;
};

TEST(OpenHistory, RefusesWhatItCannotTrustWithTheReason) {
  const RefusalCase kCases[] = {
      {"not a database", [](const std::string& p) { WriteFile(p, std::string(4096, 'x')); },
       "file is not a database"},
      {"a later schema",
       [](const std::string& p) {
         // Made with plain SQLite calls, so the file is a valid database whose only oddity is its
         // version. The case holds only while 7 is not a version the history knows.
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "unknown schema version 7"},
      {"a directory", [](const std::string& p) { mkdir(p.c_str(), 0700); }, "Is a directory"},
      {"in a missing directory", [](const std::string&) {}, "unable to open database file"},
  };
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // One directory serves both accesses of a case, so the refused writing open must leave the
    // obstacle as it was for the reading one.
    TempDir dir;
    // The name becomes a std::string because == on two `const char*` would compare addresses.
    const std::string path =
        std::string(c.name) == "in a missing directory" ? dir / "missing/h.db" : dir / "h.db";
    c.prepare(path);
    for (HistoryAccess access : {HistoryAccess::kWrite, HistoryAccess::kRead}) {
      if (access == HistoryAccess::kRead && std::string(c.name) == "in a missing directory") {
        continue;  // an empty history, as above
      }
      // A new capture for each open, so that exactly one line can be demanded of each.
      LogCapture log;
      EXPECT_FALSE(OpenHistory(path, access));
      const std::vector<std::string> lines = log.Lines();
      ASSERT_EQ(1u, lines.size());
      // Position 0 makes this a prefix check: the line must begin with the message and the full
      // path, and the reason may stand anywhere in it.
      EXPECT_EQ(0u, lines[0].find("Couldn't open history (" + path + ")! (")) << lines[0];
      EXPECT_NE(std::string::npos, lines[0].find(c.reason)) << lines[0];
    }
  }
}

TEST(OpenHistory, AnUnwritableDirectoryGivesTheSystemsReason) {
  TempDir dir;
  ASSERT_EQ(0, mkdir((dir / "ro").c_str(), 0555));
  LogCapture log;
  // Declared outside the block so that the result outlives `nobody`, and the checks below run
  // after it is gone.
  bool opened = false;
  {
    AsNobody nobody;  // root writes everywhere
    // Still being root means the change of user did not take effect; root passes over the mode
    // 0555, so the open would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root, and cannot become nobody";
    opened = OpenHistory(dir / "ro/h.db", HistoryAccess::kWrite).has_value();
  }
  EXPECT_FALSE(opened);
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_NE(std::string::npos, log.Lines()[0].find("Permission denied")) << log.Lines()[0];
}

// A history as version 1 of the schema left it: two answers, the files of
// the later one (the earlier one's were pruned), and a counted mark past
// every id that is left.
constexpr const char* kVersion1History = R"sql(
CREATE TABLE answers (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, sysop TEXT NOT NULL,
  address TEXT NOT NULL, protected INTEGER NOT NULL, listed INTEGER NOT NULL,
  files INTEGER NOT NULL, bytes INTEGER NOT NULL);
CREATE TABLE callers (node TEXT NOT NULL, time INTEGER NOT NULL, answer INTEGER NOT NULL,
  aka TEXT NOT NULL, protected INTEGER NOT NULL, files INTEGER NOT NULL,
  bytes INTEGER NOT NULL, PRIMARY KEY (node, time, answer)) WITHOUT ROWID;
CREATE INDEX callers_answer ON callers(answer);
CREATE TABLE requests (answer INTEGER NOT NULL, seq INTEGER NOT NULL, line INTEGER NOT NULL,
  name TEXT NOT NULL, outcome TEXT NOT NULL, files INTEGER NOT NULL,
  PRIMARY KEY (answer, seq)) WITHOUT ROWID;
CREATE TABLE files (id INTEGER PRIMARY KEY, answer INTEGER NOT NULL, request INTEGER NOT NULL,
  path TEXT NOT NULL, real TEXT NOT NULL, size INTEGER NOT NULL);
CREATE INDEX files_answer ON files(answer);
CREATE TABLE counted (real TEXT PRIMARY KEY, upto INTEGER NOT NULL,
  total INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO answers VALUES (4, 100, 'Ann', '2:2/1.0', 0, 1, 1, 10),
                           (7, 200, 'Bob', '2:2/2.0', 1, 0, 2, 30);
INSERT INTO callers VALUES ('2:2/2.0', 200, 7, '2:2/2.0', 1, 2, 30);
INSERT INTO requests VALUES (7, 0, 1, '*.ZIP', 'sent', 2);
INSERT INTO files VALUES (5, 7, 0, '/a/f.zip', '/a/f.zip', 10), (6, 7, 0, '/a/g.zip', '/a/g.zip', 20);
INSERT INTO counted VALUES ('/a/f.zip', 9, 12);
PRAGMA user_version = 1;
)sql";

TEST(OpenHistory, BringsAVersion1HistoryToTheCurrentSchemaKeepingItsRows) {
  TempDir dir;
  const std::string path = dir / "h.db";
  {
    // Built with plain SQLite calls, since a writing OpenHistory would already give the file the
    // current schema.
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, kVersion1History, nullptr, nullptr, nullptr));
    sqlite3_close(db);
  }
  LogCapture log;
  {
    std::optional<History> reader = OpenHistory(path, HistoryAccess::kRead);  // read as it is
    ASSERT_TRUE(reader && reader->db);
    // The reader must leave the version at 1: only the writing open further down brings the schema
    // up to date.
    EXPECT_EQ("1", Scalar(*reader, "PRAGMA user_version"));
    EXPECT_EQ("2", Scalar(*reader, "SELECT count(*) FROM files"));
  }
  std::optional<History> history = OpenHistory(path, HistoryAccess::kWrite);
  ASSERT_TRUE(history && history->db);
  EXPECT_EQ(std::to_string(kHistorySchemaVersion), Scalar(*history, "PRAGMA user_version"));
  // The two spaces after each name show that `caller` is empty text in old rows. Were it NULL, the
  // whole || expression would be NULL and group_concat would leave the row out.
  EXPECT_EQ("4 Ann  100,7 Bob  200",
            Scalar(*history,
                   "SELECT group_concat(id||' '||sysop||' '||caller||' '||time) FROM "
                   "(SELECT * FROM answers ORDER BY id)"));
  EXPECT_EQ("5 /a/f.zip,6 /a/g.zip",
            Scalar(*history,
                   "SELECT group_concat(id||' '||real) FROM (SELECT * FROM files ORDER BY id)"));
  EXPECT_EQ("1", Scalar(*history, "SELECT count(*) FROM callers"));
  EXPECT_EQ("1", Scalar(*history, "SELECT count(*) FROM requests"));
  // The mark must survive unchanged: file ids up to 9 are already contained in the total of 12.
  EXPECT_EQ("9 12", Scalar(*history, "SELECT upto||' '||total FROM counted"));
  EXPECT_EQ("ok", Scalar(*history, "PRAGMA integrity_check"));
  // New rows come after every id there was and every mark, even with the
  // tables emptied.
  ASSERT_TRUE(Execute(history->db.get(), "DELETE FROM files; DELETE FROM answers"));
  ASSERT_TRUE(Execute(history->db.get(),
                      "INSERT INTO answers (time, sysop, address, protected, listed, files, "
                      "bytes, caller) VALUES (300, 'Cy', '2:2/3.0', 0, 0, 1, 5, '192.0.2.1')"));
  ASSERT_TRUE(Execute(history->db.get(),
                      "INSERT INTO files (answer, request, path, real, size) "
                      "VALUES (8, 0, '/a/f.zip', '/a/f.zip', 5)"));
  // One past 7, the highest answer id of the old history. A plain INTEGER PRIMARY KEY would start
  // again at 1 in an emptied table.
  EXPECT_EQ("8", Scalar(*history, "SELECT id FROM answers"));
  // One past the mark 9, not past 6, the highest file id that was left. An id of 7 would lie below
  // the mark and never be counted.
  EXPECT_EQ("10", Scalar(*history, "SELECT id FROM files"));
  const std::optional<Downloads> downloads = LoadDownloads(*history);
  ASSERT_TRUE(downloads);
  // The counter 12 equals the marked total, and file 10 is the one row after the mark: 12 + 1 =
  // 13.
  EXPECT_EQ(13, CountDownloads(*downloads, "/a/f.zip", 12).total);
  EXPECT_TRUE(log.Lines().empty());
  // Ends the first connection before the second writing open, which must not repeat the upgrade or
  // lose the new row.
  history.reset();
  std::optional<History> again = OpenHistory(path, HistoryAccess::kWrite);  // once only
  ASSERT_TRUE(again && again->db);
  EXPECT_EQ("1", Scalar(*again, "SELECT count(*) FROM answers"));
}

// Files named by responders, as the list generator counts them.
class DownloadsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use history_ without
  // checking it.
  void SetUp() override {
    history_ = OpenHistory(dir_ / "h.db", HistoryAccess::kWrite);
    ASSERT_TRUE(history_ && history_->db);
  }
  // Adds `times` rows in one transaction, so even 1500 of them cost a single commit. `real` is
  // pasted into the SQL and must not contain a quote.
  void Name(const std::string& real, int times) {
    Transaction transaction;
    ASSERT_TRUE(BeginTransaction(*history_, HistoryAccess::kWrite, transaction));
    for (int i = 0; i < times; ++i) {
      const std::string sql =
          "INSERT INTO files (answer, request, path, real, size) VALUES (1, 0, 'x', '" + real +
          "', 10)";
      ASSERT_TRUE(Execute(history_->db.get(), sql.c_str()));
    }
    ASSERT_TRUE(CommitTransaction(transaction));
  }
  // As one list run sees the file.
  CountedFile Counted(const std::string& real, std::int64_t bbsCounter) {
    // Kept in the fixture because MarkCounted is to get the same load that the CountedFile came
    // from; each call of Counted or Count replaces it.
    downloads_ = LoadDownloads(*history_);
    // EXPECT, not ASSERT, since a fatal assertion can only return from a void function; the next
    // line covers the failure.
    EXPECT_TRUE(downloads_);
    return downloads_ ? CountDownloads(*downloads_, real, bbsCounter) : CountedFile{};
  }
  std::int64_t Count(const std::string& real, std::int64_t bbsCounter) {
    return Counted(real, bbsCounter).total;
  }
  // Declared first and so destroyed last: the history goes before the directory that holds its
  // files.
  TempDir dir_;
  LogCapture log_;
  std::optional<History> history_;
  std::optional<Downloads> downloads_;
};

TEST_F(DownloadsTest, CountsWhatWasNamedSinceTheMarkOnly) {
  Name("/a/f.zip", 3);
  Name("/a/g.zip", 1);
  // The counter 2 plus three rows, as no mark exists yet.
  EXPECT_EQ(5, Count("/a/f.zip", 2));
  EXPECT_EQ(0, Count("/a/none.zip", 0));
  const CountedFile f = Counted("/a/f.zip", 2);
  // Marks with the load that Counted has just made; a Count in between would have replaced it.
  ASSERT_TRUE(MarkCounted(*history_, *downloads_, {f}));
  EXPECT_EQ(5, CountDownloads(*downloads_, "/a/f.zip", 5).total);  // the run's own view
  EXPECT_EQ(5, Count("/a/f.zip", 5));  // the counter written: nothing new
  Name("/a/f.zip", 2);
  // The counter 5 plus the two rows named after the mark; the first three are in the 5 already.
  EXPECT_EQ(7, Count("/a/f.zip", 5));
  // The counter 0 is below the marked 5 and is taken at its word: 0 + 2, without the three older
  // rows.
  EXPECT_EQ(2, Count("/a/f.zip", 0));  // a counter the sysop reset starts again
  EXPECT_EQ(1, Count("/a/g.zip", 0));  // other files keep their own marks
}

TEST_F(DownloadsTest, ACounterCutToItsFieldStillStandsForTheTotal) {
  Name("/a/f.zip", 1500);
  const CountedFile f = Counted("/a/f.zip", 0);
  EXPECT_EQ(1500, f.total);
  ASSERT_TRUE(MarkCounted(*history_, *downloads_, {f}));
  Name("/a/f.zip", 1);
  // 999 is taken as the marked 1500 cut to three digits, so the new row gives 1500 + 1 = 1501.
  EXPECT_EQ(1501, Count("/a/f.zip", 999));  // "[999]": the field was full
  // 998 is taken literally, so the same new row gives 998 + 1 = 999.
  EXPECT_EQ(999, Count("/a/f.zip", 998));   // not a cut counter: the sysop's value
}

TEST(RealPath, ResolvesLinksDotsAndSlashes) {
  TempDir dir;
  WriteFile(dir / "area/f.zip", "x");
  WriteFile(dir / "other/g.zip", "y");
  ASSERT_EQ(0, symlink((dir / "area").c_str(), (dir / "alias").c_str()));
  ASSERT_EQ(0, symlink((dir / "other/g.zip").c_str(), (dir / "area/link.zip").c_str()));
  // Taken from RealPath and not spelled out, as the temporary directory may itself lie behind a
  // link.
  const std::string real = RealPath(dir / "area/f.zip");
  // Shared by all calls below, so later paths can meet directories that earlier ones have
  // resolved.
  RealPaths known;  // the same answers through resolved directories
  for (const std::string& path :
       {dir / "alias/f.zip", dir.path() + "//area/./f.zip", dir / "area/f.zip"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(real, RealPath(path));
    EXPECT_EQ(real, RealPath(known, path));
  }
  const std::string target = RealPath(dir / "other/g.zip");
  EXPECT_EQ(target, RealPath(dir / "area/link.zip"));  // a linked file: its target
  EXPECT_EQ(target, RealPath(known, dir / "area/link.zip"));
  // A last part of ".." is no file name to append to the resolved "area"; it has to lead back to
  // the parent.
  EXPECT_EQ(RealPath(dir.path()), RealPath(known, dir / "area/.."));
  // Covers a missing name in an existing directory, a name below a missing directory, and a
  // missing file in a directory already resolved.
  for (const std::string& gone : {dir / "gone", dir / "gone/f.zip", dir / "area/gone.zip"}) {
    EXPECT_EQ(gone, RealPath(gone));  // unresolvable: as given
    EXPECT_EQ(gone, RealPath(known, gone));
  }
}

}  // namespace
