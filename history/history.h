// SPDX-License-Identifier: MIT
// The request history: one SQLite database (the `History` setting) that every
// responder writes an answer into and that the list generator reads its
// download counters from. Several responders (one per mailer session) and
// the list generator use it at once: the file is in WAL mode, and a writer
// waits for another at most the busy timeout. The files of this folder are
// the only ones that know SQL or SQLite: the programs ask them for what they
// need (history/answers.h, history/downloads.h, history/stats_queries.h).
//
// Schema, version kHistorySchemaVersion (PRAGMA user_version); a version 1
// database is brought to it when it is first opened for writing:
//   answers  id (never used twice), time (Unix), sysop, address (the
//            caller's address used in the answer), protected, listed (1
//            when the mailer said so), files, bytes (named in it: what its
//            quotas count), caller (the caller's IP address, an IPv6 one by
//            its /64 prefix "2001:db8:1:2::/64"; empty when the mailer named none)
//   callers  node (zone:net/node.point, no domain), time, answer, aka (as
//            the SRIF named it), protected, files, bytes: every AKA of the
//            caller, with what its quotas count, ordered by node and time
//   requests answer, seq (0-based), line (in the request list), name,
//            outcome, files (sent for it); never a password
//   files    id (never used twice), answer, request (seq), path (as named to the mailer),
//            real (its real path), size: every file named in the answer
//   counted  real, upto (last files.id counted), total (the true download
//            count that the list generator wrote for that file)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

struct CheckRun;
struct sqlite3;

inline constexpr int kHistorySchemaVersion = 2;
inline constexpr int kHistoryBusyTimeoutMs = 10000;  // longest wait for another writer
inline constexpr std::int32_t kDefaultHistoryKeepDays = 365;
inline constexpr std::int64_t kSecondsPerDay = 86400;

struct HistoryCloser {
  void operator()(sqlite3* db) const;
};
using HistoryHandle = std::unique_ptr<sqlite3, HistoryCloser>;

enum class HistoryAccess { kRead, kWrite };

// Statements a connection keeps prepared from one use to the next (those
// that count the quotas, history/answers.h); finalized before it closes.
struct KeptStatements;
struct KeptStatementsDeleter {
  KeptStatementsDeleter() = default;
  KeptStatementsDeleter(std::default_delete<KeptStatements>) {}  // from std::make_unique
  void operator()(KeptStatements* kept) const;
};

// An open history. `db` is none only for a history opened for reading whose
// file does not exist yet: nothing has been recorded.
struct History {
  std::string path;
  HistoryHandle db;
  // Pages in the write-ahead log after this connection's last commit.
  std::unique_ptr<int> walFrames = std::make_unique<int>(0);
  // After `db`, so that they go first.
  std::unique_ptr<KeptStatements, KeptStatementsDeleter> kept = nullptr;
};

// Opens the database at `path`. For kWrite it is created with its schema on
// first use and put into WAL mode, and one of an older schema version is
// brought to the current one; kRead never writes anything, and reads an older
// version as it is. On failure
// (cannot be opened or created, not a database, a schema version this
// program does not know) logs "Couldn't open history (%s)! (%s)" with the
// path and the reason, and returns none.
std::optional<History> OpenHistory(const std::string& path, HistoryAccess access,
                                   int busyTimeoutMs = kHistoryBusyTimeoutMs);
// As OpenHistory, but the message of a failure is left in `failure`, not
// logged: for a caller that logs it later, in its place among its messages.
std::optional<History> OpenHistoryQuietly(const std::string& path, HistoryAccess access,
                                          int busyTimeoutMs, std::string& failure);

// Closes the history. When this connection's last commit left the
// write-ahead log long, a child process of its own copies the log into the
// database and empties it, beside this run, which does not wait for it.
void CloseHistory(History& history);

// The check mode (-t) of the programs with a History: the history can be
// read (a missing one is fine, the first answer creates it) and its file and
// the two beside it can be written.
void CheckHistory(CheckRun& head, const std::string& path);

// Logs "Couldn't read history (%s)! (%s)" or "Couldn't write history (%s)! (%s)"
// with the reason of the last failure. Always false.
bool HistoryFailed(const History& history, HistoryAccess access);

// A transaction for one scope: rolled back when the scope ends without
// CommitTransaction. kWrite takes the write lock at once (BEGIN IMMEDIATE),
// so that what is read in it is still true when it commits.
struct Transaction {
  sqlite3* db = nullptr;  // set while the transaction is open
  Transaction() = default;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
};
[[nodiscard]] bool BeginTransaction(const History& history, HistoryAccess access,
                                    Transaction& transaction);
[[nodiscard]] bool CommitTransaction(Transaction& transaction);

// The real path of `path` (symbolic links, "." and "..", repeated and
// trailing slashes resolved); `path` itself when it cannot be resolved.
std::string RealPath(const std::string& path);

// Real paths of many files that share their directories: each directory is
// resolved once, and a file that is no symbolic link costs one lstat.
struct RealPaths {
  std::unordered_map<std::string, std::string> directories;  // as named -> its real path
};
// RealPath(path), through the directories of `known`.
std::string RealPath(RealPaths& known, const std::string& path);
