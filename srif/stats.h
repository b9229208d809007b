// Statistics from the request history (tulix-srif --stats, --stats-csv):
// requests, files and bytes per day, the most requested files and the
// callers that fetched most, over the last DAYS days.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "common/frame.h"  // kDefaultStatsDays

inline constexpr int kStatsTopRows = 10;  // rows of the files and callers tables

enum class StatsFormat {
  kText,  // three aligned tables with a heading each
  kCsv,   // one table "section,key,requests,files,bytes"; section day, file or caller
};

// Prints the statistics of the `days` days up to `now` to `out`. Days are
// local calendar days; requests are answers, files and bytes what they
// named. A history that does not exist yet gives empty tables. False, with
// the reason logged, when the history cannot be read.
[[nodiscard]] bool PrintStats(const std::string& historyPath, int days, StatsFormat format,
                              std::FILE* out, std::time_t now);
