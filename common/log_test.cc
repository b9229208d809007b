// SPDX-License-Identifier: MIT
#include "common/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/testing.h"

namespace {

// Pins down where LogMessage sends text and in what form: stamped lines in an open log file, bare
// lines on standard output without one, nothing without a target. Tests that need a target hold a
// LogCapture and alter its head(), whose pid and logFile shape the result. Log file contents are
// read back through the very stream that wrote them.
TEST(LogMessage, FileLinesCarryTimeAndPid) {
  TempDir dir;
  LogCapture log;
  log.head().pid = 4242;
  LogMessage(kLogNote, "Request from %s %s", "John Doe", "2:5020/1.0");
  std::FILE* file = log.head().logFile.get();
  std::fflush(file);
  // A stream that was just written must be flushed or repositioned before it is read.
  std::rewind(file);
  char line[kLogLineSize] = {};
  ASSERT_NE(nullptr, std::fgets(line, sizeof line, file));
  EXPECT_TRUE(std::regex_match(
      line, std::regex(
                R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[4242\]: Request from John Doe 2:5020/1\.0\n)")))
      << line;
}

TEST(LogMessage, LongMessageIsCutAndTheLineNeverExceedsTheLimit) {
  LogCapture log;
  const std::string text(10000, 'x');
  LogMessage(kLogError, "%s", text.c_str());
  LogMessage(kLogNote, "after");
  std::FILE* file = log.head().logFile.get();
  std::fflush(file);
  std::rewind(file);
  std::string content(20000, '\0');
  content.resize(std::fread(content.data(), 1, content.size(), file));
  const std::size_t firstEnd = content.find('\n');
  ASSERT_NE(std::string::npos, firstEnd);
  // The prefix uses up part of the room too, so the line feed sits at index 4093.
  EXPECT_EQ(kLogTextRoom, firstEnd + 1);  // the line feed included
  EXPECT_EQ("after", log.Lines().back());
}

TEST(LogMessage, OutsideTheRunNothingIsWritten) {
  testing::internal::CaptureStdout();
  LogMessage(kLogError, "dropped");
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(LogMessage, WithoutLogFileBareMessagesGoToStandardOutput) {
  LogCapture log;
  log.head().logFile.reset();
  testing::internal::CaptureStdout();
  LogMessage(kLogError, "Couldn't open logfile (%s)!", "x.log");
  LogMessage(kLogNote, "noted.");
  EXPECT_EQ("Couldn't open logfile (x.log)!\nnoted.\n", testing::internal::GetCapturedStdout());
}

TEST(LogMessageDeathTest, FatalEndsTheProcessAfterTheMessage) {
  // The statement runs in a child process; the message's own line feed and the one the log adds
  // make two.
  EXPECT_EXIT(
      {
        LogCapture log;
        log.head().logFile.reset();
        LogMessage(kLogFatal, "No memory!\n");
      },
      testing::ExitedWithCode(1), "^No memory!\n\n$");
}

}  // namespace
