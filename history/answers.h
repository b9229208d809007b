// SPDX-License-Identifier: MIT
// The responders' side of the request history (history/history.h): the
// answers recorded, what their quotas count across sessions, and the
// pruning of old answers.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"

// Answers pruned at most per run: a run never stalls on a long delete, and
// since every run adds one answer, the history still shrinks to HistoryKeep
// and a day.
inline constexpr int kPruneAnswersPerRun = 10;

// The key the history counts a caller's address by: zone:net/node.point,
// without the domain, since mailers differ in whether and how they write one.
std::string NodeKey(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point);

// What was named to a caller in the last 24 hours and the last 7 days.
struct QuotaUse {
  std::int64_t dayFiles = 0;
  std::int64_t dayBytes = 0;
  std::int64_t weekFiles = 0;
  std::int64_t weekBytes = 0;
};

// Whose earlier answers a caller's quotas count: those to any of `nodes`
// (NodeKey of its AKAs), and, unless `protectedOnly`, those to the address of
// `callerKey` (CallerKey of the SRIF's CallerID; empty: none). With
// `protectedOnly` only answers to protected sessions count, and only by
// their AKAs.
struct QuotaScope {
  std::vector<std::string> nodes;
  bool protectedOnly = false;
  std::string callerKey;
};

// Counts the files and bytes named in the answers of `scope` up to `now`,
// each answer once. The statements are prepared by the first count and kept
// with the connection (History::kept) for the next ones. None on a database
// error (left on the handle).
std::optional<QuotaUse> CountQuotaUse(History& history, const QuotaScope& scope, std::time_t now);

// One answer as the history keeps it. The views point into the caller's
// records, which outlive RecordAnswer.
struct AnswerRecord {
  std::string_view sysop;
  std::string_view address;  // the caller's address used in the answer
  std::string callerKey;     // the caller's IP address by its key; empty: none
  bool isProtected = false;
  bool listed = false;
  struct Aka {
    std::string node;       // NodeKey
    std::string_view text;  // as the SRIF named it
  };
  std::vector<Aka> akas;
  struct File {
    std::string_view path;  // as named to the mailer
    std::string_view real;  // its real path
    std::int64_t size = 0;
  };
  struct Line {
    std::int32_t lineNumber = 0;  // in the request list
    std::string_view name;        // never a password
    const char* outcome = "";     // "sent", "refused", "not searched" ...
    std::vector<File> files;      // named for it
  };
  std::vector<Line> lines;  // in the order of the request list
};

// Records `record` at `now`, with the files and bytes of all its lines as
// what its quotas count, in the caller's write transaction; false on a
// database error (left on the handle).
[[nodiscard]] bool RecordAnswer(const History& history, const AnswerRecord& record,
                                std::time_t now);

// Once the oldest answer is more than `keepDays` days and one old, deletes
// answers older than `keepDays` days, at most kPruneAnswersPerRun of them,
// with their rows; before that it only reads the oldest answer's time. In
// the caller's write transaction.
[[nodiscard]] bool PruneHistory(const History& history, std::time_t now, std::int32_t keepDays);
