// SPDX-License-Identifier: MIT
#include "history/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/check.h"
#include "common/log.h"
#include "history/sql.h"

namespace {

// The schema, version 2. A database of version 1 is brought to it by
// kMigrateFrom1; a database of a version above the program's is refused,
// since its meaning is not known here.
//
// Row ids of answers and files are never used twice (AUTOINCREMENT): the
// counted marks of the list generator point past files ids, and an id used
// again after pruning emptied the table would never be counted.
constexpr const char* kSchema = R"sql(
CREATE TABLE answers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  sysop TEXT NOT NULL,
  address TEXT NOT NULL,
  protected INTEGER NOT NULL,
  listed INTEGER NOT NULL,
  files INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  caller TEXT NOT NULL DEFAULT ''
);
CREATE INDEX answers_caller ON answers(caller, time) WHERE caller <> '';
CREATE TABLE callers (
  node TEXT NOT NULL,
  time INTEGER NOT NULL,
  answer INTEGER NOT NULL,
  aka TEXT NOT NULL,
  protected INTEGER NOT NULL,
  files INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  PRIMARY KEY (node, time, answer)
) WITHOUT ROWID;
CREATE INDEX callers_answer ON callers(answer);
CREATE TABLE requests (
  answer INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  line INTEGER NOT NULL,
  name TEXT NOT NULL,
  outcome TEXT NOT NULL,
  files INTEGER NOT NULL,
  PRIMARY KEY (answer, seq)
) WITHOUT ROWID;
CREATE TABLE files (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  answer INTEGER NOT NULL,
  request INTEGER NOT NULL,
  path TEXT NOT NULL,
  real TEXT NOT NULL,
  size INTEGER NOT NULL
);
CREATE INDEX files_answer ON files(answer);
CREATE TABLE counted (
  real TEXT PRIMARY KEY,
  upto INTEGER NOT NULL,
  total INTEGER NOT NULL
) WITHOUT ROWID;
PRAGMA user_version = 2;
)sql";

// Version 1 to 2: answers gain the caller column, and answers and files
// never use an id twice. Both tables are copied with their ids; the
// sequences start after the largest id there is, and for files also after
// the largest counted mark, which may point past ids that pruning removed.
constexpr const char* kMigrateFrom1 = R"sql(
CREATE TABLE answers2 (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  sysop TEXT NOT NULL,
  address TEXT NOT NULL,
  protected INTEGER NOT NULL,
  listed INTEGER NOT NULL,
  files INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  caller TEXT NOT NULL DEFAULT ''
);
INSERT INTO answers2 (id, time, sysop, address, protected, listed, files, bytes)
  SELECT id, time, sysop, address, protected, listed, files, bytes FROM answers;
DROP TABLE answers;
ALTER TABLE answers2 RENAME TO answers;
CREATE INDEX answers_caller ON answers(caller, time) WHERE caller <> '';
CREATE TABLE files2 (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  answer INTEGER NOT NULL,
  request INTEGER NOT NULL,
  path TEXT NOT NULL,
  real TEXT NOT NULL,
  size INTEGER NOT NULL
);
INSERT INTO files2 SELECT id, answer, request, path, real, size FROM files;
DROP TABLE files;
ALTER TABLE files2 RENAME TO files;
CREATE INDEX files_answer ON files(answer);
DELETE FROM sqlite_sequence WHERE name IN ('answers', 'files');
INSERT INTO sqlite_sequence (name, seq) VALUES
  ('answers', (SELECT coalesce(max(id), 0) FROM answers)),
  ('files', max((SELECT coalesce(max(id), 0) FROM files),
                (SELECT coalesce(max(upto), 0) FROM counted)));
PRAGMA user_version = 2;
)sql";

// The oldest version a reader still reads as it is: what readers ask of
// the history is the same in both.
constexpr int kOldestReadableVersion = 1;

// The write-ahead log. Every run is a process of its own, and the first
// connection to open the file reads the whole log back and checksums every
// page of it (and no longer knows what an earlier one checkpointed), so the
// log is kept short: once a commit leaves it at kWalCheckpointFrames pages
// or more, it is copied into the database and emptied. An answer adds about
// ten pages. That checkpoint syncs the log and the database, and the fresh
// log syncs again at its first commit: a few milliseconds on a quiet disk,
// tens on a busy one. The mailer's session should not wait for them, so a
// child process of its own does it, after this run has closed the file,
// while this run goes on with its answer (CloseHistory). A longer log costs
// every run that opens it (its index is rebuilt from every page), a shorter
// one more checkpoints. Over 100 answers of 10 files to a history of
// 100,000 earlier answers, the checkpoint children counted in, 10 pages
// took 2.88 M instructions an answer (85 checkpoints), 25 pages 2.81 M (39)
// and 50 pages 2.82 M (21): 25 pages it is. A checkpoint child is one more
// connection under the database's locks, like every run beside it: more
// checkpoints lose nothing.
constexpr int kWalCheckpointFrames = 25;

