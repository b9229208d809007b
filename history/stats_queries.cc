// SPDX-License-Identifier: MIT
#include "history/stats_queries.h"

#include "history/sql.h"

namespace {

// ?1: the first time counted; ?2: the row limit. Key, requests, files, bytes.
constexpr const char* kDaysSql =
    "SELECT date(a.time, 'unixepoch', 'localtime') AS day, count(DISTINCT a.id), count(f.id), "
    "coalesce(sum(f.size), 0) FROM answers a LEFT JOIN files f ON f.answer = a.id "
    "WHERE a.time >= ?1 GROUP BY day ORDER BY day LIMIT ?2";
// The inner join leaves out files without an answer. Ties end at the path, so LIMIT cuts at the
// same row each time.
constexpr const char* kFilesSql =
    "SELECT f.real, count(DISTINCT a.id), count(*), coalesce(sum(f.size), 0) FROM files f "
    "JOIN answers a ON a.id = f.answer WHERE a.time >= ?1 GROUP BY f.real "
    "ORDER BY 3 DESC, 4 DESC, 1 LIMIT ?2";
// The left join keeps callers whose answers named no file, with 0 files and 0 bytes. An answer
// with three files gives three joined rows, hence DISTINCT to count it as one request.
constexpr const char* kCallersSql =
    "SELECT a.address, count(DISTINCT a.id), count(f.id), coalesce(sum(f.size), 0) "
    "FROM answers a LEFT JOIN files f ON f.answer = a.id WHERE a.time >= ?1 "
    "GROUP BY a.address ORDER BY 3 DESC, 4 DESC, 1 LIMIT ?2";

// Fits any query with the key in column 0 and three counts after it. On false, `rows` may already
// hold some rows.
bool ReadRows(const History& history, const char* sql, std::int64_t since, int limit,
              std::vector<StatsRow>& rows) {
  Statement statement = Prepare(history.db.get(), sql);
  if (!statement) return false;
  Sqlite().bindInt64(statement.get(), 1, since);
  Sqlite().bindInt(statement.get(), 2, limit);
  // Declared outside the loop because its last value tells a finished query from a failed one.
  int step;
  while ((step = Sqlite().step(statement.get())) == SQLITE_ROW) {
    StatsRow row{ColumnText(statement.get(), 0), {}};
    for (int i = 0; i < 3; ++i) row.counts[i] = Sqlite().columnInt64(statement.get(), i + 1);
    rows.push_back(std::move(row));
  }
  return step == SQLITE_DONE;
}

}  // namespace

std::optional<StatsTables> ReadStatsTables(const History& history, std::int64_t since, int days,
                                           int topRows) {
  StatsTables tables;
  if (!history.db) return tables;
  Transaction transaction;  // one snapshot for all three tables
  // The chain stops at the first failure, and tables filled until then are dropped rather than
  // returned in part.
  if (!BeginTransaction(history, HistoryAccess::kRead, transaction) ||
      !ReadRows(history, kDaysSql, since, days, tables.days) ||
      !ReadRows(history, kFilesSql, since, topRows, tables.files) ||
      !ReadRows(history, kCallersSql, since, topRows, tables.callers)) {
    return std::nullopt;
  }
  return tables;
}
