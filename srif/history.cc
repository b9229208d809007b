// SPDX-License-Identifier: MIT
#include "srif/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/log.h"
#include "srif/srif_reader.h"

namespace {

constexpr std::int64_t kWeekSeconds = 7 * kSecondsPerDay;

// The caller key of a quota: the address without its domain, since mailers
// differ in whether and how they write one.
std::string NodeText(const FtnAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
         std::to_string(address.node) + "." + std::to_string(address.point);
}

bool StepDone(const Statement& statement) {
  const bool done = sqlite3_step(statement.get()) == SQLITE_DONE;
  sqlite3_reset(statement.get());
  sqlite3_clear_bindings(statement.get());
  return done;
}

// The outcome of one request line, as the history keeps it.
const char* RequestOutcome(const RequestEntry& request) {
  switch (request.skipped) {
    case RequestSkip::kTooMany:
    case RequestSkip::kNothingMore:
      return "not searched";
    case RequestSkip::kDuplicate:
      return "duplicate";
    case RequestSkip::kNone:
      break;
  }
  for (const FoundFile& file : request.found) {
    if (file.flags & kFoundSend) return "sent";
  }
  if (!request.found.empty() || request.unkept > 0) return "refused";
  return !request.sentAbove.empty() ? "already sent" : "nothing found";
}

// A use that leaves no room under any of the rule's quotas: what an
// unreadable history grants.
QuotaUse Exhausted(const LimitRule& rule) {
  return {rule.dayFiles, rule.dayBytes, rule.weekFiles, rule.weekBytes};
}

bool Over(std::int64_t limit, std::int64_t used, std::int64_t more) {
  return limit >= 0 && used + more > limit;
}

}  // namespace

bool HasQuota(const LimitRule& rule) {
  return rule.dayFiles >= 0 || rule.dayBytes >= 0 || rule.weekFiles >= 0 || rule.weekBytes >= 0;
}

std::optional<QuotaUse> CountQuotaUse(const History& history, const std::vector<FtnAddress>& akas,
                                      bool protectedOnly, std::time_t now,
                                      const std::string& callerKey) {
  QuotaUse use;
  if (!history.db) return use;
  const std::int64_t dayStart = static_cast<std::int64_t>(now) - kSecondsPerDay;
  const std::int64_t weekStart = static_cast<std::int64_t>(now) - kWeekSeconds;
  std::unordered_set<std::int64_t> counted;  // an answer to two of the AKAs counts once
  // Adds the rows of `count` (answer, time, files, bytes) not counted yet.
  const auto add = [&](const Statement& count) {
    int step;
    while ((step = sqlite3_step(count.get())) == SQLITE_ROW) {
      if (!counted.insert(sqlite3_column_int64(count.get(), 0)).second) continue;
      const std::int64_t files = sqlite3_column_int64(count.get(), 2);
      const std::int64_t bytes = sqlite3_column_int64(count.get(), 3);
      use.weekFiles += files;
      use.weekBytes += bytes;
      if (sqlite3_column_int64(count.get(), 1) > dayStart) {
        use.dayFiles += files;
        use.dayBytes += bytes;
      }
    }
    sqlite3_reset(count.get());
    return step == SQLITE_DONE;
  };
  if (!akas.empty()) {
    // One AKA at a time, by the key of callers.
    Statement count = Prepare(history.db.get(),
                              "SELECT answer, time, files, bytes FROM callers "
                              "WHERE node = ?1 AND time > ?2 AND (?3 = 0 OR protected = 1)");
    if (!count) return std::nullopt;
    sqlite3_bind_int64(count.get(), 2, weekStart);
    sqlite3_bind_int(count.get(), 3, protectedOnly ? 1 : 0);
    for (const FtnAddress& aka : akas) {
      const std::string node = NodeText(aka);
      BindText(count.get(), 1, node);
      if (!add(count)) return std::nullopt;
    }
  }
  // A protected session is counted by its AKAs alone, which its password
  // vouches for; any other by whatever came from its address too.
  if (!protectedOnly && !callerKey.empty()) {
    Statement count = Prepare(history.db.get(),
                              "SELECT id, time, files, bytes FROM answers "
                              "WHERE caller = ?1 AND caller <> '' AND time > ?2");
    if (!count) return std::nullopt;
    BindText(count.get(), 1, callerKey);
    sqlite3_bind_int64(count.get(), 2, weekStart);
    if (!add(count)) return std::nullopt;
  }
  return use;
}

