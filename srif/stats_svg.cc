// SPDX-License-Identifier: MIT
#include "srif/stats_svg.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "common/log.h"
#include "common/replacing_file.h"
#include "common/values.h"
#include "history/history.h"

namespace {

// The page: three charts of kChartHeight one under the other, then the table.
constexpr int kWidth = 800;
constexpr int kLeft = 90;  // room for the value labels
constexpr int kRight = 20;
// The first chart's frame starts 20 below this, which leaves room for its heading.
constexpr int kTop = 40;
constexpr int kChartHeight = 120;
constexpr int kChartGap = 50;  // the date labels and the next heading
constexpr int kRowHeight = 18;

// Names and titles are indexed like StatsRow::counts. The names become the id of each chart's
// group, by which a chart can be found in the document.
constexpr const char* kChartNames[] = {"requests", "files", "bytes"};
constexpr const char* kChartTitles[] = {"Requests per day", "Files per day", "Bytes per day"};

// FormatSize's text has to end in "B" for the added letters to complete the word.
std::string ValueText(std::int64_t value, bool bytes) {
  return bytes ? FormatSize(value) + "ytes" : std::to_string(value);
}

// The local day of `time`, as the history's tables name it.
std::string DayOf(std::time_t time) {
  // An empty string comes back when the time cannot be converted. The date takes 10 characters and
  // its NUL, so 16 bytes are enough.
  std::tm local{};
  char text[16] = "";
  if (localtime_r(&time, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace

std::string EscapeSvgText(std::string_view text) {
  std::string out;
  // The loop has no step of its own: a valid UTF-8 sequence advances by its whole length, anything
  // else by one byte.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    if (c >= 0x80) {
      // A length of 0 means that no valid sequence starts here. Only this one byte is then written
      // as hex, and the search goes on at the next, so a broken sequence does not swallow the
      // valid text after it.
      const std::size_t length = Utf8SequenceLength(text, i);
      if (length > 0) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    // Holds "\xFF", which is four characters and the NUL.
    char hex[8];
    if (const char* reference = MarkupReference(static_cast<char>(c))) {
      out += reference;
    } else if (c == '\\') {
      // Doubled, so that a name containing the four characters \x01 can be told from one
      // containing the byte 1.
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

// `days` must be at least 1, as the plot width is divided by it. `days` and `now` must also be
// those the tables were read with, or rows will fall outside the day slots.
bool WriteStatsSvg(const std::string& path, const StatsTables& tables, int days, std::time_t now) {
  // Output goes to the temporary file until Commit, so returning before that leaves the old chart
  // in place.
  ReplacingFile chart(path);
  if (!chart.ok()) {
    LogMessage(kLogError, "Couldn't write %s! (%s)", path.c_str(), chart.reason().c_str());
    return false;
  }
  std::FILE* out = chart.stream();
  const int topRows = static_cast<int>(tables.files.size());
  // With these constants the table starts at 40 + 3 * 170 = 550.
  const int tableTop = kTop + 3 * (kChartHeight + kChartGap);
  // One row is reserved even without files, for the word "none". Ten rows give 550 + 30 + 180 + 20
  // = 780.
  const int height = tableTop + 30 + std::max(topRows, 1) * kRowHeight + 20;
  const int plotWidth = kWidth - kLeft - kRight;
  // For 7 days a slot is 690 / 7, about 98.6 wide, and its bar about 78.9. For long periods the
  // bar stops shrinking at 1, so that it stays visible.
  const double slot = static_cast<double>(plotWidth) / days;
  const double barWidth = std::max(1.0, slot * 0.8);
  // Day slots from the first day shown: the table's days are local days.
  std::map<std::string, int> slotOf;
  // The same function sets the start of the query, so slot 0 is the first day that the tables can
  // hold.
  const std::time_t start = StatsStart(days, now);
  for (int d = 0; d < days; ++d) {
    // Noon of each day, so that a change of daylight saving time cannot skip one.
    slotOf.emplace(DayOf(start + d * kSecondsPerDay + kSecondsPerDay / 2), d);
  }
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%d\" "
               "height=\"%d\" viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"12\">\n"
               "<title>File requests, last %d days</title>\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n"
               "<text x=\"%d\" y=\"24\" font-size=\"16\">File requests answered, last %d %s "
               "up to %s</text>\n",
               kWidth, height, kWidth, height, days, kLeft, days, days == 1 ? "day" : "days",
               DayOf(now).c_str());
  for (int c = 0; c < 3; ++c) {
    // The frames start at 60, 230 and 400. The date labels 16 below one frame and the heading 8
    // above the next fit into the gap between them.
    const int top = kTop + c * (kChartHeight + kChartGap) + 20;
    const int bottom = top + kChartHeight;
    std::int64_t maximum = 0;
    // Each chart has its own scale, because bytes would flatten requests and files to nothing.
    for (const StatsRow& row : tables.days) maximum = std::max(maximum, row.counts[c]);
    const bool bytes = c == 2;
    std::fprintf(out, "<g id=\"%s\">\n<text x=\"%d\" y=\"%d\" font-weight=\"bold\">%s</text>\n",
                 kChartNames[c], kLeft, top - 8, kChartTitles[c]);
    // The axes with their labels: the largest value and 0, the first and last day.
    std::fprintf(out,
                 "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#000000\"/>\n"
                 "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#000000\"/>\n"
                 "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n"
                 "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">0</text>\n"
                 "<text x=\"%d\" y=\"%d\">%s</text>\n"
                 "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n",
                 kLeft, top, kLeft, bottom, kLeft, bottom, kWidth - kRight, bottom, kLeft - 6,
                 top + 4, ValueText(maximum, bytes).c_str(), kLeft - 6, bottom + 4, kLeft,
                 bottom + 16, DayOf(start + kSecondsPerDay / 2).c_str(), kWidth - kRight,
                 bottom + 16, DayOf(now).c_str());
    for (const StatsRow& row : tables.days) {
      const auto found = slotOf.find(row.key);
      // A chart whose counts are all 0 gets its axes but no bars, which also avoids dividing by
      // zero.
      if (found == slotOf.end() || maximum == 0) continue;
      // At least 1 high, so a small day does not vanish: 100 bytes beside a maximum of 5000100
      // would be 0.002. A day with 0 in an otherwise filled chart gets this thin bar as well.
      const double barHeight =
          std::max(1.0, static_cast<double>(row.counts[c]) / maximum * kChartHeight);
      // The bar is centred in its slot: the second of 7 days starts at 90 + 98.6 + 9.9 = 198.4.
      // The title carries the exact count, which the rounded height cannot show.
      std::fprintf(out,
                   "<rect class=\"bar\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
                   "fill=\"#4477aa\"><title>%s: %" PRId64 "</title></rect>\n",
                   kLeft + found->second * slot + (slot - barWidth) / 2, bottom - barHeight,
                   barWidth, barHeight, EscapeSvgText(row.key).c_str(), row.counts[c]);
    }
    std::fprintf(out, "</g>\n");
  }
  std::fprintf(out,
               "<g id=\"top-files\">\n<text x=\"%d\" y=\"%d\" font-weight=\"bold\">The %d most "
               "requested files</text>\n",
               kLeft, tableTop + 12, kStatsTopRows);
  if (tables.files.empty()) {
    std::fprintf(out, "<text x=\"%d\" y=\"%d\">none</text>\n", kLeft, tableTop + 30);
  }
  for (int r = 0; r < topRows; ++r) {
    const StatsRow& row = tables.files[r];
    // The number on the left is the file count, counts[1], and the size in brackets is the bytes,
    // counts[2]. The path comes from the history, so it is escaped.
    std::fprintf(out,
                 "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%" PRId64
                 "</text><text x=\"%d\" y=\"%d\">%s (%s)</text>\n",
                 kLeft - 6, tableTop + 30 + r * kRowHeight, row.counts[1], kLeft,
                 tableTop + 30 + r * kRowHeight, EscapeSvgText(row.key).c_str(),
                 ValueText(row.counts[2], true).c_str());
  }
  std::fprintf(out, "</g>\n</svg>\n");
  // Only now does the new chart take the place of the old one. A failure here is reported like one
  // at opening.
  if (!chart.Commit()) {
    LogMessage(kLogError, "Couldn't write %s! (%s)", path.c_str(), chart.reason().c_str());
    return false;
  }
  return true;
}