void OpenFailed(const std::string& path, const std::string& reason, std::string& failure) {
  failure = "Couldn't open history (" + path + ")! (" + reason + ")";
}

// The schema version, -1 on a database error.
int SchemaVersion(sqlite3* db) {
  Statement statement = Prepare(db, "PRAGMA user_version");
  if (!statement || Sqlite().step(statement.get()) != SQLITE_ROW) return -1;
  return Sqlite().columnInt(statement.get(), 0);
}

// The wal hook: how long the log is after this connection's last commit.
int NoteWalFrames(void* frames, sqlite3*, const char*, int count) {
  *static_cast<int*>(frames) = count;
  return SQLITE_OK;
}

// The child's work: copy the log into the database while other responders
// go on reading and writing (PASSIVE never waits for them), then empty it
// if nobody uses it by then (TRUNCATE without a busy wait), and begin the
// fresh log with one commit of its own, so that its syncs are the child's
// too. That commit is at the library's own synchronous level (FULL: the log
// synced at the commit as well as at its header): setting NORMAL would read
// and parse the whole schema, most of the child's instructions, to spare one
// sync of a process nobody waits for. False when something was left to the
// next checkpoint.
bool CheckpointHistory(const std::string& path) {
  sqlite3* db = nullptr;
  const int opened =
      Sqlite().openV2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  HistoryHandle handle(db);
  if (opened != SQLITE_OK) return false;
  Sqlite().dbConfig(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // The version stamped again: a one-page commit that changes nothing.
  const std::string stamp = "PRAGMA user_version = " + std::to_string(kHistorySchemaVersion);
  // Reading the version first opens the log: a connection that has read
  // nothing yet has no log to checkpoint, and its checkpoint does nothing.
  return SchemaVersion(db) == kHistorySchemaVersion &&
         Sqlite().walCheckpointV2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) ==
             SQLITE_OK &&
         Sqlite().walCheckpointV2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
             SQLITE_OK &&
         Execute(db, stamp.c_str());
}

// Starts CheckpointHistory in a child process that outlives this run: its
// own session, standard input and output on /dev/null and no other file of
// this run open, so that neither a terminal nor the mailer waiting for this
// run's end waits for it. When no child can be started, a later run tries.
void CheckpointInBackground(const std::string& path) {
  const pid_t child = fork();
  if (child != 0) return;
  setsid();
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  }
  close_range(3, ~0U, 0);
  // _exit: nothing of the parent's (buffers, exit handlers) runs twice.
  _exit(CheckpointHistory(path) ? 0 : 1);
}

// Creates the schema in an empty database, or brings one of version 1 to
// the current version. Another responder may be doing the same: the version
// is read again under the write lock.
bool CreateSchema(const History& history, int& version) {
  Transaction transaction;
  if (!BeginTransaction(history, HistoryAccess::kWrite, transaction)) return false;
  version = SchemaVersion(history.db.get());
  if (version < 0) return false;
  if (version == 0 && !Execute(history.db.get(), kSchema)) return false;
  if (version == 1 && !Execute(history.db.get(), kMigrateFrom1)) return false;
  if (!CommitTransaction(transaction)) return false;
  version = SchemaVersion(history.db.get());
  return version >= 0;
}

// Switching a new database to WAL needs a lock that SQLite's busy handler
// does not wait for: of several responders that open a new history at once,
// the others get "database is locked" at once. They retry here, within the
// same timeout as every other wait for the database.
bool SetWalMode(sqlite3* db, int busyTimeoutMs) {
  constexpr int kRetryMs = 5;
  for (int waited = 0;; waited += kRetryMs) {
    const int result = Sqlite().exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) return true;
    const int primary = result & 0xFF;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || waited >= busyTimeoutMs) {
      return false;
    }
    Sqlite().sleep(kRetryMs);
  }
}

}  // namespace

void HistoryCloser::operator()(sqlite3* db) const { Sqlite().closeV2(db); }

void CloseHistory(History& history) {
  history.kept.reset();
  if (!history.db) return;
  history.db.reset();
  if (*history.walFrames >= kWalCheckpointFrames) CheckpointInBackground(history.path);
  *history.walFrames = 0;
}

void CheckHistory(CheckRun& head, const std::string& path) {
  CheckFinding(head, OpenHistory(path, HistoryAccess::kRead).has_value(),
               "history (%s) can be read.", path.c_str());
  CheckWritablePath(head, path, "history", WriteWay::kReplace);
}

std::string HistoryReason(sqlite3* db) {
  if (db == nullptr) return "out of memory";
  std::string reason = Sqlite().errmsg(db);
  const int systemError = Sqlite().systemErrno(db);
  if (systemError != 0) {
    reason += ": ";
    reason += std::strerror(systemError);
  }
  return reason;
}

