// SPDX-License-Identifier: MIT
#include "list/html_list.h"

#include <gtest/gtest.h>

#include "tests/testing.h"

namespace {

// Checks the HTML list from its parts up to the whole: character escaping, charset conversion,
// then pages written to a temporary directory and read back. One set of areas full of markup,
// quotes and CP437 bytes feeds both tests that expect a good page. Tests that need an outside
// program look it up first and skip when it is absent.
TEST(EscapeHtml, WritesEveryMarkupCharacterAsAReference) {
  EXPECT_EQ("&lt;script&gt;alert(&quot;x&quot;&amp;&#39;y&#39;)&lt;/script&gt;",
            EscapeHtml("<script>alert(\"x\"&'y')</script>"));
}

struct ConvertCase {
  const char* charset;
  std::string text;
  std::string utf8;
};

TEST(Utf8Converter, ConvertsAndReplacesWhatTheCharsetLacks) {
  // The last two rows show two kinds of bad UTF-8 input: a lone C3 is an unfinished sequence,
  // while C2 85 is well formed but encodes the control U+0085, so its two bytes become one U+FFFD.
  const ConvertCase kCases[] = {
      {"CP437", "\xc9\xcd\xbb caf\x82", "\u2554\u2550\u2557 caf\u00e9"},
      {"CP437", "bell\x07 tab\t esc\x1b", "bell\ufffd tab\ufffd esc\ufffd"},
      {"ISO-8859-8", "a\xa1z", "a\ufffdz"},  // 0xA1 is no character there
      {"UTF-8", "ok \xc3\xa9, cut \xc3", "ok \u00e9, cut \ufffd"},
      {"UTF-8", "c1 \xc2\x85", "c1 \ufffd"},
  };
  for (const ConvertCase& c : kCases) {
    SCOPED_TRACE(c.text);
    Utf8Converter converter(c.charset);
    ASSERT_TRUE(converter.ok());
    EXPECT_EQ(c.utf8, converter.Convert(c.text));
  }
  EXPECT_FALSE(Utf8Converter("NO-SUCH-CHARSET").ok());
}

TEST(Utf8Converter, NamesStayUtf8WhenTheyAreAndAreConvertedOtherwise) {
  Utf8Converter converter("CP437");
  // C3 A9 is valid UTF-8 and passes unchanged. A lone 82 is not, so the next name goes through
  // CP437, where 82 is the same letter.
  EXPECT_EQ("caf\u00e9.zip", converter.Name("caf\xc3\xa9.zip"));
  EXPECT_EQ("caf\u00e9.zip", converter.Name("caf\x82.zip"));
  EXPECT_EQ("plain.zip", converter.Name("plain.zip"));
}

// Areas with hostile names and descriptions: markup, quotes, CP437 art.
std::vector<PageArea> HostileAreas() {
  AreaEntry script;
  script.name = "<script>alert(1)</script>.zip";
  // With the 5 bytes of the second file this makes the 1239 in the totals.
  script.size = 1234;
  script.time = 1367409600;
  script.counter = 7;
  script.description = {"\"quoted\" & 'single' <b>bold</b>", "\xc9\xcd\xcd\xbb box"};
  AreaEntry amp;
  amp.name = "a&b\x82.txt";
  amp.size = 5;
  PageArea first{"Tools & <toys>", "\xc9\xcd Box \"art\"", {script, amp}};
  // No description and no files: the area still takes number 2 and shows a count of 0 in the
  // contents.
  PageArea empty{"Empty", std::nullopt, {}};
  return {first, empty};
}

TEST(WriteHtmlList, HostileNamesMakeAValidPage) {
  TempDir dir;
  const std::string page = dir / "files.html";
  ASSERT_TRUE(WriteHtmlList(page, "all<files>.txt", HostileAreas(), "CP437"));
  const std::string html = ReadFile(page);
  EXPECT_EQ(std::string::npos, html.find("<script"));
  EXPECT_NE(std::string::npos, html.find("&lt;script&gt;alert(1)&lt;/script&gt;.zip"));
  EXPECT_NE(std::string::npos, html.find("<td class=\"f\">a&amp;b\u00e9.txt</td>"));
  EXPECT_NE(std::string::npos,
            html.find("&quot;quoted&quot; &amp; &#39;single&#39; &lt;b&gt;bold&lt;/b&gt;<br>"
                      "\u2554\u2550\u2550\u2557 box"));
  EXPECT_NE(std::string::npos, html.find("<h2 id=\"area-1\">Tools &amp; &lt;toys&gt;</h2>"));
  EXPECT_NE(std::string::npos, html.find("<a href=\"#area-2\">Empty</a> (0)"));
  EXPECT_NE(std::string::npos, html.find("In all: 2 files, 1239 bytes"));
  // The temporary file must be gone, renamed to the page.
  EXPECT_EQ(std::vector<std::string>{"files.html"}, DirectoryNames(dir.path()));

  const std::string tidy = FindCommand("tidy");
  if (tidy.empty()) GTEST_SKIP() << "tidy is not installed (Debian package tidy)";
  const ProgramResult checked = RunProgram(tidy, {"-q", "-e", page});
  // tidy exits with 1 on warnings and 2 on errors, so 0 demands a page without either.
  EXPECT_EQ(0, checked.status) << checked.err;
  EXPECT_EQ("", checked.err);
}

TEST(WriteHtmlList, ABrowserRendersOneTableRowPerFile) {
  const std::string chromium = FindCommand("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  TempDir dir;
  const std::string page = dir / "files.html";
  ASSERT_TRUE(WriteHtmlList(page, "files", HostileAreas(), "CP437"));
  // The dump shows the page after the browser parsed it, so markup that broke out of a cell would
  // change the row count.
  const ProgramResult dom =
      RunProgram(chromium, {"--headless", "--no-sandbox", "--dump-dom", "file://" + page});
  ASSERT_EQ(0, dom.status) << dom.err;
  std::size_t rows = 0;
  for (std::size_t at = dom.out.find("<tbody>"); at != std::string::npos;
       at = dom.out.find("<tbody>", at + 1)) {
    const std::size_t end = dom.out.find("</tbody>", at);
    // A search that finds no further row gives npos, which is not below `end`, so the loop stops
    // even if the closing tag is absent.
    for (std::size_t row = dom.out.find("<tr>", at); row < end; row = dom.out.find("<tr>", row + 1))
      ++rows;
  }
  EXPECT_EQ(2u, rows);
}

TEST(WriteHtmlList, AFailedPageLeavesTheOldOneAndNoTemporary) {
  TempDir dir;
  WriteFile(dir / "pages/files.html", "old page");
  EXPECT_FALSE(WriteHtmlList(dir / "pages/files.html", "x", {}, "NO-SUCH-CHARSET"));
  EXPECT_FALSE(WriteHtmlList(dir / "missing/files.html", "x", {}, "CP437"));
  EXPECT_EQ("old page", ReadFile(dir / "pages/files.html"));
  EXPECT_EQ(std::vector<std::string>{"files.html"}, DirectoryNames(dir / "pages"));
}

}  // namespace
