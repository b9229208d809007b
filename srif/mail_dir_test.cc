// SPDX-License-Identifier: MIT
// Reports in a mail directory that others share: their names, their
// creation under a free name, and the removal of old ones (only our own old
// reports go, nothing else is touched, no link is followed).
#include "srif/mail_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/values.h"
#include "srif/responder_config.h"
#include "tests/testing.h"

namespace {

constexpr std::time_t kDay = 86400;

// The report files are made in a shared directory: a name that exists in any
// form, a dangling symbolic link included, is taken and never written
// through; every name of the space is tried, from a random start.
std::string SmallSpaceName(const std::string& dir, std::uint32_t serial) {
  return dir + "/r" + std::to_string(serial);
}

TEST(CreateReportFile, TriesEveryNameOnceFromARandomStartAndNeverFollowsALink) {
  constexpr std::uint64_t kSerials = 16;
  for (std::uint32_t free = 0; free < kSerials; ++free) {
    SCOPED_TRACE(free);
    TempDir dir;
    for (std::uint32_t i = 0; i < kSerials; ++i) {
      if (i == free) continue;
      if (i % 2 == 0) {
        WriteFile(SmallSpaceName(dir.path(), i), "earlier run");
      } else {
        ASSERT_EQ(0, symlink((dir / ("victim" + std::to_string(i))).c_str(),
                             SmallSpaceName(dir.path(), i).c_str()));
      }
    }
    File file;
    std::string path;
    ASSERT_EQ(CreateResult::kCreated,
              CreateReportFile(kSerials, SmallSpaceName, dir.path(), file, path));
    EXPECT_EQ(SmallSpaceName(dir.path(), free), path);
    file.reset();
    EXPECT_EQ(kSerials, DirectoryNames(dir.path()).size());  // no victim made
    EXPECT_EQ(CreateResult::kTaken,
              CreateReportFile(kSerials, SmallSpaceName, dir.path(), file, path));
  }
  // Where the next name is free, two answers still start apart.
  std::set<std::string> first;
  for (int run = 0; run < 20; ++run) {
    TempDir dir;
    File file;
    std::string path;
    ASSERT_EQ(CreateResult::kCreated,
              CreateReportFile(std::uint64_t{1} << 32, SmallSpaceName, dir.path(), file, path));
    first.insert(path.substr(dir.path().size()));
  }
  EXPECT_LT(1u, first.size());
}

// The names the responder makes are the names the clean-up takes for its own.
TEST(ReportName, EveryNameMadeIsTakenForItsKind) {
  const struct {
    ReportKind kind;
    std::uint32_t serial;
    const char* name;
  } kCases[] = {
      {ReportKind::kPacket, 0, "00000000.pkt"},
      {ReportKind::kPacket, 0xfedcba98, "fedcba98.pkt"},
      {ReportKind::kTextmail, 0, "resp0000.txt"},
      {ReportKind::kTextmail, 0xabcd, "respabcd.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = ReportName(c.kind, "/m", c.serial);
    EXPECT_EQ(std::string("/m/") + c.name, path);
    EXPECT_EQ(c.kind, ReportKindOf(BaseName(path)));
  }
  EXPECT_FALSE(ReportKindOf(kMsgidSerialFile));
}

// A packet as far as the clean-up looks: some header bytes, then kludges.
std::string Packet(const std::string& pid) {
  return std::string(58, '\0') + "\x02" + std::string(30, 'h') + "\x01MSGID: 2:5020/1 1\r\n" + pid +
         "text\r\n";
}

void Age(const std::string& path, std::time_t seconds) {
  const std::time_t when = std::time(nullptr) - seconds;
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

TEST(RemoveOldReports, OnlyOurOwnOldReportsGo) {
  TempDir dir;
  const std::string mail = dir / "mail";
  const std::string ours = Packet("\x01PID: tulix v3.05\r\n");
  struct Entry {
    std::string name;
    std::string content;  // empty: made below
    std::time_t age;
    bool removed;
  };
  const std::vector<Entry> kEntries = {
      {"0a1b2c3d.pkt", ours, 8 * kDay, true},
      {"resp1a2b.txt", "report", 8 * kDay, true},
      {"0a1b2c3e.pkt", ours, 6 * kDay, false},      // not old enough
      {"resp1a2c.txt", "report", 6 * kDay, false},  // not old enough
      {"11112222.pkt", Packet("\x01PID: CrashMail 1.6\r\n"), 30 * kDay,
       false},  // another program's
      {"33334444.pkt", std::string(5000, 'x') + "\x01PID: tulix v3.05\r", 30 * kDay,
       false},                                   // too deep
      {"0A1B2C3D.pkt", ours, 30 * kDay, false},  // upper-case hex is not our name
      {"0a1b2c3.pkt", ours, 30 * kDay, false},   // seven digits
      {"RESP1A2B.TXT", "report", 30 * kDay, false},
      {"resp1a2b.txt.1", "report", 30 * kDay, false},
      {"notes.txt", "notes", 30 * kDay, false},
  };
  for (const Entry& e : kEntries) {
    WriteFile(mail + "/" + e.name, e.content);
    Age(mail + "/" + e.name, e.age);
  }
  // A link with our name to an old packet of ours elsewhere: neither goes.
  WriteFile(dir / "elsewhere.pkt", ours);
  Age(dir / "elsewhere.pkt", 30 * kDay);
  std::filesystem::create_symlink(dir / "elsewhere.pkt", mail + "/55556666.pkt");
  Age(mail + "/55556666.pkt", 30 * kDay);
  // A directory with our name.
  std::filesystem::create_directory(mail + "/resp7777.txt");
  Age(mail + "/resp7777.txt", 30 * kDay);
  // A report of ours in form, but another user's.
  const bool root = geteuid() == 0;
  if (root) {
    WriteFile(mail + "/resp8888.txt", "theirs");
    ASSERT_EQ(0, chown((mail + "/resp8888.txt").c_str(), 65534, 65534));
    Age(mail + "/resp8888.txt", 30 * kDay);
  }

  std::vector<std::string> kept = {"55556666.pkt", "resp7777.txt"};
  if (root) kept.push_back("resp8888.txt");
  for (const Entry& e : kEntries) {
    if (!e.removed) kept.push_back(e.name);
  }
  std::sort(kept.begin(), kept.end());

  LogCapture log;
  ResponderConfig config;
  config.mailDir = mail;
  EXPECT_TRUE(RemoveOldReports(config));
  EXPECT_EQ(kept, DirectoryNames(mail));
  EXPECT_TRUE(FileExists(dir / "elsewhere.pkt"));
  EXPECT_EQ((std::vector<std::string>{"Removed old report (" + mail + "/0a1b2c3d.pkt).",
                                      "Removed old report (" + mail + "/resp1a2b.txt)."}),
            [&] {
              std::vector<std::string> lines = log.Lines();
              std::sort(lines.begin(), lines.end());
              return lines;
            }());

  // MailKeep 0 keeps everything; a shorter time takes the younger ones too.
  config.mailKeep = 0;
  EXPECT_TRUE(RemoveOldReports(config));
  EXPECT_EQ(kept, DirectoryNames(mail));
  config.mailKeep = 5;
  EXPECT_TRUE(RemoveOldReports(config));
  EXPECT_FALSE(FileExists(mail + "/0a1b2c3e.pkt"));
  EXPECT_FALSE(FileExists(mail + "/resp1a2c.txt"));
}

TEST(RemoveOldReports, AnUnreadableMailDirectoryIsNamedWithItsReason) {
  TempDir dir;
  LogCapture log;
  ResponderConfig config;
  config.mailDir = dir / "missing";
  EXPECT_FALSE(RemoveOldReports(config));
  EXPECT_EQ((std::vector<std::string>{"Couldn't read mail directory (" + dir / "missing" +
                                      ")! (No such file or directory)"}),
            log.Lines());
}

TEST(HandleMailKeep, DaysOfZeroOrMore) {
  const struct {
    const char* line;
    int days;  // -1: refused
  } kCases[] = {{"MailKeep 3", 3},   {"MailKeep 0", 0},     {"mailkeep 1 MailKeep 14", 14},
                {"MailKeep -1", -1}, {"MailKeep week", -1}, {"MailKeep", -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    ResponderConfig config;
    TokenList tokens = SplitTokens(c.line);
    EXPECT_EQ(c.days >= 0, HandleMailKeep(config, tokens, LoneLine(2)));
    EXPECT_EQ(c.days >= 0 ? c.days : kDefaultMailKeep, config.mailKeep);
    EXPECT_EQ(c.days >= 0 ? std::vector<std::string>{}
                          : std::vector<std::string>{"Syntax error in cfg file, line 2!"},
              log.Lines());
  }
}

}  // namespace
