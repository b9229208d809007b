// SPDX-License-Identifier: MIT
// The report as the requesting sysop reads it, the textmail and netmail files
// made in the mail directory, and the response list the mailer reads.
#include "srif/report.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "common/values.h"
#include "srif/packet.h"
#include "srif/response_list.h"
#include "tests/testing.h"

namespace {

// Fills ResponderState values by hand, runs the writers of the report, the textmail, the netmail
// packet and the response list on them, and checks the files, paths and log messages they leave.
// ReportState gives the common start, with a fixed time and two addresses; a test then adds
// requests, outcome flags, totals or paths itself, so no search has to run first. Bare report text
// is read back through ReportOf, the other files from a temporary directory of the test. The fixed
// time matters because it appears in the packet: as hex digits in the MSGID line and as local time
// in the header and the message date.
constexpr std::time_t kStart = 0x6b2a8b82;  // 2026-12-22 local time in the tests below

ResponderState ReportState(const std::string& mailDir) {
  ResponderState state;
  state.config.mailDir = mailDir;
  state.startTime = kStart;
  localtime_r(&state.startTime, &state.startTm);
  state.session.sysop = "John Doe";
  state.ourAddress = ParseFtnAddress("2:5020/1@fidonet");
  state.remoteAddress = ParseFtnAddress("2:5020/2");
  return state;
}

// The stream is closed before the file is read back, since stdio may still hold text in its
// buffer. Closing is checked too, because WriteReportText leaves write errors of the stream to its
// caller.
std::string ReportOf(const ResponderState& state) {
  TempDir dir;
  File file(std::fopen((dir / "r").c_str(), "w"));
  EXPECT_TRUE(WriteReportText(file.get(), state));
  EXPECT_TRUE(CloseFile(file));
  return ReadFile(dir / "r");
}

// With the defaults this is a line that was searched and matched nothing, which the report answers
// with "nothing found". A `skipped` reason other than kNone stands for a line that got no search
// result of its own.
RequestEntry Request(const char* name, std::vector<FoundFile> found = {},
                     RequestSkip skipped = RequestSkip::kNone) {
  RequestEntry request;
  request.name = name;
  request.found = std::move(found);
  request.skipped = skipped;
  return request;
}

TEST(WriteReportText, EveryOutcomeHasItsLine) {
  ResponderState state = ReportState("/m");
  state.config.mailHeader = {"Hello from 2:5020/1", ""};
  state.config.mailFooter = {"Bye"};
  state.requests = {
      Request("NODELIST.*", {{"/n/NODELIST.352", 512, kFoundSend},
                             {"/n/NODELIST.353", 15360, kFoundSend},
                             {"/n/NODELIST.354", -1, kFoundNotAvailable},
                             {"/n/NODELIST.355", 10, kFoundFileLimit | kFoundByteLimit},
                             {"/n/NODELIST.356", 10, kFoundByteLimit},
                             {"/n/NODELIST.357", 10, kFoundTimeLimit},
                             {"/n/NODELIST.358", -1, kFoundPasswordError},
                             {"/n/NODELIST.359", 10, kFoundNotNewer},
                             {"/n/NODELIST.360", 10, kFoundNewer},
                             {"/n/NODELIST.361", 10, kFoundDayQuota},
                             {"/n/NODELIST.362", 10, kFoundWeekQuota},
                             {"/n/NODELIST.363", 10, 0},  // no rule: no line
                             {"bare", 10, kFoundSend}}),  // no base name: no line
      Request("SECRET.ZIP", {{"/p/SECRET.ZIP", -1, kFoundPasswordError}}),
      Request("NONE"),
      Request("README.TXT", {}, RequestSkip::kDuplicate),
      Request("*.TXT"),
      Request("F*", {}, RequestSkip::kNothingMore),
      Request("MANY*", {{"/n/MANY1", -1, kFoundNotAvailable}}),
      Request("T\r\x01X", {}, RequestSkip::kTooMany),
  };
  // A given password changes the wording of kFoundPasswordError: SECRET.ZIP reads "wrong
  // password", while NODELIST.358, in a request without one, reads "password required".
  state.requests[1].password = "x";
  // Two names sent earlier still give a single "already sent above" line, and it takes the place
  // of "nothing found" although `found` is empty.
  state.requests[4].sentAbove = {"/n/README.TXT", "/n/NEWS.TXT"};
  // Files that were found but not kept in the list show up as one closing line, without their
  // number.
  state.requests[6].unkept = 5;
  // The totals come from the tally and are not added up from the entries, whose sizes are far
  // smaller. 10486784 is 10 * 1048576 + 1024 and is written as whole megabytes, "10 MBytes";
  // likewise 15360 above is 15 * 1024, "15 kBytes", and 512 stays in bytes.
  state.tally.fileCount = 3;
  state.tally.byteCount = 10486784;
  // NODELIST.355 carries two limit flags and gets one reason, the file limit, so the order in
  // which the flags are tested is part of the result. The two blank lines after the greeting have
  // different sources: the empty second header line and the blank line that opens a request block.
  EXPECT_EQ(
      "Hello from 2:5020/1\r\n\r\n"
      "\r\nRequested \"NODELIST.*\":\r\n"
      "  - NODELIST.352 (512 Bytes)\r\n"
      "  - NODELIST.353 (15 kBytes)\r\n"
      "  - NODELIST.354 (currently not available)\r\n"
      "  - NODELIST.355 (over the file limit)\r\n"
      "  - NODELIST.356 (over the byte limit)\r\n"
      "  - NODELIST.357 (over the session's time)\r\n"
      "  - NODELIST.358 (password required)\r\n"
      "  - NODELIST.359 (not newer than your copy)\r\n"
      "  - NODELIST.360 (newer than asked)\r\n"
      "  - NODELIST.361 (over the daily quota)\r\n"
      "  - NODELIST.362 (over the weekly quota)\r\n"
      "\r\nRequested \"SECRET.ZIP\":\r\n"
      "  - SECRET.ZIP (wrong password)\r\n"
      "\r\nRequested \"NONE\":\r\n"
      "  - nothing found\r\n"
      "\r\nRequested \"README.TXT\":\r\n"
      "  - already sent above\r\n"
      "\r\nRequested \"*.TXT\":\r\n"
      "  - already sent above\r\n"
      "\r\nRequested \"F*\":\r\n"
      "  - not searched: nothing more can be sent\r\n"
      "\r\nRequested \"MANY*\":\r\n"
      "  - MANY1 (currently not available)\r\n"
      "  - more files not sent, too many to list\r\n"
      "\r\nRequested \"T\\r\\x01X\":\r\n"  // a name never starts a line or a kludge
      "  - not searched: too many requests\r\n"
      "\r\nTotals:\r\n  - 3 files\r\n  - 10 MBytes\r\n"
      "\r\nBye\r\n",
      ReportOf(state));
  EXPECT_FALSE(WriteReportText(nullptr, state));
}

TEST(WriteReportText, FirstLineAndCounts) {
  struct Case {
    std::int32_t files;
    std::vector<std::string> header;
    const char* report;
  };
  // A blank line separates a block from text before it, so without header lines the report starts
  // directly with "Nothing requested!", and with "Hi" a blank line comes between. The file count
  // also picks the word: "1 file", but "0 files" and "2 files".
  const Case kCases[] = {
      {0, {}, "Nothing requested!\r\n\r\nTotals:\r\n  - 0 files\r\n  - 0 Bytes\r\n"},
      {1, {}, "Nothing requested!\r\n\r\nTotals:\r\n  - 1 file\r\n  - 0 Bytes\r\n"},
      {2, {"Hi"}, "Hi\r\n\r\nNothing requested!\r\n\r\nTotals:\r\n  - 2 files\r\n  - 0 Bytes\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.files);
    ResponderState state = ReportState("/m");
    state.tally.fileCount = c.files;
    state.config.mailHeader = c.header;
    EXPECT_EQ(c.report, ReportOf(state));
  }
}

// Beyond the MaxRequests ceiling the first ten lines are named, the rest counted.
TEST(WriteReportText, LinesBeyondTheCeiling) {
  ResponderState state = ReportState("/m");
  state.requests.push_back(Request("A"));
  std::string expected = "Requested \"A\":\r\n  - nothing found\r\n";
  // N0 to N9 get their own block and N10 to N12 fall into the count, 13 - 10 = 3. Request "A" was
  // searched and does not use up one of the ten places.
  for (int i = 0; i < 13; ++i) {
    const std::string name = "N" + std::to_string(i);
    state.requests.push_back(Request(name.c_str(), {}, RequestSkip::kTooMany));
    if (i < 10) {
      expected += "\r\nRequested \"" + name + "\":\r\n  - not searched: too many requests\r\n";
    }
  }
  expected += "\r\nand 3 more not searched: too many requests\r\n";
  expected += "\r\nTotals:\r\n  - 0 files\r\n  - 0 Bytes\r\n";
  EXPECT_EQ(expected, ReportOf(state));
}

// What differs between the two kinds of report file, so that one test body can check both. `path`
// is a pointer to the member of ResponderState that the writer sets, `name` must match the whole
// base name, and `openMessage` is a printf format whose %s takes the full path.
struct ReportFile {
  const char* what;
  bool (*write)(ResponderState&);
  std::string ResponderState::*path;
  std::regex name;
  const char* openMessage;
  const char* failMessage;
};

std::vector<ReportFile> ReportFiles() {
  return {{"textmail", WriteTextmail, &ResponderState::textmailPath,
           std::regex("resp[0-9a-f]{4}\\.txt"),
           "Couldn't open textmail (%s)! (No such file or directory)", "Couldn't create textmail!"},
          {"netmail", WriteNetmail, &ResponderState::netmailPath, std::regex("[0-9a-f]{8}\\.pkt"),
           "Couldn't open netmail packet (%s)! (No such file or directory)",
           "Couldn't create netmail packet!"}};
}

TEST(ReportFiles, NamedInTheirFormOrNoFileAndNoPath) {
  for (const ReportFile& kind : ReportFiles()) {
    SCOPED_TRACE(kind.what);
    TempDir dir;
    {
      // The inner block ends this capture and its state before the failing run starts with its
      // own.
      LogCapture log;
      ResponderState state = ReportState(dir.path());
      ASSERT_TRUE(kind.write(state));
      const std::string name = BaseName(state.*kind.path).data();
      EXPECT_TRUE(std::regex_match(name, kind.name)) << name;
      EXPECT_NE(std::string::npos, ReadFile(state.*kind.path).find("Nothing requested!"));
      EXPECT_TRUE(log.Lines().empty());
    }
    LogCapture log;
    ResponderState state = ReportState(dir / "missing");
    // A value from before shows that a failed write clears the path; if it stayed,
    // WriteResponseList could offer the mailer a file that was not made.
    state.*kind.path = "stale";
    EXPECT_FALSE(kind.write(state));
    EXPECT_EQ("", state.*kind.path);
    ASSERT_EQ(2u, log.Lines().size());
    // The writer picks the file name, so the test cannot know it beforehand. The path is cut out
    // of the message, from the directory up to the closing parenthesis, its name is matched
    // against the pattern, and the path is then put back into `openMessage` to compare the whole
    // line.
    const std::string line = log.Lines()[0];
    const std::size_t open = line.find(dir / "missing/");
    ASSERT_NE(std::string::npos, open) << line;
    const std::size_t close = line.find(')', open);
    const std::string path = line.substr(open, close - open);
    EXPECT_TRUE(std::regex_match(path.substr(path.rfind('/') + 1), kind.name)) << line;
    char expected[4096];
    std::snprintf(expected, sizeof expected, kind.openMessage, path.c_str());
    EXPECT_EQ(expected, line);
    EXPECT_EQ(kind.failMessage, log.Lines()[1]);
  }
}

TEST(ReportFiles, ATextmailFindsTheLastFreeNameOrSaysThereIsNone) {
  TempDir dir;
  // Four hex digits allow 65536 names. All but resp1234.txt are taken, so the writer has to find
  // the one gap however it goes through the names.
  for (unsigned i = 0; i < 0x10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/resp%04x.txt", i);
    if (i != 0x1234) WriteFile(dir.path() + name, "");
  }
  LogCapture log;
  ResponderState state = ReportState(dir.path());
  ASSERT_TRUE(WriteTextmail(state));
  EXPECT_EQ(dir / "resp1234.txt", state.textmailPath);
  state.textmailPath = "stale";
  // The first call has created resp1234.txt, so now no name is free. The log covers both calls,
  // and its single line shows that the first one logged nothing.
  EXPECT_FALSE(WriteTextmail(state));
  EXPECT_EQ("", state.textmailPath);
  EXPECT_EQ(std::vector<std::string>{"Couldn't create usable textmail filepath!"}, log.Lines());
}

// Packet numbers are 16 bits with the low byte first: the year 2026 is 0x07EA and becomes the
// bytes EA 07. Values must not exceed 65535, as only two bytes are kept.
std::string Le16(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

TEST(WriteNetmail, PacketBytes) {
  struct Case {
    const char* what;
    const char* own;
    const char* remote;
    const char* sysop;
    std::string kludges;
  };
  // INTL names the remote node first and our own second, both without points. FMPT carries our
  // point and TOPT the remote one, and either line is left out when its point is 0; MSGID writes
  // our point even then, as in "2:5020/1.0". In the widest case the MSGID line is cut to 50 bytes:
  // the time loses its last digit, 6b2a8b8 for 6b2a8b82, but CR LF remains, so the next kludge
  // still starts on a line of its own.
  const Case kCases[] = {
      {"node to node", "2:5020/1@fidonet", "2:5020/2", "John Doe",
       "\1INTL 2:5020/2 2:5020/1\r\n\1MSGID: 2:5020/1.0@fidonet 6b2a8b82\r\n"},
      {"points on both sides", "2:5020/1.7", "1:2/3.4", "A sysop name of more than thirty-five",
       "\1INTL 1:2/3 2:5020/1\r\n\1FMPT 7\r\n\1TOPT 4\r\n\1MSGID: 2:5020/1.7 6b2a8b82\r\n"},
      {"widest address: the cut MSGID still ends its line", "65535:65535/65535.65535@abcdefgh",
       "1:1/1", "x",
       "\1INTL 1:1/1 65535:65535/65535\r\n\1FMPT 65535\r\n"
       "\1MSGID: 65535:65535/65535.65535@abcdefgh 6b2a8b8\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    LogCapture log;
    ResponderState state = ReportState(dir.path());
    state.ourAddress = ParseFtnAddress(c.own);
    state.remoteAddress = ParseFtnAddress(c.remote);
    state.session.sysop = c.sysop;
    ASSERT_TRUE(WriteNetmail(state));
    EXPECT_EQ(dir.path(), state.netmailPath.substr(0, state.netmailPath.rfind('/')));
    const FtnAddress& from = *state.ourAddress;
    const FtnAddress& to = *state.remoteAddress;
    const std::tm& tm = state.startTm;
    // The month goes in as tm_mon counts it, from 0, so December is 11, while the year needs 1900
    // added. The fields add up to 58 bytes, which is checked on its own below so that a slip in
    // this list is not mistaken for one in the writer.
    std::string header = Le16(from.node) + Le16(to.node) + Le16(tm.tm_year + 1900) +
                         Le16(tm.tm_mon) + Le16(tm.tm_mday) + Le16(tm.tm_hour) + Le16(tm.tm_min) +
                         Le16(tm.tm_sec) + Le16(0) + Le16(2) + Le16(from.net) + Le16(to.net) +
                         "\xfe" + std::string(9, '\0') + Le16(from.zone) + Le16(to.zone) +
                         // Type 2+: the capability word byte-swapped, product code high
                         // byte and minor revision, the word, both zones, both points.
                         Le16(0) + Le16(0x0100) + Le16(0) + Le16(0x0001) + Le16(from.zone) +
                         Le16(to.zone) + Le16(from.point) + Le16(to.point) + std::string(4, '\0');
    char date[32];
    // Two blanks stand between date and time. The text has 19 characters, and with the NUL added
    // below it fills 20 bytes.
    std::strftime(date, sizeof date, "%d %b %y  %H:%M:%S", &tm);
    // The texts end with a NUL, appended as std::string(1, '\0') because a NUL inside a literal
    // would end the text being added. The sysop's name is cut at 35 characters: the 37 of the
    // second case lose their final "ve".
    const std::string message = Le16(2) + Le16(from.node) + Le16(to.node) + Le16(from.net) +
                                Le16(to.net) + Le16(1) + Le16(0) + date + std::string(1, '\0') +
                                std::string(c.sysop).substr(0, 35) + std::string(1, '\0') +
                                "tulix" + std::string(1, '\0') + "Your Frequest" +
                                std::string(1, '\0');
    const std::string text = c.kludges + "\1CHRS: LATIN-1 2\r\n\1PID: tulix v3.05\r\n" +
                             "Nothing requested!\r\n\r\nTotals:\r\n  - 0 files\r\n"
                             "  - 0 Bytes\r\n";
    EXPECT_EQ(58u, header.size());
    // The first of the three NULs ends the message text; the other two are the zero word that ends
    // the packet.
    EXPECT_EQ(header + message + text + std::string(3, '\0'), ReadFile(state.netmailPath));
  }
}

TEST(WriteResponseList, FilesToSendThenTheReports) {
  TempDir dir;
  LogCapture log;
  ResponderState state = ReportState(dir.path());
  state.session.responseListPath = dir / "out.rsp";
  // An earlier list at this path has to be replaced, not added to, or the mailer would be given
  // its lines again.
  WriteFile(*state.session.responseListPath, "old content that must go\n");
  // Only entries flagged kFoundSend reach the list; limits, errors and an entry with no flag are
  // left out. "bare" is listed although the report gives it no line, and the blank in "A 1.zip" is
  // written without quotes.
  state.requests = {
      {"A*",
       {},
       {{"/a/A 1.zip", 1, kFoundSend},
        {"/a/A2", 1, kFoundFileLimit},
        {"/a/A3", 1, kFoundByteLimit},
        {"/a/A4", -1, kFoundPasswordError},
        {"/a/A5", -1, kFoundNotAvailable},
        {"/a/A6", 1, 0},
        {"bare", 1, kFoundSend}}},
      {"B", {}, {{"/b/B", 1, kFoundSend}}},
  };
  state.netmailPath = "/m/6b2a8b82.pkt";
  state.textmailPath = "/m/resp8b82.txt";
  EXPECT_TRUE(WriteResponseList(state));
  // Files come first in request order, marked "+"; the reports follow marked "=", netmail before
  // textmail.
  EXPECT_EQ("+/a/A 1.zip\n+bare\n+/b/B\n=/m/6b2a8b82.pkt\n=/m/resp8b82.txt\n",
            ReadFile(*state.session.responseListPath));

  EXPECT_TRUE(log.Lines().empty());

  // With nothing to send and no reports the list is still created, empty, and counts as success.
  ResponderState nothing = ReportState(dir.path());
  nothing.session.responseListPath = dir / "empty.rsp";
  EXPECT_TRUE(WriteResponseList(nothing));
  EXPECT_EQ("", ReadFile(dir / "empty.rsp"));
}

TEST(WriteResponseList, UnwritableListGivesBothMessages) {
  TempDir dir;
  LogCapture log;
  ResponderState state = ReportState(dir.path());
  state.session.responseListPath = dir / "missing/out.rsp";
  EXPECT_FALSE(WriteResponseList(state));
  EXPECT_EQ(
      (std::vector<std::string>{"Couldn't open response file (" + *state.session.responseListPath +
                                    ")! (No such file or directory)",
                                "Couldn't create response file!"}),
      log.Lines());
  // /dev/full can be opened but refuses what is written to it, so this reaches the write error and
  // not the open error. The netmail path is needed to give the list a line to write; the check
  // skips systems without this device.
  if (FileExists("/dev/full")) {
    LogCapture full;
    state.session.responseListPath = "/dev/full";
    state.netmailPath = "/m/x.pkt";
    EXPECT_FALSE(WriteResponseList(state));
    EXPECT_EQ((std::vector<std::string>{
                  "Write error for response file (/dev/full)! (No space left on device)",
                  "Couldn't create response file!"}),
              full.Lines());
  }
}

// A list of many blocks is written whole. Where the disk fills up on the
// way (a file size limit, in a child process), the whole lines before the
// failure stay, nothing of the line it cut, and the list is not written.
TEST(WriteResponseList, AFullDiskLeavesOnlyWholeLines) {
  TempDir dir;
  ResponderState state = ReportState(dir.path());
  state.session.responseListPath = dir / "out.rsp";
  RequestEntry request{"*.TXT", {}, {}};
  std::string expected;
  // One entry in ten, where i % 10 is 3, is over a limit and must not appear, so 9000 file lines
  // are expected.
  for (int i = 0; i < 10000; ++i) {
    const std::string path =
        "/srv/files/area" + std::to_string(i % 97) + "/FILE" + std::to_string(i) + ".TXT";
    request.found.push_back(
        {KeepText(state.fileAccess, path), 1, i % 10 == 3 ? kFoundFileLimit : kFoundSend});
    if (i % 10 != 3) expected += "+" + path + "\n";
  }
  state.requests = {request};
  state.netmailPath = "/m/6b2a8b82.pkt";
  expected += "=/m/6b2a8b82.pkt\n";
  ASSERT_GT(expected.size(), 3u * 64 * 1024);
  EXPECT_TRUE(WriteResponseList(state));
  EXPECT_EQ(expected, ReadFile(*state.session.responseListPath));

  // This limit falls exactly behind a line end, where no line is cut and nothing may be dropped.
  // Of the others, 10 is shorter than the first line, which has 28 bytes, and size - 3 cuts the
  // very last line.
  const std::size_t atLineEnd = expected.find('\n', 70000) + 1;
  for (const std::size_t limit :
       {std::size_t{10}, std::size_t{1000}, std::size_t{70000}, atLineEnd, expected.size() - 3}) {
    SCOPED_TRACE(limit);
    // The limit holds for a whole process, and lowering the hard limit cannot be undone without
    // privileges, so it is set in a child only.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      LogCapture quiet;
      // By default this signal would kill the child at the limit; ignored, it lets the write fail
      // with an error that WriteResponseList can handle.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      // _exit skips destructors and exit handlers, so the child does not remove the parent's
      // temporary directory or flush copied stdio buffers. Status 1 is the expected failure, 0
      // means the list was reported as written, and 2 that the limit could not be set.
      _exit(setrlimit(RLIMIT_FSIZE, &size) == 0 ? (WriteResponseList(state) ? 0 : 1) : 2);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    // Finds the last line end within the first `limit` bytes; the file must hold the text up to
    // and including it. For limit 10 there is none and the file is empty; for atLineEnd it is byte
    // limit - 1, so all `limit` bytes stay.
    const std::size_t whole = expected.rfind('\n', limit - 1);
    EXPECT_EQ(expected.substr(0, whole == std::string::npos ? 0 : whole + 1),
              ReadFile(*state.session.responseListPath));
  }
}

}  // namespace
