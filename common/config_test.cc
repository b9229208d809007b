// SPDX-License-Identifier: MIT
#include "common/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/line_reader.h"
#include "tests/testing.h"

namespace {

// Records what the reader handed over: "line:word|word".
struct Recorder {
  std::vector<std::string> calls;
  int failAt = 0;  // line number whose handler fails; 0 for none
  // The returned handler captures `this`, so the Recorder has to outlive it and stay in place.
  SettingHandler Handler() {
    return [this](TokenList& tokens, const ConfigLine& at) {
      std::string call = std::to_string(at.number) + ":";
      for (std::size_t i = 0; i < tokens.size(); ++i) call += (i ? "|" : "") + tokens[i].text;
      // Recorded before the verdict, so the line whose handler fails is in `calls` too. Line
      // numbers start at 1, so the default 0 matches none.
      calls.push_back(call);
      return at.number != failAt;
    };
  }
};

TEST(ReadConfig, LineNumbersCountCommentAndBlankLinesAndCrLfIsALineEnd) {
  TempDir dir;
  WriteFile(dir / "a.cfg",
            "# comment\r\n\n  Index a,b\n\t# indented comment\nSetMode \"x y\"\r\nlast\r");
  LogCapture log;
  log.head().configPath = dir / "a.cfg";
  Recorder recorder;
  EXPECT_TRUE(ReadConfig({log.head().configPath}, recorder.Handler()));
  EXPECT_EQ((std::vector<std::string>{"3:Index|a|,|b", "5:SetMode|x y", "6:last"}), recorder.calls);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(ReadConfig, QuotingErrorSkipsTheLineFailingHandlerStops) {
  TempDir dir;
  WriteFile(dir / "a.cfg", "one\nbad \"quote\ntwo\nthree\nfour\n");
  LogCapture log;
  log.head().configPath = dir / "a.cfg";
  Recorder recorder;
  recorder.failAt = 4;
  EXPECT_FALSE(ReadConfig({log.head().configPath}, recorder.Handler()));
  EXPECT_EQ((std::vector<std::string>{"1:one", "3:two", "4:three"}), recorder.calls);
  EXPECT_EQ(std::vector<std::string>{"Quotation error: "}, log.Lines());
}

TEST(ReadConfig, OverflowAtTheLineLimitEndsReading) {
  const std::string longest(kMaxLineLength - 1, 'x');  // 4094 characters and its line feed fit
  const std::string tooLong(kMaxLineLength, 'y');      // 4095 without a line feed do not
  TempDir dir;
  WriteFile(dir / "fits.cfg", longest + "\n");
  WriteFile(dir / "over.cfg", "first\n" + tooLong + "\nnever\n");
  WriteFile(dir / "overfirst.cfg", tooLong + "\n");
  struct Case {
    const char* file;
    bool result;
    std::size_t calls;
    std::vector<std::string> log;
  };
  // In over.cfg the line after the long one isn't handed over. In overfirst.cfg no handler runs,
  // so the starting value false stands, and no message about an empty file follows the overflow.
  const Case kCases[] = {
      {"fits.cfg", true, 1, {}},
      {"over.cfg", true, 1, {"Input overflow for cfg file!"}},  // the last handler's result stands
      {"overfirst.cfg", false, 0, {"Input overflow for cfg file!"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    LogCapture log;
    log.head().configPath = dir / c.file;
    Recorder recorder;
    EXPECT_EQ(c.result, ReadConfig({log.head().configPath}, recorder.Handler()));
    EXPECT_EQ(c.calls, recorder.calls.size());
    EXPECT_EQ(c.log, log.Lines());
  }
}

TEST(ReadConfig, EmptyOrMissingFileFailsAndSaysWhy) {
  TempDir dir;
  WriteFile(dir / "empty.cfg", "# only a comment\n\n");
  LogCapture log;
  Recorder recorder;
  log.head().configPath = dir / "empty.cfg";
  EXPECT_FALSE(ReadConfig({log.head().configPath}, recorder.Handler()));
  log.head().configPath = dir / "missing.cfg";
  EXPECT_FALSE(ReadConfig({log.head().configPath}, recorder.Handler()));
  EXPECT_EQ((std::vector<std::string>{"Empty configuration file (" + (dir / "empty.cfg") + ")!",
                                      "Couldn't open configuration file (" + (dir / "missing.cfg") +
                                          ")! (No such file or directory)"}),
            log.Lines());
}

TEST(TakeOneValue, PairsWithTheLastValueCounting) {
  // "LogFile a.log logfile b.log" passes as two pairs, the keyword matched without regard to case,
  // and gives the last word. "LogFile a b" fails at "b", which stands where the keyword is due.
  const struct {
    const char* line;
    const char* value;  // nullptr: syntax error
  } kCases[] = {
      {"LogFile a.log", "a.log"},
      {"LogFile a.log logfile b.log", "b.log"},
      {"LogFile", nullptr},
      {"LogFile a.log LogFile", nullptr},
      {"LogFile a.log Other b.log", nullptr},
      {"LogFile a b", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    TokenList tokens = SplitTokens(c.line);
    // LoneLine has no context, so the error is the bare message without the word at fault.
    const std::optional<std::string> value = TakeOneValue(tokens, LoneLine(7));
    // ASSERT_EQ leaves the test on a mismatch, so the branches below can rely on `value` agreeing
    // with the table.
    ASSERT_EQ(c.value != nullptr, value.has_value());
    if (value) {
      EXPECT_EQ(c.value, *value);
      EXPECT_TRUE(log.Lines().empty());
    } else {
      EXPECT_EQ(std::vector<std::string>{"Syntax error in cfg file, line 7!"}, log.Lines());
    }
  }
}

}  // namespace
