// SPDX-License-Identifier: MIT
#include "history/answers.h"

#include <unordered_set>

#include "history/sql.h"

namespace {

constexpr std::int64_t kWeekSeconds = 7 * kSecondsPerDay;

}  // namespace

std::string NodeKey(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                    std::uint16_t point) {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node) + "." +
         std::to_string(point);
}

// The statements that count the quotas of one caller.
struct KeptStatements {
  Statement byNode;           // the answers to one AKA
  Statement byProtectedNode;  // the answers to one AKA in protected sessions
  Statement byCaller;         // the answers from one address
};

void KeptStatementsDeleter::operator()(KeptStatements* kept) const {
  std::default_delete<KeptStatements>{}(kept);
}

std::optional<QuotaUse> CountQuotaUse(History& history, const QuotaScope& scope, std::time_t now) {
  QuotaUse use;
  if (!history.db) return use;
  if (!history.kept) history.kept = std::make_unique<KeptStatements>();
  KeptStatements& statements = *history.kept;
  const std::int64_t dayStart = static_cast<std::int64_t>(now) - kSecondsPerDay;
  const std::int64_t weekStart = static_cast<std::int64_t>(now) - kWeekSeconds;
  std::unordered_set<std::int64_t> counted;  // an answer to two of the AKAs counts once
  // Adds the rows of `count` (answer, time, files, bytes) not counted yet.
  const auto add = [&](const Statement& count) {
    int step;
    while ((step = Sqlite().step(count.get())) == SQLITE_ROW) {
      if (!counted.insert(Sqlite().columnInt64(count.get(), 0)).second) continue;
      const std::int64_t files = Sqlite().columnInt64(count.get(), 2);
      const std::int64_t bytes = Sqlite().columnInt64(count.get(), 3);
      use.weekFiles += files;
      use.weekBytes += bytes;
      if (Sqlite().columnInt64(count.get(), 1) > dayStart) {
        use.dayFiles += files;
        use.dayBytes += bytes;
      }
    }
    Sqlite().reset(count.get());
    return step == SQLITE_DONE;
  };
  if (!scope.nodes.empty()) {
    // One AKA at a time, by the key of callers. A statement of its own for
    // each kind of scope: one condition on a parameter for both costs the
    // planner a third more than either.
    Statement& count = scope.protectedOnly ? statements.byProtectedNode : statements.byNode;
    if (!count) {
      count = Prepare(history.db.get(), scope.protectedOnly
                                            ? "SELECT answer, time, files, bytes FROM callers "
                                              "WHERE node = ?1 AND time > ?2 AND protected = 1"
                                            : "SELECT answer, time, files, bytes FROM callers "
                                              "WHERE node = ?1 AND time > ?2");
      if (!count) return std::nullopt;
    }
    Sqlite().bindInt64(count.get(), 2, weekStart);
    for (const std::string& node : scope.nodes) {
      BindText(count.get(), 1, node);
      if (!add(count)) return std::nullopt;
    }
  }
  // A protected session is counted by its AKAs alone, which its password
  // vouches for; any other by whatever came from its address too.
  if (!scope.protectedOnly && !scope.callerKey.empty()) {
    Statement& count = statements.byCaller;
    if (!count) {
      count = Prepare(history.db.get(),
                      "SELECT id, time, files, bytes FROM answers "
                      "WHERE caller = ?1 AND caller <> '' AND time > ?2");
      if (!count) return std::nullopt;
    }
    BindText(count.get(), 1, scope.callerKey);
    Sqlite().bindInt64(count.get(), 2, weekStart);
    if (!add(count)) return std::nullopt;
  }
  return use;
}

