// SPDX-License-Identifier: MIT
// The chart of a small known history: valid XML whose bars are the CSV's days.
#include "srif/stats_svg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>

#include "srif/history.h"
#include "tests/testing.h"

namespace {

// Records a small history, draws its chart and compares the bars with the day rows that PrintStats
// gives as CSV for the same period. SetUp writes the answers through Record, and CsvDays parses
// the CSV into fields. The document is also read back as text, to see that a path full of markup
// and broken bytes arrives escaped. The XML checks need xmllint and come last, so the others run
// without it.
constexpr std::time_t kNoon = 1766664000;  // 2025-12-25 12:00 UTC
constexpr std::time_t kDay = 86400;
// Holds markup, a control byte, a byte that is not valid UTF-8 and a backslash, so each branch
// that changes text in EscapeSvgText has work to do.
const std::string kHostile = "/srv/<script>alert('x')</script>&\x01\xff\\.zip";

class StatsSvgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Days are local, so the zone is fixed before the first conversion; otherwise the expected
    // dates would depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    std::optional<History> history = OpenHistory(path_, HistoryAccess::kWrite);
    ASSERT_TRUE(history);
    // Seven days up to the 25th begin on the 19th, so this entry on the 20th is inside, with empty
    // days after it.
    Record(*history, kNoon - 5 * kDay, {{kHostile, 100}});
    Record(*history, kNoon - 1 * kDay, {{kHostile, 100}, {"/srv/c.zip", 5000000}});
    // An answer without files adds a request to its day but no file and no bytes, so the three
    // charts differ.
    Record(*history, kNoon - 1 * kDay, {});
    Record(*history, kNoon, {{"/srv/c.zip", 5000000}});
  }
  void Record(const History& history, std::time_t when,
              std::vector<std::pair<std::string, std::int64_t>> files) {
    ResponderState state;
    state.session.sysop = "S";
    state.session.remoteAkas = {*ParseFtnAddress("2:5020/2")};
    state.remoteAddress = state.session.remoteAkas[0];
    RequestEntry request;
    request.name = "*";
    for (const auto& [path, size] : files) request.found.push_back({path, size, kFoundSend});
    state.requests.push_back(request);
    Transaction transaction;
    // Recording is done inside a write transaction. A failed ASSERT leaves only this function;
    // SetUp goes on, but the test is marked as failed.
    ASSERT_TRUE(BeginTransaction(history, HistoryAccess::kWrite, transaction));
    ASSERT_TRUE(RecordAnswer(history, RecordOf(state, {}), when));
    ASSERT_TRUE(CommitTransaction(transaction));
  }
  // The "day" rows of --stats-csv: key and the three counts.
  std::vector<std::vector<std::string>> CsvDays(int days) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    EXPECT_TRUE(PrintStats(path_, days, StatsFormat::kCsv, out, kNoon));
    // open_memstream sets the pointer and the size when the stream is flushed or closed, so they
    // are read after this. The buffer is then ours to free.
    std::fclose(out);
    std::istringstream lines(std::string(text, size));
    std::free(text);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("day,")) continue;
      std::vector<std::string> fields;
      // Skips "day,". Splitting at commas is enough here, because dates and numbers are never
      // quoted.
      std::istringstream parts(line.substr(4));
      for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
      rows.push_back(fields);
    }
    return rows;
  }
  // Must stay before path_, whose initialiser uses it: members are initialised in the order of
  // their declaration.
  TempDir dir_;
  const std::string path_ = dir_ / "history.db";
  LogCapture log_;
};

TEST(EscapeSvgText, MarkupAsReferencesControlsAndBrokenUtf8AsHex) {
  EXPECT_EQ("&lt;a href=&quot;x&quot;&gt;&amp;&#39; caf\xc3\xa9 \\x01\\x1B\\x7F\\xFF \\\\",
            EscapeSvgText("<a href=\"x\">&' caf\xc3\xa9 \x01\x1b\x7f\xff \\"));
}

TEST_F(StatsSvgTest, ParsesAsXmlAndItsBarsAreTheCsvDays) {
  const std::optional<StatsTables> tables = ReadStats(path_, 7, kNoon);
  ASSERT_TRUE(tables);
  const std::string chart = dir_ / "chart.svg";
  // An existing file makes the test cover replacing a chart and not just creating one.
  WriteFile(chart, "old chart");
  ASSERT_TRUE(WriteStatsSvg(chart, *tables, 7, kNoon));
  for (const std::string& name : DirectoryNames(dir_.path())) {
    EXPECT_FALSE(name.starts_with("chart.svg.")) << name << ": a temporary left behind";
  }
  const std::string svg = ReadFile(chart);
  EXPECT_EQ(std::string::npos, svg.find("<script"));
  EXPECT_NE(
      std::string::npos,
      svg.find("/srv/&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;\\x01\\xFF\\\\.zip"));

  const std::string xmllint = FindCommand("xmllint");
  // Skips only what follows; failures found above still count.
  if (xmllint.empty()) GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
  const ProgramResult parsed = RunProgram(xmllint, {"--noout", chart});
  EXPECT_EQ(0, parsed.status) << parsed.err;
  const std::vector<std::vector<std::string>> csv = CsvDays(7);
  ASSERT_EQ(3u, csv.size());
  const char* kCharts[] = {"requests", "files", "bytes"};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(kCharts[c]);
    // The elements are in the SVG namespace, where a plain name in XPath would match nothing,
    // hence local-name().
    const ProgramResult bars =
        RunProgram(xmllint, {"--xpath",
                             std::string("//*[local-name()='g'][@id='") + kCharts[c] +
                                 "']/*[local-name()='rect']/*[local-name()='title']/text()",
                             chart});
    ASSERT_EQ(0, bars.status) << bars.err;
    std::string expected;
    // The titles joined without separators, for the requests "2025-12-20: 1" followed directly by
    // "2025-12-24: 2" and so on.
    for (const std::vector<std::string>& row : csv) expected += row[0] + ": " + row[c + 1];
    std::string shown = bars.out;
    // Removes whatever line ends xmllint puts between the text nodes.
    std::erase(shown, '\n');
    EXPECT_EQ(expected, shown);
  }
}

}  // namespace
