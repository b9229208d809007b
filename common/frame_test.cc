// SPDX-License-Identifier: MIT
#include "common/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

// A program with options of its own: -x FILE, --take WORD, --rest WORDS...
struct OwnOptions {
  // FindOption hands on 1-based positions in this table, so "-x" is option 1, "--take" 2 and
  // "--rest" 3 in the comparisons below.
  static constexpr const char* kWords[] = {"-x", "--take", "--rest"};
  std::string file;
  std::vector<std::string> taken;
  OptionCheck verdict = OptionCheck::kGood;
  int checks = 0;

  // The callbacks capture `this`, so this object must outlive the ProgramOptions it returns.
  ProgramOptions Options() {
    return {kWords, [this](int option) { return option == 1 ? &file : nullptr; },
            [this](int option, int argc, char** argv, int& at) {
              if (option == 3) {
                taken.assign(argv + at + 1, argv + argc);
                return OptionStep::kLast;
              }
              // Fails without logging anything, so a bare "--take" leaves only the hint to run -h
              // in the expected messages.
              if (at + 1 >= argc) return OptionStep::kFailed;
              // Moving `at` also moves the reader's index, so the word taken is not read again as
              // an option.
              taken.push_back(argv[++at]);
              return OptionStep::kNext;
            },
            [this] {
              ++checks;
              return verdict;
            }};
  }
};

// The argv pointers point into the strings of `words`, so the program name is inserted before they
// are collected; an insertion afterwards could leave them dangling.
bool Parse(std::vector<std::string> words, const ProgramOptions& own) {
  words.insert(words.begin(), "tulix-test");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  return ParseOptions(static_cast<int>(argv.size()), argv.data(), own);
}

TEST(ParseOptions, AProgramsOwnOptionsBesideTheCommonOnes) {
  struct Case {
    std::vector<std::string> words;
    bool result;
    std::string file;
    std::vector<std::string> taken;
    std::string config;
    std::vector<std::string> messages;
  };
  // In the first case "-X" matches "-x" ignoring case, and the "-c" after it becomes its value,
  // because a pending field takes the next word before any option lookup.
  const std::vector<Case> kCases = {
      {{"-X", "-c", "-c", "a.cfg"}, true, "-c", {}, "a.cfg", {}},
      {{"--take", "-x", "-c", "b.cfg"}, true, "", {"-x"}, "b.cfg", {}},
      {{"-c", "c.cfg", "--rest", "-x", "y"}, true, "", {"-x", "y"}, "c.cfg", {}},
      {{"-x"}, false, "", {}, "", {"Missing argument!", "Please run tulix-test -h!"}},
      {{"--take=w"},
       false,
       "",
       {},
       "",
       {"Unknown option \"--take=w\"!", "Please run tulix-test -h!"}},
      {{"--take"}, false, "", {}, "", {"Please run tulix-test -h!"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.words.front());
    LogCapture log;
    OwnOptions own;
    EXPECT_EQ(c.result, Parse(c.words, own.Options()));
    EXPECT_EQ(c.file, own.file);
    EXPECT_EQ(c.taken, own.taken);
    // ParseOptions asks the program's check only after a reading without fault, so a refused line
    // here leaves the count at 0.
    EXPECT_EQ(c.result ? 1 : 0, own.checks);
    if (c.result) {
      EXPECT_EQ(c.config, log.head().configPath);
    }
    EXPECT_EQ(c.messages, log.Lines());
  }
}

TEST(ParseOptions, TheProgramsCheckRefusesTheLineAndNoCheckIsStarted) {
  LogCapture log;
  OwnOptions own;
  own.verdict = OptionCheck::kRefused;
  EXPECT_FALSE(Parse({"-t"}, own.Options()));
  // Reading "-t" had set checkOnly; the refusal clears it again.
  EXPECT_FALSE(log.head().checkOnly);
  EXPECT_EQ(std::vector<std::string>{"Please run tulix-test -h!"}, log.Lines());

  own.verdict = OptionCheck::kRefusedWithUsage;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Parse({}, own.Options()));
  EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with(
      "tulix-test v3.05\nUsage: tulix-test [options]\nOptions:\n"));
}

TEST(ParseOptions, WithoutOwnOptionsTheirWordsAreUnknown) {
  LogCapture log;
  // With an empty word table "-x" is found nowhere, and the reading stops there, so "f" brings no
  // second message.
  EXPECT_FALSE(Parse({"-x", "f"}, {}));
  EXPECT_EQ((std::vector<std::string>{"Unknown option \"-x\"!", "Please run tulix-test -h!"}),
            log.Lines());
}

}  // namespace
