// SPDX-License-Identifier: MIT
// Statistics from the request history (tulix-srif --stats, --stats-csv):
// requests, files and bytes per day, the most requested files and the
// callers that fetched most, over the last DAYS days.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/frame.h"  // kDefaultStatsDays
#include "history/stats_queries.h"

inline constexpr int kStatsTopRows = 10;  // rows of the files and callers tables

enum class StatsFormat {
  kText,  // three aligned tables with a heading each
  kCsv,   // one table "section,key,requests,files,bytes"; section day, file or caller
};

// The tables of the `days` days up to `now`, read in one snapshot; none,
// with the reason logged, when the history cannot be read.
std::optional<StatsTables> ReadStats(const std::string& historyPath, int days, std::time_t now);

// The first moment counted: the start of the local day `days` - 1 days
// before `now`, so that `days` days are shown whole.
std::time_t StatsStart(int days, std::time_t now);

// Prints the statistics of the `days` days up to `now` to `out`. Days are
// local calendar days; requests are answers, files and bytes what they
// named. A history that does not exist yet gives empty tables. False, with
// the reason logged, when the history cannot be read.
[[nodiscard]] bool PrintStats(const std::string& historyPath, int days, StatsFormat format,
                              std::FILE* out, std::time_t now);
