// SPDX-License-Identifier: MIT
#include "srif/stats.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/values.h"

namespace {

// Turns the request history into three tables, per day, per file and per caller, and prints them
// as aligned text or as one CSV table. PrintStats gets the rows from ReadStats, which opens the
// history and asks for everything since the moment StatsStart computes. The sections, the row
// lists and the count names are matched by position alone, so their orders have to change
// together. Keys pass through EscapeControls before they are printed in either format.
struct Section {
  const char* name;     // the CSV section
  const char* heading;  // the text table's heading
  const char* keyName;  // the text table's key column
};

// In the order of rowsOf in PrintStats, which also expects the days first, as it adds the period
// to the heading of entry 0.
constexpr Section kSections[] = {
    {"day", "Requests per day", "Day"},
    {"file", "Most requested files", "File"},
    {"caller", "Callers that fetched most", "Caller"},
};
// The names of StatsRow::counts[0] to counts[2], in that order.
constexpr const char* kCountNames[] = {"Requests", "Files", "Bytes"};

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text) {
  // Inner quotes are doubled: a"b,c becomes "a""b,c". Text without special characters is returned
  // unchanged.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Counts right-aligned under their names, the key left-aligned last, so a
// long path does not push the numbers apart.
void PrintTable(std::FILE* out, const std::string& heading, const char* keyName,
                const std::vector<StatsRow>& rows) {
  std::array<std::size_t, 3> widths{};
  for (int i = 0; i < 3; ++i) {
    // A column is at least as wide as its name, and wider only when a number needs it: "Bytes"
    // takes 5, a count of 5000000 takes 7.
    widths[i] = std::string(kCountNames[i]).size();
    for (const StatsRow& row : rows) {
      widths[i] = std::max(widths[i], std::to_string(row.counts[i]).size());
    }
  }
  std::fprintf(out, "%s:\n", heading.c_str());
  for (int i = 0; i < 3; ++i)
    std::fprintf(out, "%*s  ", static_cast<int>(widths[i]), kCountNames[i]);
  std::fprintf(out, "%s\n", keyName);
  for (const StatsRow& row : rows) {
    for (int i = 0; i < 3; ++i) {
      std::fprintf(out, "%*lld  ", static_cast<int>(widths[i]),
                   static_cast<long long>(row.counts[i]));
    }
    std::fprintf(out, "%s\n", EscapeControls(row.key).c_str());
  }
}

}  // namespace

// For `days` of 1 this is the last midnight; for 2, at noon on 25 December, it is the start of the
// 24th.
std::time_t StatsStart(int days, std::time_t now) {
  std::tm local{};
  std::time_t since = now - static_cast<std::time_t>(days - 1) * kSecondsPerDay;
  // If the time cannot be converted, the moment is returned without being moved back to midnight.
  if (localtime_r(&since, &local) != nullptr) {
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // Lets mktime find out whether daylight saving time holds at midnight, since it may differ
    // from the hour that was converted.
    local.tm_isdst = -1;
    since = std::mktime(&local);
  }
  return since;
}

std::optional<StatsTables> ReadStats(const std::string& historyPath, int days, std::time_t now) {
  std::optional<History> history = OpenHistory(historyPath, HistoryAccess::kRead);
  if (!history) return std::nullopt;
  std::optional<StatsTables> tables =
      ReadStatsTables(*history, StatsStart(days, now), days, kStatsTopRows);
  // Needs the history still open, so it is called before the function returns and closes it. A
  // failed OpenHistory has no such call here.
  if (!tables) HistoryFailed(*history, HistoryAccess::kRead);
  return tables;
}

bool PrintStats(const std::string& historyPath, int days, StatsFormat format, std::FILE* out,
                std::time_t now) {
  const std::optional<StatsTables> tables = ReadStats(historyPath, days, now);
  if (!tables) return false;
  // Pointers into `tables`, which must outlive them, in the order of kSections.
  const std::vector<StatsRow>* rowsOf[] = {&tables->days, &tables->files, &tables->callers};
  // Written before any row is looked at, so an empty history still gives a valid table with its
  // header.
  if (format == StatsFormat::kCsv) std::fprintf(out, "section,key,requests,files,bytes\n");
  bool first = true;
  for (std::size_t i = 0; i < std::size(kSections); ++i) {
    const Section& section = kSections[i];
    const std::vector<StatsRow>& rows = *rowsOf[i];
    if (format == StatsFormat::kCsv) {
      for (const StatsRow& row : rows) {
        // Escaped first and quoted second, so the quoting sees the text that is really written.
        std::fprintf(out, "%s,%s,%lld,%lld,%lld\n", section.name,
                     CsvField(EscapeControls(row.key)).c_str(),
                     static_cast<long long>(row.counts[0]), static_cast<long long>(row.counts[1]),
                     static_cast<long long>(row.counts[2]));
      }
      continue;
    }
    if (!first) std::fprintf(out, "\n");
    first = false;
    std::string heading = section.heading;
    if (i == 0) heading += ", last " + std::to_string(days) + (days == 1 ? " day" : " days");
    PrintTable(out, heading, section.keyName, rows);
  }
  // The last buffered output is written here, so a failure such as a full disk gives false too,
  // though nothing is logged for it.
  return std::fflush(out) == 0;
}