void TrimToQuotas(ResponderState& state, const LimitRule& rule, const QuotaUse& use) {
  QuotaUse used = use;
  bool overDay = false, overWeek = false;
  std::unordered_map<std::string, FoundFile> refusedFiles;  // by path
  for (RequestEntry& request : state.requests) {
    for (FoundFile& file : request.found) {
      if (!(file.flags & kFoundSend)) continue;
      const std::int64_t size = file.size < 0 ? 0 : file.size;
      std::uint16_t refused = 0;
      if (Over(rule.dayFiles, used.dayFiles, 1) || Over(rule.dayBytes, used.dayBytes, size)) {
        refused = kFoundDayQuota;
        overDay = true;
      } else if (Over(rule.weekFiles, used.weekFiles, 1) ||
                 Over(rule.weekBytes, used.weekBytes, size)) {
        refused = kFoundWeekQuota;
        overWeek = true;
      }
      if (refused == 0) {
        used.dayFiles += 1;
        used.dayBytes += size;
        used.weekFiles += 1;
        used.weekBytes += size;
        continue;
      }
      file.flags = static_cast<std::uint16_t>((file.flags & ~kFoundSend) | refused);
      state.fileCount -= 1;
      state.byteCount -= size;
      state.sentFiles.erase(file.path);
      refusedFiles.emplace(file.path, file);
    }
  }
  // A later line that matched a refused file does not have it "already
  // sent above": the file is refused there too, for the same reason.
  if (!refusedFiles.empty()) {
    for (RequestEntry& request : state.requests) {
      std::vector<std::string> stillSent;
      for (std::string& path : request.sentAbove) {
        const auto refused = refusedFiles.find(path);
        if (refused == refusedFiles.end()) {
          stillSent.push_back(std::move(path));
        } else {
          request.found.push_back(refused->second);
        }
      }
      request.sentAbove = std::move(stillSent);
    }
  }
  if (overDay) LogMessage(kLogNote, "daily quota exceeded");
  if (overWeek) LogMessage(kLogNote, "weekly quota exceeded");
}

