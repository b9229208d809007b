// SPDX-License-Identifier: MIT
// What the statistics of the request history (history/history.h) count:
// requests, files and bytes per day, per file and per caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history.h"

// One row of a table: its key (a day "YYYY-MM-DD", a file, a caller) and
// its counts: requests (answers), files and bytes (what they named).
struct StatsRow {
  std::string key;
  std::array<std::int64_t, 3> counts{};
};

// The three tables: days in order (only days with an answer), then the most
// requested files (by their real path) and the callers (by the address of
// the answer) that fetched most, most files first, then most bytes.
struct StatsTables {
  std::vector<StatsRow> days;
  std::vector<StatsRow> files;
  std::vector<StatsRow> callers;
};

// The tables of the answers from `since` (Unix time) on, at most `days` day
// rows (local calendar days) and `topRows` rows of each other table, read in
// one snapshot. A history without a database gives empty tables. None on a
// database error (left on the handle).
std::optional<StatsTables> ReadStatsTables(const History& history, std::int64_t since, int days,
                                           int topRows);