// SQLite falls back to opening a file it could not create read-only, and
// then reports that fall-back's "No such file or directory": the reason a
// missing file could not be made is the directory's.
std::optional<std::string> CreateReason(const std::string& path, HistoryAccess access) {
  struct stat status {};
  if (access != HistoryAccess::kWrite || stat(path.c_str(), &status) == 0 || errno != ENOENT) {
    return std::nullopt;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
  return std::string("unable to open database file: ") + std::strerror(errno);
}

bool HistoryFailed(const History& history, HistoryAccess access) {
  LogMessage(kLogError,
             access == HistoryAccess::kRead ? "Couldn't read history (%s)! (%s)"
                                            : "Couldn't write history (%s)! (%s)",
             history.path.c_str(), HistoryReason(history.db.get()).c_str());
  return false;
}

Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (Sqlite().prepareV2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    Sqlite().finalize(statement);
    return nullptr;
  }
  return Statement(statement);
}

bool Execute(sqlite3* db, const char* sql) {
  return Sqlite().exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Transaction::~Transaction() {
  if (db != nullptr) Sqlite().exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool BeginTransaction(const History& history, HistoryAccess access, Transaction& transaction) {
  if (!history.db) return false;
  if (!Execute(history.db.get(), access == HistoryAccess::kWrite ? "BEGIN IMMEDIATE" : "BEGIN")) {
    return false;
  }
  transaction.db = history.db.get();
  return true;
}

bool CommitTransaction(Transaction& transaction) {
  if (transaction.db == nullptr || !Execute(transaction.db, "COMMIT")) return false;
  transaction.db = nullptr;
  return true;
}

std::optional<History> OpenHistory(const std::string& path, HistoryAccess access,
                                   int busyTimeoutMs) {
  std::string failure;
  std::optional<History> history = OpenHistoryQuietly(path, access, busyTimeoutMs, failure);
  if (!history) LogMessage(kLogError, "%s", failure.c_str());
  return history;
}

std::optional<History> OpenHistoryQuietly(const std::string& path, HistoryAccess access,
                                          int busyTimeoutMs, std::string& failure) {
  History history{path, nullptr};
  struct stat status {};
  if (access == HistoryAccess::kRead && stat(path.c_str(), &status) != 0 && errno == ENOENT) {
    return history;  // nothing recorded yet
  }
  std::string unloadable;
  if (!LoadSqlite(unloadable)) {
    OpenFailed(path, unloadable, failure);
    return std::nullopt;
  }
  const int flags = access == HistoryAccess::kRead ? SQLITE_OPEN_READONLY
                                                   : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  const int opened = Sqlite().openV2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  history.db.reset(db);
  if (opened != SQLITE_OK) {
    OpenFailed(path, CreateReason(path, access).value_or(HistoryReason(db)), failure);
    return std::nullopt;
  }
  Sqlite().extendedResultCodes(db, 1);
  Sqlite().busyTimeout(db, busyTimeoutMs);
  // A checkpoint whenever a connection closes would cost the mailer's
  // session its syncs; CloseHistory checkpoints once the log has grown.
  Sqlite().dbConfig(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  Sqlite().walHook(db, NoteWalFrames, history.walFrames.get());
  // In WAL mode synchronous=NORMAL syncs at checkpoints only: a crash of the
  // machine may lose the last answers recorded, never the file's consistency.
  // Reading the version reads the file's header, so a file that is no
  // database fails here. A database is put into WAL mode, which lets readers
  // go on while one responder writes, when its schema is created; the mode
  // is kept in the file.
  const bool ready = access == HistoryAccess::kRead
                         ? Execute(db, "PRAGMA temp_store=MEMORY")  // sorts of the statistics
                         : Execute(db, "PRAGMA synchronous=NORMAL");
  int version = ready ? SchemaVersion(db) : -1;
  if (version == 0 && access == HistoryAccess::kWrite &&
      !(SetWalMode(db, busyTimeoutMs) && CreateSchema(history, version))) {
    version = -1;
  }
  if (version > 0 && version < kHistorySchemaVersion && access == HistoryAccess::kWrite &&
      !CreateSchema(history, version)) {
    version = -1;
  }
  if (version < 0) {
    OpenFailed(path, HistoryReason(db), failure);
    return std::nullopt;
  }
  if (version == 0) return History{path, nullptr};  // read access, nothing created yet
  const bool known = access == HistoryAccess::kRead
                         ? version >= kOldestReadableVersion && version <= kHistorySchemaVersion
                         : version == kHistorySchemaVersion;
  if (!known) {
    OpenFailed(path, "unknown schema version " + std::to_string(version), failure);
    return std::nullopt;
  }
  return history;
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

std::string RealPath(RealPaths& known, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return RealPath(path);
  const std::string name = path.substr(slash + 1);
  struct stat status {};
  if (name.empty() || name == "." || name == ".." || lstat(path.c_str(), &status) != 0 ||
      S_ISLNK(status.st_mode)) {
    return RealPath(path);
  }
  const std::string directory = path.substr(0, slash);
  auto found = known.directories.find(directory);
  if (found == known.directories.end()) {
    found = known.directories.emplace(directory, RealPath(directory)).first;
  }
  const std::string& real = found->second;
  return real == "/" ? real + name : real + "/" + name;
}
