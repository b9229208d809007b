// SPDX-License-Identifier: MIT
#include "common/tokens.h"

#include <gtest/gtest.h>

#include "tests/testing.h"

namespace {

// Words of a token list joined with "|" so a table can hold them.
std::string Words(const TokenList& tokens) {
  std::string words;
  for (const Token& token : tokens) {
    if (!words.empty()) words += '|';
    words += "<" + token.text + ">";
  }
  return words;
}

struct SplitCase {
  const char* line;
  const char* words;    // as Words() writes them; "" for no tokens
  const char* message;  // what was logged, nullptr for nothing
};

const SplitCase kSplitCases[] = {
    {"Index  /srv/idx\tfoo", "<Index>|</srv/idx>|<foo>", nullptr},
    {"a,b", "<a>|<,>|<b>", nullptr},
    {"a , b", "<a>|<,>|<b>", nullptr},
    {"a,,b", "<a>|<,>|<,>|<b>", nullptr},
    {"\"two words, one token\" x", "<two words, one token>|<x>", nullptr},
    {"ab\"c d\"ef", "<abc def>", nullptr},
    {"a\\\"b \\\\", "<a\"b>|<\\>", nullptr},
    {"\"\" x", "<>|<x>", nullptr},   // an empty quoted word stands alone
    {"\"\",x", "<,>|<x>", nullptr},  // ... but not before a comma
    {"word #comment", "<word>", nullptr},
    {"wo#rd \"#x\"", "<wo#rd>|<#x>", nullptr},  // "#" inside a word or quotes is ordinary
    {"# all comment", "", nullptr},
    {"last\r", "<last\r>", nullptr},  // CR is an ordinary character
    {"\"a\\ b", "", "Quote error at column 5!"},
    {"a\\b rest", "", "Quote error at column 3!"},
    {"a\\ b", "", "Quote error at column 3!"},
    {"a\\,b", "", "Quote error at column 3!"},
    {"end\\", "", "Quote error at column 5!"},
    {"\"open", "", "Quotation error: "},
};

TEST(SplitTokens, WordsQuotesEscapesAndErrors) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    const TokenList tokens = SplitTokens(c.line);
    EXPECT_EQ(c.words, Words(tokens));
    const std::vector<std::string> lines = log.Lines();
    if (c.message == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(1u, lines.size());
      EXPECT_EQ(c.message, lines[0]);
    }
  }
}

TEST(SplitTokens, EscapeInsideQuotesStaysPendingOverBlank) {
  // The blank is collected and the letter after it decides: an error.
  LogCapture log;
  EXPECT_TRUE(SplitTokens("\"a\\ b\"").empty());
  EXPECT_EQ(std::vector<std::string>{"Quote error at column 5!"}, log.Lines());
  // A backslash after the blank completes the escape: it is collected itself.
  EXPECT_EQ("<a \\x>", Words(SplitTokens("\"a\\ \\\"x")));
}

TEST(TakeText, MovesTheWordOut) {
  TokenList tokens = SplitTokens("Sysop John  Q. Public");
  EXPECT_EQ("Q.", TakeText(tokens[2]));
  EXPECT_EQ("", tokens[2].text);
  EXPECT_EQ("Public", tokens[3].text);
}

TEST(FindKeyword, CaseInsensitiveOneBasedPosition) {
  constexpr const char* kTable[] = {"LogFile", "SetMode", "Index"};
  EXPECT_EQ(1, FindKeyword(kTable, "logfile"));
  EXPECT_EQ(2, FindKeyword(kTable, "SETMODE"));
  EXPECT_EQ(3, FindKeyword(kTable, "Index"));
  EXPECT_EQ(0, FindKeyword(kTable, "Indexes"));
  EXPECT_EQ(0, FindKeyword(kTable, ""));
}

}  // namespace