bool RecordAnswer(const History& history, const ResponderState& state,
                  const std::vector<std::vector<std::string>>& reals, std::time_t now) {
  sqlite3* db = history.db.get();
  Statement answer = Prepare(db,
                             "INSERT INTO answers (time, sysop, address, protected, listed, "
                             "files, bytes, caller) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  Statement caller =
      Prepare(db,
              "INSERT OR IGNORE INTO callers (node, time, answer, aka, protected, files, bytes) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)");
  Statement request = Prepare(
      db,
      "INSERT INTO requests (answer, seq, line, name, outcome, files) VALUES (?, ?, ?, ?, ?, ?)");
  Statement file =
      Prepare(db, "INSERT INTO files (answer, request, path, real, size) VALUES (?, ?, ?, ?, ?)");
  if (!answer || !caller || !request || !file) return false;

  const std::string sysop = state.sysop.value_or("");
  const std::string address = state.remoteAddress ? state.remoteAddress->text : "";
  sqlite3_bind_int64(answer.get(), 1, static_cast<std::int64_t>(now));
  BindText(answer.get(), 2, sysop);
  BindText(answer.get(), 3, address);
  sqlite3_bind_int(answer.get(), 4, (state.remoteStatus & kStatusProtected) ? 1 : 0);
  sqlite3_bind_int(answer.get(), 5, (state.remoteStatus & kStatusListed) ? 1 : 0);
  std::int64_t files = 0, bytes = 0;
  for (const RequestEntry& entry : state.requests) {
    for (const FoundFile& found : entry.found) {
      if (!(found.flags & kFoundSend)) continue;
      files += 1;
      bytes += found.size < 0 ? 0 : found.size;
    }
  }
  sqlite3_bind_int64(answer.get(), 6, files);
  sqlite3_bind_int64(answer.get(), 7, bytes);
  const std::string callerKey = state.callerId ? CallerKey(*state.callerId) : "";
  BindText(answer.get(), 8, callerKey);
  if (!StepDone(answer)) return false;
  const std::int64_t id = sqlite3_last_insert_rowid(db);

  for (const FtnAddress& aka : state.remoteAkas) {
    const std::string node = NodeText(aka);
    BindText(caller.get(), 1, node);
    sqlite3_bind_int64(caller.get(), 2, static_cast<std::int64_t>(now));
    sqlite3_bind_int64(caller.get(), 3, id);
    BindText(caller.get(), 4, aka.text);
    sqlite3_bind_int(caller.get(), 5, (state.remoteStatus & kStatusProtected) ? 1 : 0);
    sqlite3_bind_int64(caller.get(), 6, files);
    sqlite3_bind_int64(caller.get(), 7, bytes);
    if (!StepDone(caller)) return false;
  }
  for (std::size_t seq = 0; seq < state.requests.size(); ++seq) {
    const RequestEntry& entry = state.requests[seq];
    std::int64_t sent = 0;
    for (std::size_t i = 0; i < entry.found.size(); ++i) {
      const FoundFile& found = entry.found[i];
      if (!(found.flags & kFoundSend)) continue;
      ++sent;
      const std::string& real =
          seq < reals.size() && i < reals[seq].size() ? reals[seq][i] : found.path;
      sqlite3_bind_int64(file.get(), 1, id);
      sqlite3_bind_int64(file.get(), 2, static_cast<std::int64_t>(seq));
      BindText(file.get(), 3, found.path);
      BindText(file.get(), 4, real);
      sqlite3_bind_int64(file.get(), 5, found.size < 0 ? 0 : found.size);
      if (!StepDone(file)) return false;
    }
    sqlite3_bind_int64(request.get(), 1, id);
    sqlite3_bind_int64(request.get(), 2, static_cast<std::int64_t>(seq));
    sqlite3_bind_int(request.get(), 3, entry.lineNumber);
    BindText(request.get(), 4, entry.name);
    sqlite3_bind_text(request.get(), 5, RequestOutcome(entry), -1, SQLITE_STATIC);
    sqlite3_bind_int64(request.get(), 6, sent);
    if (!StepDone(request)) return false;
  }
  return true;
}

bool PruneHistory(const History& history, std::time_t now, std::int32_t keepDays) {
  sqlite3* db = history.db.get();
  const std::int64_t cutoff = static_cast<std::int64_t>(now) - keepDays * kSecondsPerDay;
  // The oldest answers come first by id; the run of old ones at the front,
  // at most a batch of it, goes.
  Statement oldest = Prepare(db, "SELECT id, time FROM answers ORDER BY id LIMIT ?");
  if (!oldest) return false;
  sqlite3_bind_int(oldest.get(), 1, kPruneAnswersPerRun);
  std::int64_t last = -1;
  int step;
  while ((step = sqlite3_step(oldest.get())) == SQLITE_ROW) {
    if (sqlite3_column_int64(oldest.get(), 1) >= cutoff) break;
    last = sqlite3_column_int64(oldest.get(), 0);
  }
  if (step != SQLITE_ROW && step != SQLITE_DONE) return false;
  if (last < 0) return true;
  constexpr const char* kDeletes[] = {
      "DELETE FROM files WHERE answer <= ?", "DELETE FROM requests WHERE answer <= ?",
      "DELETE FROM callers WHERE answer <= ?", "DELETE FROM answers WHERE id <= ?"};
  for (const char* sql : kDeletes) {
    Statement deletion = Prepare(db, sql);
    if (!deletion) return false;
    sqlite3_bind_int64(deletion.get(), 1, last);
    if (!StepDone(deletion)) return false;
  }
  return true;
}

namespace {

// In one transaction (a write transaction for kWrite): counts the caller's
// quotas, trims the answer to them, and for kWrite records it and prunes.
// False, logged, on a database error.
bool AnswerWithHistory(ResponderState& state, const History& history, HistoryAccess access,
                       const std::vector<std::vector<std::string>>& reals, std::time_t now) {
  Transaction transaction;  // none for a history that was never written (read access)
  if (history.db && !BeginTransaction(history, access, transaction)) {
    return HistoryFailed(history, access);
  }
  const std::optional<LimitRule>& rule = state.limitRule;
  if (rule && HasQuota(*rule)) {
    const std::optional<QuotaUse> use =
        CountQuotaUse(history, state.remoteAkas, (state.remoteStatus & kStatusProtected) != 0, now,
                      state.callerId ? CallerKey(*state.callerId) : "");
    if (!use) return HistoryFailed(history, HistoryAccess::kRead);
    TrimToQuotas(state, *rule, *use);
  }
  if (access == HistoryAccess::kRead) return true;  // the transaction only read
  return (RecordAnswer(history, state, reals, now) &&
          PruneHistory(history, now, state.historyKeep) && CommitTransaction(transaction)) ||
         HistoryFailed(history, access);
}

}  // namespace

bool ApplyHistory(ResponderState& state, HistoryWrite write, int busyTimeoutMs) {
  if (!state.historyPath) return true;
  const std::optional<LimitRule>& rule = state.limitRule;
  const bool quota = rule && HasQuota(*rule);

  // Real paths are taken before the transaction: it holds the write lock.
  std::vector<std::vector<std::string>> reals(state.requests.size());
  RealPaths known;
  for (std::size_t i = 0; i < state.requests.size(); ++i) {
    const std::vector<FoundFile>& found = state.requests[i].found;
    reals[i].resize(found.size());
    for (std::size_t j = 0; j < found.size(); ++j) {
      if (found[j].flags & kFoundSend) reals[i][j] = RealPath(known, found[j].path);
    }
  }

  const HistoryAccess access =
      write == HistoryWrite::kRecord ? HistoryAccess::kWrite : HistoryAccess::kRead;
  const std::time_t now = std::time(nullptr);
  std::optional<History> history = OpenHistory(*state.historyPath, access, busyTimeoutMs);
  const bool ok = history && AnswerWithHistory(state, *history, access, reals, now);
  // A quota that cannot be checked (or whose use cannot be recorded, so that
  // a parallel answer would not see it) is not granted.
  if (!ok && quota) TrimToQuotas(state, *rule, Exhausted(*rule));
  if (history) CloseHistory(*history);
  return ok;
}
