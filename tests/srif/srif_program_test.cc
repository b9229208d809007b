// SPDX-License-Identifier: MIT
// tulix-srif as the mailer runs it: a configuration, an SRIF, a request list
// and an index on disk; the exit status, the log, the response list and the
// report files are what the mailer and the sysop see.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "srif/test_index.h"
#include "tests/testing.h"

namespace {

// A small node: two areas, one index over them, a mail directory.
class Node {
 public:
  // The fixture leaves the request list unwritten: the SRIF names in/x.req, and a test that wants
  // a readable list must write it before Run(). The sizes are chosen for the report texts: 20000
  // bytes / 1024 is 19.5 and shows as "19 kBytes", while 100 and 1 stay in bytes.
  Node() {
    WriteFile(dir_ / "areas/docs/readme.txt", std::string(100, 'r'));
    WriteFile(dir_ / "areas/docs/faq.txt", std::string(20000, 'f'));
    WriteFile(dir_ / "areas/private/members.txt", "m");
    // The number between the percent signs is a position in the list of areas, and the first area
    // starts at 0. The second starts after the first path and one separating byte: were the docs
    // path /tmp/t/areas/docs, with 17 characters, members.txt would get "%18%/".
    const std::string second = "%" + std::to_string((dir_ / "areas/docs").size() + 1) + "%/";
    // gone.zip is in the index but not on disk, so a request for it finds an entry whose file is
    // missing. members.txt is the one entry with a password.
    WriteTestIndex(dir_ / "index/all",
                   {{"readme.txt", "%0%/", {}},
                    {"faq.txt", "%0%/", {}},
                    {"members.txt", second, std::string("secret")},
                    {"gone.zip", "%0%/", {}}},
                   {dir_ / "areas/docs", dir_ / "areas/private"});
    // Mode 0700 matters: tulix-srif warns of a mail directory that other users can write, and its
    // check fails one, which would upset the exact output expected below.
    mkdir((dir_ / "mail").c_str(), 0700);
    WriteFile(dir_ / "in/req.srif", "Sysop Jane Roe\nAKA 2:5020/2@fidonet\nRequestList " +
                                        dir_ / "in/x.req" + "\nResponseList " + dir_ / "in/x.rsp" +
                                        "\n");
  }
  // The slash binds tighter than the plus, so "Index " + node / "x" + "\n" joins a complete path
  // to the text around it without parentheses.
  std::string operator/(const std::string& name) const { return dir_ / name; }
  // The fixture's settings, `before` them and `after` them.
  void Config(const std::string& after, const std::string& before = "",
              const std::string& mailDir = "mail") {
    WriteFile(dir_ / "srif.cfg", "Address 2:5020/1@fidonet\n" + before + "Index " +
                                     dir_ / "index/all" + "\nMailDir " + dir_ / mailDir + "\n" +
                                     after);
  }
  // The extra arguments follow -c and -s, so an option such as -l can be added to an ordinary
  // answer. A check or a trial has no SRIF and calls RunProgram directly.
  ProgramResult Run(const std::vector<std::string>& extraArgs = {}) {
    std::vector<std::string> args = {"-c", dir_ / "srif.cfg", "-s", dir_ / "in/req.srif"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return RunProgram(kSrifProgram, args, dir_.path());
  }
  std::vector<std::string> MailFiles() const { return ReportNames(dir_ / "mail"); }

 private:
  TempDir dir_;
};

std::vector<std::string> Lines(const std::string& text) { return LogLines(text); }

// One run covers each kind of line: a name in the wrong case, a right password, a password nobody
// asked for, and a file that does not exist. CR LF and LF line ends are mixed in the list on
// purpose.
TEST(SrifProgram, AnswersARequestWithFilesReportsAndLog) {
  Node node;
  // With a LogFile set the log goes there, which is why standard output must be empty below.
  // AnyCase lets README.TXT find readme.txt, and it also shows in the log and the report, where
  // every request appears in capitals.
  node.Config("LogFile " + node / "srif.log" +
              "\nSetMode NetMail TextMail LogRequest AnyCase\nMailHeader \"Files for you\"\n");
  WriteFile(node / "in/x.req", "README.TXT\r\nmembers.txt !secret\nfaq.txt !wrong\nnone.zip\n");
  const ProgramResult result = node.Run();
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.out);
  const std::vector<std::string> mail = node.MailFiles();
  // The count is asserted first because mail[0] and mail[1] are read next; a missing report would
  // otherwise index past the end of the vector.
  ASSERT_EQ(2u, mail.size());
  EXPECT_TRUE(mail[0].ends_with(".pkt"));
  EXPECT_TRUE(mail[1].starts_with("resp") && mail[1].ends_with(".txt"));
  // A password sent for a file that needs none is ignored.
  EXPECT_EQ("+" + node / "areas/docs/readme.txt\n+" + node / "areas/private/members.txt\n+" +
                node / "areas/docs/faq.txt\n=" + node / ("mail/" + mail[0]) +
                "\n=" + node / ("mail/" + mail[1]) + "\n",
            ReadFile(node / "in/x.rsp"));
  // No Limit is configured, so 20 files and 2000000 bytes are the defaults. The total is 100 + 1 +
  // 20000 = 20101 bytes, again 19 whole kBytes. NONE.ZIP has a Requested line without a Responded
  // line after it.
  EXPECT_EQ((std::vector<std::string>{
                "tulix-srif v3.05 started.",
                "Request from Jane Roe 2:5020/2.0@fidonet",
                "Limits used: 20 files / 2000000 bytes (unlimited: -1)",
                "Requested: README.TXT",
                "Responded: readme.txt (100 Bytes)",
                "Requested: MEMBERS.TXT",
                "Responded: members.txt (1 Bytes)",
                "Requested: FAQ.TXT",
                "Responded: faq.txt (19 kBytes)",
                "Requested: NONE.ZIP",
                "Totals: 3 files / 19 kBytes",
                "tulix-srif v3.05 ended.",
            }),
            LogLines(ReadFile(node / "srif.log")));
  EXPECT_EQ(
      "Files for you\r\n"
      "\r\nRequested \"README.TXT\":\r\n  - readme.txt (100 Bytes)\r\n"
      "\r\nRequested \"MEMBERS.TXT\":\r\n  - members.txt (1 Bytes)\r\n"
      "\r\nRequested \"FAQ.TXT\":\r\n  - faq.txt (19 kBytes)\r\n"
      "\r\nRequested \"NONE.ZIP\":\r\n  - nothing found\r\n"
      "\r\nTotals:\r\n  - 3 files\r\n  - 19 kBytes\r\n",
      ReadFile(node / ("mail/" + mail[1])));
  // The netmail must hold the whole text report unchanged, line ends included, so the exact
  // comparison above covers the wording of both reports.
  const std::string packet = ReadFile(node / ("mail/" + mail[0]));
  EXPECT_NE(std::string::npos, packet.find(ReadFile(node / ("mail/" + mail[1]))));
}

TEST(SrifProgram, FailuresBeforeTheRequestListWriteNothingForTheMailer) {
  // In `out`, {R} stands for the path of the request list and {C} for that of the configuration,
  // since the temporary directory is known only once a Node exists.
  struct Case {
    const char* what;
    std::string config;
    std::string srif;  // empty: the fixture's SRIF
    bool requestList;
    std::vector<std::string> out;
  };
  // The first three cases have a request list, so its absence cannot be what stops them. They fail
  // while the configuration or the SRIF is read and log no request; the last gets through both, so
  // the request and its limits are logged before the error.
  const std::vector<Case> kCases = {
      {"unknown setting",
       "Bogus 1\n",
       "",
       true,
       {"Unknown setting in cfg file line 4 (Bogus)! ({C})", "tulix-srif v3.05 ended with error!"}},
      {"bad address",
       "Address 2:5020\n",
       "",
       true,
       {"Syntax error in cfg file, line 4! ({C}: bad address \"2:5020\")",
        "tulix-srif v3.05 ended with error!"}},
      {"SRIF without AKA",
       "",
       "Sysop x\nRequestList r\nResponseList s\n",
       true,
       {"Required settings are missing in SRI file!", "tulix-srif v3.05 ended with error!"}},
      {"no request list",
       "",
       "",
       false,
       {"Request from Jane Roe 2:5020/2.0@fidonet",
        "Limits used: 20 files / 2000000 bytes (unlimited: -1)",
        "Couldn't open request file ({R})! (No such file or directory)",
        "Couldn't read request file!", "tulix-srif v3.05 ended with error!"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.Config(c.config);
    if (!c.srif.empty()) WriteFile(node / "in/req.srif", c.srif);
    if (c.requestList) WriteFile(node / "in/x.req", "readme.txt\n");
    const ProgramResult result = node.Run();
    EXPECT_EQ(1, result.status);
    // The cases are const, so the paths are filled into a copy. Each placeholder is replaced once
    // per line, which is enough as no expected line repeats one.
    std::vector<std::string> out = c.out;
    for (std::string& line : out) {
      if (auto at = line.find("{R}"); at != std::string::npos)
        line.replace(at, 3, node / "in/x.req");
      if (auto at = line.find("{C}"); at != std::string::npos)
        line.replace(at, 3, node / "srif.cfg");
    }
    // Without a LogFile the log goes to standard output. The whole output is compared, so an
    // additional message fails the case too.
    EXPECT_EQ(out, Lines(result.out));
    // A missing response list is the point here: the mailer must not take a half-finished run for
    // an answer. A search that finds nothing is different and ends with status 0.
    EXPECT_FALSE(FileExists(node / "in/x.rsp"));
    EXPECT_TRUE(node.MailFiles().empty());
  }
}

TEST(SrifProgram, OutcomesOfTheSearchAndTheExitStatus) {
  struct Case {
    const char* what;
    std::string config;
    std::string requests;
    int status;
    std::string response;           // {D}: the docs area
    std::vector<std::string> tail;  // the last lines of the output
    // The last two members have defaults, so that a case which needs neither can stop after
    // `tail`.
    std::string before = "";        // settings before the fixture's
    std::string mailDir = "mail";
  };
  // For the byte limit, faq.txt with 20000 bytes is over 150 and is skipped, yet readme.txt with
  // 100 still fits: a file that is too large does not end the search. In the zone case the only
  // rule is for zone 1 and the caller is in zone 2; as soon as a Limit line exists, the default of
  // 20 files no longer steps in, and no limits are logged.
  const std::vector<Case> kCases = {
      {"nothing found is a normal answer",
       "",
       "nothing.zip\nZ*\n",
       0,
       "",
       {"Totals: 0 files / 0 Bytes", "tulix-srif v3.05 ended."}},
      {"an empty request list",
       "",
       "",
       0,
       "",
       {"Totals: 0 files / 0 Bytes", "tulix-srif v3.05 ended."}},
      {"a missing file is not sent",
       "",
       "gone.zip\n",
       0,
       "",
       {"Totals: 0 files / 0 Bytes", "tulix-srif v3.05 ended."}},
      {"a missing index beside a good one",
       "",
       "readme.txt\n",
       0,
       "+{D}/readme.txt\n",
       {"Totals: 1 files / 100 Bytes", "tulix-srif v3.05 ended."},
       "Index /nonexistent/idx\n"},
      {"file limit",
       "Limit * Files 1\n",
       "*.txt\n",
       0,
       "+{D}/faq.txt\n",
       {"file limit exceeded", "Totals: 1 files / 19 kBytes", "tulix-srif v3.05 ended."}},
      {"byte limit",
       "Limit * Bytes 150\n",
       "faq.txt\nreadme.txt\n",
       0,
       "+{D}/readme.txt\n",
       {"byte limit exceeded", "Totals: 1 files / 100 Bytes", "tulix-srif v3.05 ended."}},
      {"no rule for this zone: nothing sent or counted",
       "Limit 1:* Files 5\n",
       "readme.txt\n",
       0,
       "",
       {"Request from Jane Roe 2:5020/2.0@fidonet", "Totals: 0 files / 0 Bytes",
        "tulix-srif v3.05 ended."}},
      {"a report that cannot be made fails the run, the list is still written",
       "SetMode TextMail\n",
       "readme.txt\n",
       1,
       "+{D}/readme.txt\n",
       {"Couldn't create textmail!", "Totals: 1 files / 100 Bytes",
        "tulix-srif v3.05 ended with error!"},
       "",
       "no/such/dir"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    // mailDir differs from the fixture's directory only in the last case, where it names a path
    // that does not exist so that the text report cannot be created.
    node.Config(c.config, c.before, c.mailDir);
    WriteFile(node / "in/x.req", c.requests);
    const ProgramResult result = node.Run();
    EXPECT_EQ(c.status, result.status) << result.out;
    std::string response = c.response;
    if (auto at = response.find("{D}"); at != std::string::npos) {
      response.replace(at, 3, node / "areas/docs");
    }
    EXPECT_EQ(response, ReadFile(node / "in/x.rsp"));
    const std::vector<std::string> out = Lines(result.out);
    // This must be an assertion that stops the test: with fewer lines than `tail` has, out.end() -
    // c.tail.size() would point before the start of the vector.
    ASSERT_GE(out.size(), c.tail.size()) << result.out;
    EXPECT_EQ(c.tail, std::vector<std::string>(out.end() - c.tail.size(), out.end()));
  }
}

TEST(SrifProgram, RemoveReqDeletesTheRequestListEvenWhenTheSearchFails) {
  Node node;
  // Written without Config(), which would add the fixture's good index. One missing index beside a
  // good one is tolerated, as the test above shows; here it is the only one, so the run fails.
  WriteFile(node / "srif.cfg",
            "Address 2:5020/1\nIndex " + node / "index/missing" + "\nSetMode RemoveReq\n");
  WriteFile(node / "in/x.req", "readme.txt\n");
  const ProgramResult result = node.Run();
  EXPECT_EQ(1, result.status);
  // The list goes away although nothing was answered, so a request that failed is not kept for a
  // later run.
  EXPECT_FALSE(FileExists(node / "in/x.req"));
  EXPECT_EQ("", ReadFile(node / "in/x.rsp"));
  EXPECT_EQ("tulix-srif v3.05 ended with error!", Lines(result.out).back());
}

TEST(SrifProgram, CheckModeNamesWhatTheAnswerNeedsAndWritesNothing) {
  Node node;
  // Two faults are set up here, a log file in a directory that does not exist and an index with
  // none of its four files. Removing the offset file of the good index adds a third kind, an index
  // that is only partly there.
  node.Config("LogFile " + node / "logs/srif.log" + "\nIndex " + node / "index/none" + "\n");
  std::filesystem::remove(node / "index/all.offset");
  // No -s: a check answers no request.
  WriteFile(node / "binkd.cfg", "exec \"tulix-srif -s *S\" *.req\n");
  const std::vector<std::string> binkd = {"--binkd", node / "binkd.cfg"};
  // The lambda holds the node by reference and reads nothing in advance, so each call checks the
  // configuration and index files as they are at that moment. The later calls depend on this.
  const auto check = [&node, &binkd] {
    std::vector<std::string> args = {"-t", "-c", node / "srif.cfg"};
    args.insert(args.end(), binkd.begin(), binkd.end());
    return RunProgram(kSrifProgram, args);
  };
  const ProgramResult result = check();
  EXPECT_EQ(1, result.status);
  const std::string a = node / "index/all", n = node / "index/none";
  const std::string noFile = "! (No such file or directory)";
  // A fault does not stop the check: it goes on and names all of them in one run. The six failures
  // are the log file, the one offset file of the first index and the four files of the second.
  EXPECT_EQ(CheckLinesForThisUser({
                "FAILED: log file (" + node / "logs/srif.log" +
                    ") can't be created: no directory (" + node / "logs" + ")" + noFile,
                "ok: configuration file (" + node / "srif.cfg" + ") was read.",
                "ok: required settings (Address, Index) are set.",
                "ok: index data file (" + a + ".data) can be read.",
                "ok: index lookup file (" + a + ".lookup) can be read.",
                "ok: index alias file (" + a + ".alias) can be read.",
                "FAILED: index offset file (" + a + ".offset) can't be found" + noFile,
                "FAILED: index data file (" + n + ".data) can't be found" + noFile,
                "FAILED: index lookup file (" + n + ".lookup) can't be found" + noFile,
                "FAILED: index alias file (" + n + ".alias) can't be found" + noFile,
                "FAILED: index offset file (" + n + ".offset) can't be found" + noFile,
                "ok: mail directory (" + node / "mail" + ") can be written.",
                "ok: binkd configuration (" + node / "binkd.cfg" +
                    ") hands every request to tulix-srif alone.",
                "Check: 7 ok, 6 failed, 0 warnings.",
            }),
            Lines(result.out))
      << result.out;
  EXPECT_EQ("", result.err);
  EXPECT_TRUE(node.MailFiles().empty());
  EXPECT_FALSE(FileExists(node / "in/x.rsp"));

  // All there: status 0. Missing settings fail the check.
  WriteTestIndex(node / "index/none", {{"a.txt", "/srv/", {}}}, {"/home/fido/files"});
  WriteFile(node / "index/all.offset", "");
  node.Config("LogFile " + node / "srif.log\nIndex " + node / "index/none" + "\n");
  const ProgramResult good = check();
  EXPECT_EQ(0, good.status) << good.out;
  EXPECT_NE(std::string::npos,
            good.out.find("warning: file area of the index (/home/fido/files) lies under /home"));
  // The same thirteen findings as before, 7 + 6, are now all ok: log, configuration and settings,
  // four files for each of two indexes, the mail directory and binkd's configuration.
  EXPECT_TRUE(good.out.ends_with(CheckSummaryForThisUser(13, 0, 1) + "\n")) << good.out;
  // The check finds that the log could be created but must not leave one behind.
  EXPECT_FALSE(FileExists(node / "srif.log"));

  WriteFile(node / "srif.cfg", "MailDir " + node / "mail" + "\n");
  const ProgramResult bare = check();
  EXPECT_EQ(1, bare.status);
  EXPECT_NE(std::string::npos,
            bare.out.find("FAILED: required settings (Address, Index) are missing.\n"));
}

// Debian's binkd.cfg ships an active exec line for *.req: with ours added,
// binkd runs both for every request. -t reads binkd's configuration with its
// includes and names every exec line at fault, and no other line of it.
TEST(SrifProgram, CheckModeReadsBinkdsConfigurationForOtherRequestProcessors) {
  Node node;
  WriteTestIndex(node / "index/all", {{"a.txt", "/srv/", {}}}, {"/srv"});
  WriteFile(node / "index/all.offset", "");
  node.Config("");
  const std::string binkd = node / "binkd/binkd.cfg";
  const std::string inc = node / "binkd/binkd.inc";
  WriteFile(binkd,
            "sysop \"Ivan Ivanov\"\ninbound /var/spool/ftn/inb\n"
            "node 2:5020/2@fidonet 127.0.0.1 TopSecret\n"
            "#exec \"my-freq-processor /options *S\" *.req\n"
            "exec \"d:\\\\fido\\\\allfix\\\\allfix.exe RP -SRIF *S\" *.req\n"
            "exec \"my-pkt-unpacker *F\" *.pkt # a *.req in a comment\n"
            "  EXEC \"/usr/local/bin/freq *S\" /var/spool/ftn/inb/*.REQ\n"
            "exec \"/usr/bin/tulix-srif -s\" *.req\n"
            "include " +
                inc + "\ninclude " + node / "binkd/none.inc" + "\n");
  WriteFile(inc, "node 2:5020/3@fidonet 127.0.0.1 IncSecret\n");
  // As binkd's package has it: the include is for binkd's user alone.
  chmod((node / "").c_str(), 0755);
  chmod((node / "binkd").c_str(), 0755);
  chmod(binkd.c_str(), 0644);
  chmod(inc.c_str(), 0000);
  // The mail directory has mode 0700 and belongs to root here; without the new owner the check as
  // user 65534 would fail it, and the status expected below is 0.
  if (geteuid() == 0) ASSERT_EQ(0, chown((node / "mail").c_str(), 65534, 65534));
  // Run as a user other than root, which reads everything (as a whole other
  // user: a sanitized program does not run with a real and an effective user
  // that differ).
  std::vector<std::string> args = {"-t", "-c", node / "srif.cfg", "--binkd", binkd};
  std::string program = kSrifProgram;
  if (geteuid() == 0) {
    // setpriv takes its own options first and then the program to run with its arguments, so these
    // go before -t. The path of tulix-srif has to be inserted before `program` is overwritten on
    // the next line.
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  ProgramResult result = RunProgram(program, args);
  EXPECT_EQ(0, result.status) << result.out;
  std::vector<std::string> binkdLines;
  // Only lines that mention binkd are compared; the findings on the index and the mail directory
  // belong to other tests.
  for (const std::string& line : Lines(result.out)) {
    if (line.find("binkd") != std::string::npos) binkdLines.push_back(line);
  }
  const std::string head = "warning: binkd configuration (" + binkd + ") line ";
  const std::string twice =
      " runs another program for every request file as well; comment it out (#), or every "
      "request is answered twice: ";
  // The includes are named as they are read, the exec lines after.
  std::vector<std::string> expected = {
      head + "9 includes " + inc + ", which can't be read (Permission denied): its exec lines " +
          "were not checked.",
      head + "10 includes " + node / "binkd/none.inc" +
          ", which can't be read (No such file or directory): its exec lines were not checked.",
      head + "5" + twice + "exec \"d:\\\\fido\\\\allfix\\\\allfix.exe RP -SRIF *S\" *.req",
      head + "7" + twice + "EXEC \"/usr/local/bin/freq *S\" /var/spool/ftn/inb/*.REQ",
      head + "8" +
          " runs tulix-srif without binkd's SRIF macro *S, so it gets no request: "
          "exec \"/usr/bin/tulix-srif -s\" *.req",
  };
  EXPECT_EQ(expected, binkdLines) << result.out;
  // The passwords and the sysop name must not leak into the output, and neither may the *.pkt
  // handler, an exec line with nothing wrong in it.
  for (const char* secret : {"TopSecret", "IncSecret", "Ivan", "my-pkt-unpacker"}) {
    EXPECT_EQ(std::string::npos, result.out.find(secret)) << secret;
  }

  // The README's wiring alone: one finding that all is well.
  WriteFile(binkd, "exec \"/usr/bin/tulix-srif -s *S\" *.req\n");
  result = RunProgram(kSrifProgram, {"-t", "-c", node / "srif.cfg", "--binkd", binkd});
  EXPECT_EQ(0, result.status);
  EXPECT_NE(std::string::npos, result.out.find("ok: binkd configuration (" + binkd +
                                               ") hands every request to tulix-srif alone.\n"))
      << result.out;
  // A binkd configuration named on the command line must be there.
  result = RunProgram(kSrifProgram,
                      {"-t", "-c", node / "srif.cfg", "--binkd", node / "binkd/missing.cfg"});
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos,
            result.out.find("FAILED: binkd configuration (" + node / "binkd/missing.cfg" +
                            ") can't be read! (No such file or directory)\n"));
}

// A packet password is a link's secret: -t never shows it, and warns while
// every user of the machine can read the file that holds it.
TEST(SrifProgram, CheckModeWarnsOfPacketPasswordsEveryUserCanRead) {
  Node node;
  WriteTestIndex(node / "index/all", {{"a.txt", "/srv/", {}}}, {"/srv"});
  WriteFile(node / "index/all.offset", "");
  node.Config("PacketPassword 2:5020/2* Secret8\n");
  const std::string warning = "warning: configuration file (" + node / "srif.cfg" +
                              ") holds packet passwords and can be read by every user (mode 0644)";
  // The two modes differ only in the read bit for other users. The trace prints them in decimal:
  // 420 is 0644 and 416 is 0640.
  for (const mode_t mode : {0644, 0640}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(0, chmod((node / "srif.cfg").c_str(), mode));
    WriteFile(node / "binkd.cfg", "exec \"tulix-srif -s *S\" *.req\n");
    const ProgramResult result =
        RunProgram(kSrifProgram, {"-t", "-c", node / "srif.cfg", "--binkd", node / "binkd.cfg"});
    EXPECT_EQ(0, result.status) << result.out;
    // Both sides are truth values, so this demands the warning for 0644 and its absence for 0640.
    EXPECT_EQ(mode == 0644, result.out.find(warning) != std::string::npos) << result.out;
    // Standard error is searched as well, so the password cannot slip out through an error
    // message.
    EXPECT_EQ(std::string::npos, (result.out + result.err).find("Secret8"));
  }
}

// 30 answers started together in one MailDir: every one gets both its
// reports, and every netmail its own MSGID serial.
TEST(SrifProgram, AnswersStartedTogetherEachGetTheirReportsAndMsgids) {
  Node node;
  node.Config("SetMode NetMail TextMail\nLogFile " + node / "srif.log" + "\n");
  constexpr int kAnswers = 30;
  // Every answer has its own list, SRIF and response list, and all are written before the first
  // thread starts. What the runs share, and may collide on, is the mail directory, the log and the
  // configuration.
  for (int n = 0; n < kAnswers; ++n) {
    const std::string base = node / ("in/" + std::to_string(n));
    WriteFile(base + ".req", "readme.txt\n");
    WriteFile(base + ".srif", "Sysop Jane Roe\nAKA 2:5020/2@fidonet\nRequestList " + base +
                                  ".req\nResponseList " + base + ".rsp\n");
  }
  // Sized in advance, so that each thread writes only its own element: nothing is reallocated and
  // no lock is needed.
  std::vector<ProgramResult> results(kAnswers);
  // The barrier opens when all 30 threads have arrived, so the programs start nearly at once
  // instead of one by one as the threads are created. Its count must equal the number of threads,
  // or they wait for ever.
  std::barrier start(kAnswers);
  std::vector<std::thread> answers;
  for (int n = 0; n < kAnswers; ++n) {
    // The number is captured by value because the loop goes on changing it. The rest is captured
    // by reference and outlives the threads, which are joined before the function ends.
    answers.emplace_back([&, n] {
      start.arrive_and_wait();
      results[n] = RunProgram(kSrifProgram, {"-c", node / "srif.cfg", "-s",
                                             node / ("in/" + std::to_string(n) + ".srif")});
    });
  }
  for (std::thread& answer : answers) answer.join();
  std::set<std::string> reports, msgids;
  for (int n = 0; n < kAnswers; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(0, results[n].status) << results[n].out;
    const std::vector<std::string> list =
        Lines(ReadFile(node / ("in/" + std::to_string(n) + ".rsp")));
    // One requested file and two reports make three lines. The packet is expected second and the
    // text report third, and the MSGID is read from list[1] on that basis.
    ASSERT_EQ(3u, list.size());
    for (const std::string& line : {list[1], list[2]}) {
      ASSERT_TRUE(line.starts_with("=" + node / "mail/")) << line;
      EXPECT_TRUE(FileExists(line.substr(1)));
      // Names go into a set, so two answers that were given the same report file would leave fewer
      // than 60 entries.
      reports.insert(line);
    }
    const std::string packet = ReadFile(list[1].substr(1));
    const std::size_t at = packet.find("\x01MSGID: ");
    ASSERT_NE(std::string::npos, at);
    // The kludge is cut from its control byte up to the carriage return that ends it, so the
    // serial is part of what is compared.
    msgids.insert(packet.substr(at, packet.find('\r', at) - at));
  }
  EXPECT_EQ(static_cast<std::size_t>(2 * kAnswers), reports.size());
  // The directory must hold exactly the 60 reports listed, so a temporary file left behind would
  // fail this as well.
  EXPECT_EQ(static_cast<std::size_t>(2 * kAnswers), node.MailFiles().size());
  EXPECT_EQ(static_cast<std::size_t>(kAnswers), msgids.size());
  for (const std::string& line : Lines(ReadFile(node / "srif.log"))) {
    EXPECT_EQ(std::string::npos, line.find("Couldn't")) << line;
  }
}

// What a caller or a disk names reaches the log and the statistics with its
// control bytes escaped: no terminal that shows them obeys an escape in them.
TEST(SrifProgram, NamesFromTheCallerReachLogAndStatisticsEscaped) {
  Node node;
  node.Config("SetMode LogRequest\nLogFile " + node / "srif.log" + "\nHistory " +
              node / "history.db" + "\n");
  // The domain of the AKA carries an ESC sequence that would turn a terminal red, and a carriage
  // return in mid-line. The X after it shows that the carriage return neither ends the line nor
  // cuts the value.
  WriteFile(node / "in/req.srif", "Sysop Jane Roe\nAKA 2:5020/2@\x1b[31m\rX\nRequestList " +
                                      node / "in/x.req" + "\nResponseList " + node / "in/x.rsp" +
                                      "\n");
  WriteFile(node / "in/x.req", "readme.txt\n");
  ASSERT_EQ(0, node.Run().status);
  const std::string log = ReadFile(node / "srif.log");
  EXPECT_EQ(std::string::npos, log.find_first_of("\x1b\r")) << log;
  EXPECT_NE(std::string::npos, log.find("Request from Jane Roe 2:5020/2.0@\\x1B[31m\\rX\n")) << log;
  // The second run reads what the first one stored in the History file, so this covers the way
  // through the database as well as the log.
  const ProgramResult stats =
      RunProgram(kSrifProgram, {"-c", node / "srif.cfg", "--stats-csv", "7"});
  EXPECT_EQ(0, stats.status) << stats.out << stats.err;
  EXPECT_EQ(std::string::npos, stats.out.find_first_of("\x1b\r")) << stats.out;
  EXPECT_NE(std::string::npos, stats.out.find("caller,2:5020/2.0@\\x1B[31m\\rX,")) << stats.out;
}

// A MailDir other users can write: they could take the report names ahead.
// The check fails it, and an answer warns of it.
TEST(SrifProgram, AMailDirOtherUsersCanWriteIsNamed) {
  Node node;
  node.Config("SetMode TextMail\n");
  // Set with chmod, as the mode given to mkdir is reduced by the umask. The sticky bit keeps users
  // from deleting each other's files but not from creating new ones, so it does not make the
  // directory acceptable.
  ASSERT_EQ(0, chmod((node / "mail").c_str(), 01777));
  const ProgramResult check = RunProgram(kSrifProgram, {"-t", "-c", node / "srif.cfg"});
  EXPECT_EQ(1, check.status);
  EXPECT_NE(std::string::npos, check.out.find("FAILED: mail directory (" + node / "mail" +
                                              ") can be written by other users, who can take "
                                              "report names ahead.\n"))
      << check.out;
  WriteFile(node / "in/x.req", "readme.txt\n");
  // The same directory fails the check but only brings a warning here: the caller still gets the
  // file, and the text report is still written.
  const ProgramResult answer = node.Run();
  EXPECT_EQ(0, answer.status);
  EXPECT_NE(std::string::npos, answer.out.find("Warning: mail directory (" + node / "mail" +
                                               ") can be written by other users.\n"))
      << answer.out;
  EXPECT_EQ(1u, node.MailFiles().size());
}

TEST(SrifProgram, TryAnswersTheGivenLinesAndWritesNothing) {
  Node node;
  // The log file and both reports are configured so that their absence below shows the trial
  // leaving them out, not a configuration that never asked for them.
  node.Config("LogFile " + node / "srif.log" + "\nSetMode NetMail TextMail LogRequest\n" +
              "Limit 2:5020/2.* Files 1 Listed Protected\n");
  const ProgramResult result =
      RunProgram(kSrifProgram, {"-c", node / "srif.cfg", "--try", "2:5020/2@fidonet",
                                "members.txt !secret", "readme.txt", "none.zip"});
  EXPECT_EQ(0, result.status) << result.err;
  // Protected and listed: the rule for them applies; its limit of one file
  // holds. The response list comes first, the report text after it.
  const std::string response = "+" + node / "areas/private/members.txt\n";
  EXPECT_EQ(response, result.out.substr(0, response.size()));
  // Each search starts where the last part was found, so the parts must come in this order. After
  // a miss the position is npos, and the parts that follow fail too.
  std::size_t at = response.size();
  for (const char* part : {"Requested \"members.txt\":\r\n  - members.txt (1 Bytes)\r\n",
                           "Requested \"readme.txt\":\r\n",
                           "Requested \"none.zip\":\r\n  - nothing found\r\n", "Totals:\r\n"}) {
    at = result.out.find(part, at);
    EXPECT_NE(std::string::npos, at) << part << result.out;
  }
  // The log goes to standard error in a trial, which keeps standard output to the response list
  // and the report. With no SRIF to name the caller, the request is logged under the name "Sysop".
  const std::vector<std::string> err = Lines(result.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ("Request from Sysop 2:5020/2.0@fidonet", err.front());
  EXPECT_EQ("tulix-srif v3.05 ended.", err.back());
  EXPECT_FALSE(FileExists(node / "srif.log"));
  EXPECT_TRUE(node.MailFiles().empty());

  // A bad address names the value.
  const ProgramResult bad =
      RunProgram(kSrifProgram, {"-c", node / "srif.cfg", "--try", "2:5020", "readme.txt"});
  EXPECT_EQ(1, bad.status);
  EXPECT_EQ("", bad.out);
  EXPECT_EQ("Bad address (2:5020)!\ntulix-srif v3.05 ended with error!\n", bad.err);
}

TEST(SrifProgram, ALogThatCannotBeOpenedStillLetsTheRequestBeAnswered) {
  // The path can come from the configuration or from -l, and both must end the same way.
  for (const bool fromOption : {false, true}) {
    SCOPED_TRACE(fromOption ? "-l" : "LogFile");
    Node node;
    const std::string log = node / "no/such/dir/srif.log";
    node.Config(fromOption ? "" : "LogFile " + log + "\n");
    WriteFile(node / "in/x.req", "readme.txt\n");
    const ProgramResult result =
        node.Run(fromOption ? std::vector<std::string>{"-l", log} : std::vector<std::string>{});
    // The status reports the lost log although the response list is complete, so a status of 1
    // does not mean that nothing was answered.
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("+" + node / "areas/docs/readme.txt\n", ReadFile(node / "in/x.rsp"));
    // The log moves to standard error when its file cannot be opened, unlike a run with no log
    // file configured, which logs to standard output.
    EXPECT_EQ("", result.out);
    EXPECT_EQ((std::vector<std::string>{
                  "Couldn't open logfile (" + log + ")! (No such file or directory)",
                  "tulix-srif v3.05 started.",
                  "Request from Jane Roe 2:5020/2.0@fidonet",
                  "Limits used: 20 files / 2000000 bytes (unlimited: -1)",
                  "Totals: 1 files / 100 Bytes",
                  "tulix-srif v3.05 ended with error!",
              }),
              Lines(result.err));
  }
}

}  // namespace