bool RecordAnswer(const History& history, const AnswerRecord& record, std::time_t now) {
  sqlite3* db = history.db.get();
  Statement answer = Prepare(db,
                             "INSERT INTO answers (time, sysop, address, protected, listed, "
                             "files, bytes, caller) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!answer) return false;
  // The other inserts are prepared at their first row: an answer may have
  // no AKA, no request line or no file, and preparing costs more than a row.
  Statement caller, request, file;
  const auto ready = [db](Statement& statement, const char* sql) {
    if (!statement) statement = Prepare(db, sql);
    return statement != nullptr;
  };

  const int isProtected = record.isProtected ? 1 : 0;
  std::int64_t files = 0, bytes = 0;
  for (const AnswerRecord::Line& line : record.lines) {
    for (const AnswerRecord::File& named : line.files) {
      files += 1;
      bytes += named.size;
    }
  }
  Sqlite().bindInt64(answer.get(), 1, static_cast<std::int64_t>(now));
  BindText(answer.get(), 2, record.sysop);
  BindText(answer.get(), 3, record.address);
  Sqlite().bindInt(answer.get(), 4, isProtected);
  Sqlite().bindInt(answer.get(), 5, record.listed ? 1 : 0);
  Sqlite().bindInt64(answer.get(), 6, files);
  Sqlite().bindInt64(answer.get(), 7, bytes);
  BindText(answer.get(), 8, record.callerKey);
  if (!StepDone(answer)) return false;
  const std::int64_t id = Sqlite().lastInsertRowid(db);

  for (const AnswerRecord::Aka& aka : record.akas) {
    if (!ready(caller,
               "INSERT OR IGNORE INTO callers (node, time, answer, aka, protected, files, bytes) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)")) {
      return false;
    }
    BindText(caller.get(), 1, aka.node);
    Sqlite().bindInt64(caller.get(), 2, static_cast<std::int64_t>(now));
    Sqlite().bindInt64(caller.get(), 3, id);
    BindText(caller.get(), 4, aka.text);
    Sqlite().bindInt(caller.get(), 5, isProtected);
    Sqlite().bindInt64(caller.get(), 6, files);
    Sqlite().bindInt64(caller.get(), 7, bytes);
    if (!StepDone(caller)) return false;
  }
  for (std::size_t seq = 0; seq < record.lines.size(); ++seq) {
    const AnswerRecord::Line& line = record.lines[seq];
    for (const AnswerRecord::File& named : line.files) {
      if (!ready(file,
                 "INSERT INTO files (answer, request, path, real, size) VALUES (?, ?, ?, ?, ?)")) {
        return false;
      }
      Sqlite().bindInt64(file.get(), 1, id);
      Sqlite().bindInt64(file.get(), 2, static_cast<std::int64_t>(seq));
      BindText(file.get(), 3, named.path);
      BindText(file.get(), 4, named.real);
      Sqlite().bindInt64(file.get(), 5, named.size);
      if (!StepDone(file)) return false;
    }
    if (!ready(request,
               "INSERT INTO requests (answer, seq, line, name, outcome, files) "
               "VALUES (?, ?, ?, ?, ?, ?)")) {
      return false;
    }
    Sqlite().bindInt64(request.get(), 1, id);
    Sqlite().bindInt64(request.get(), 2, static_cast<std::int64_t>(seq));
    Sqlite().bindInt(request.get(), 3, line.lineNumber);
    BindText(request.get(), 4, line.name);
    Sqlite().bindText(request.get(), 5, line.outcome, -1, SQLITE_STATIC);
    Sqlite().bindInt64(request.get(), 6, static_cast<std::int64_t>(line.files.size()));
    if (!StepDone(request)) return false;
  }
  return true;
}

bool PruneHistory(const History& history, std::time_t now, std::int32_t keepDays) {
  sqlite3* db = history.db.get();
  const std::int64_t cutoff = static_cast<std::int64_t>(now) - keepDays * kSecondsPerDay;
  // The oldest answers come first by id; the run of old ones at the front,
  // at most a batch of it, goes. Nothing goes until the oldest is a day past
  // the cutoff: most runs then only read the first row, and the runs that
  // prune take whole batches.
  Statement oldest = Prepare(db, "SELECT id, time FROM answers ORDER BY id LIMIT ?");
  if (!oldest) return false;
  Sqlite().bindInt(oldest.get(), 1, kPruneAnswersPerRun);
  std::int64_t last = -1;
  int step;
  for (bool first = true; (step = Sqlite().step(oldest.get())) == SQLITE_ROW; first = false) {
    const std::int64_t time = Sqlite().columnInt64(oldest.get(), 1);
    if (time >= (first ? cutoff - kSecondsPerDay : cutoff)) break;
    last = Sqlite().columnInt64(oldest.get(), 0);
  }
  if (step != SQLITE_ROW && step != SQLITE_DONE) return false;
  if (last < 0) return true;
  constexpr const char* kDeletes[] = {
      "DELETE FROM files WHERE answer <= ?", "DELETE FROM requests WHERE answer <= ?",
      "DELETE FROM callers WHERE answer <= ?", "DELETE FROM answers WHERE id <= ?"};
  for (const char* sql : kDeletes) {
    Statement deletion = Prepare(db, sql);
    if (!deletion) return false;
    Sqlite().bindInt64(deletion.get(), 1, last);
    if (!StepDone(deletion)) return false;
  }
  return true;
}
