// SPDX-License-Identifier: MIT
// tulix-srif reading what the caller controls: the sysop name and the other
// SRIF values binkd copies from the session, and the request list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "srif/test_index.h"
#include "tests/testing.h"

namespace {

constexpr std::size_t kToNameOffset = 58 + 34;  // packet header, fixed message part

// A node with three small files in one index, a mail directory and a
// request list path with a blank and a comma in it.
class Node {
 public:
  Node() {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      WriteFile(dir_ / (std::string("area/") + name), "x");
    }
    WriteTestIndex(dir_ / "index/all",
                   {{"a.txt", "%0%/", {}}, {"b.txt", "%0%/", {}}, {"c.txt", "%0%/", {}}},
                   {dir_ / "area"});
    mkdir((dir_ / "mail").c_str(), 0700);
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  void Config(const std::string& settings) {
    WriteFile(dir_ / "srif.cfg", "Address 2:5020/1@fidonet\nIndex " + dir_ / "index/all" +
                                     "\nMailDir " + dir_ / "mail" + "\nLogFile " +
                                     dir_ / "srif.log" + "\n" + settings);
  }
  // An SRIF as binkd writes it, after a Sysop line of `sysopLine`.
  void Srif(const std::string& sysopLine, const std::string& requests) {
    WriteFile(dir_ / "in/my req, 1.req", requests);
    WriteFile(dir_ / "in/x.srif", sysopLine + "AKA 2:5020/2@fidonet\nBaud 115200\nTime -1\n" +
                                      "RequestList " + dir_ / "in/my req, 1.req" +
                                      "\nResponseList " + dir_ / "in/x.rsp" +
                                      "\nRemoteStatus UNPROTECTED\nSystemStatus UNLISTED\n"
                                      "CallerID 127.0.0.1\nSessionType OTHER\n");
  }
  ProgramResult Run() {
    return RunProgram(kSrifProgram, {"-c", dir_ / "srif.cfg", "-s", dir_ / "in/x.srif"},
                      dir_.path());
  }
  std::vector<std::string> Log() const { return LogLines(ReadFile(dir_ / "srif.log")); }
  std::string Packet() const {
    for (const std::string& line : LogLines(ReadFile(dir_ / "in/x.rsp"))) {
      if (line.ends_with(".pkt")) return ReadFile(line.substr(1));
    }
    return "";
  }

 private:
  TempDir dir_;
};

TEST(SrifInput, AnAkaInTheSysopNameDoesNotChooseTheLimitRule) {
  Node node;
  node.Config("Limit 2:5020/3.0@fidonet Files 3\nLimit * Files 1\n");
  node.Srif("Sysop Mallory AKA 2:5020/3@fidonet\n", "*.txt\n");
  const ProgramResult result = node.Run();
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("+" + node / "area/a.txt\n", ReadFile(node / "in/x.rsp"));
  const std::vector<std::string> log = node.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ("Request from Mallory AKA 2:5020/3@fidonet 2:5020/2.0@fidonet", log[1]);
  EXPECT_EQ("Limits used: 1 files / -1 bytes (unlimited: -1)", log[2]);
}

TEST(SrifInput, TheSysopNameIsShownWithItsControlBytesEscaped) {
  struct Case {
    std::string sysopLine;
    std::string logged;  // in "Request from %s %s"
    std::string toName;  // the packet's to-name field
  };
  const Case kCases[] = {
      {"Sysop Jane \"J\" Roe, #1 \\ co\r\n", "Jane \"J\" Roe, #1 \\\\ co",
       "Jane \"J\" Roe, #1 \\ co"},  // the to-name keeps a backslash as it is
      // binkd's escape of the byte it will not write: the caller's "Jo\e Doe".
      {"Sysop Jo\\x5ce Doe\n", "Jo\\\\e Doe", "Jo\\e Doe"},
      {"Sysop Eve\\x00\\x0d\n", "Eve\\x00\\r", "Eve\\x00\\r"},
      {"Sysop \n", "Sysop", "Sysop"},
      {"Sysop Eve\r\x01INTL 9:9/9 9:9/9ABCDEFGH\x01MSGID: 9:9/9 1\n",
       "Eve\\r\\x01INTL 9:9/9 9:9/9ABCDEFGH\\x01MSGID: 9:9/9 1",
       "Eve\\r\\x01INTL 9:9/9 9:9/9ABCDEFGH"},  // not within an escape
      {"Sysop J\xc3\xbcrgen M\xc3\xbcller-L\xc3\xbc"
       "denscheidt von \xc3\xb6"
       "d\n",
       "J\xc3\xbcrgen M\xc3\xbcller-L\xc3\xbc"
       "denscheidt von \xc3\xb6"
       "d",
       "J\xc3\xbcrgen M\xc3\xbcller-L\xc3\xbc"
       "denscheidt von "},  // not within a character
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.logged);
    Node node;
    node.Config("SetMode NetMail\n");
    node.Srif(c.sysopLine, "a.txt\n");
    ASSERT_EQ(0, node.Run().status);
    const std::vector<std::string> log = node.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("Request from " + c.logged + " 2:5020/2.0@fidonet", log[1]);
    const std::string packet = node.Packet();
    ASSERT_GT(packet.size(), kToNameOffset);
    EXPECT_EQ(c.toName, std::string(packet.c_str() + kToNameOffset));
    // The only kludges are ours, each at the start of a line.
    const std::size_t text = packet.find(std::string("Your Frequest") + '\0', kToNameOffset);
    ASSERT_NE(std::string::npos, text);
    std::size_t kludges = 0;
    for (std::size_t at = packet.find('\x01', text); at != std::string::npos;
         at = packet.find('\x01', at + 1)) {
      ++kludges;
      EXPECT_TRUE(packet[at - 1] == '\0' || packet.compare(at - 2, 2, "\r\n") == 0) << at;
    }
    EXPECT_EQ(4u, kludges);  // INTL, MSGID, CHRS, PID
  }
}

TEST(SrifInput, RequestListsAsRequestersWriteThem) {
  struct Case {
    const char* what;
    std::string requests;
    std::vector<std::string> sent;  // in the response list, in order
  };
  const Case kCases[] = {
      {"CR line ends", "a.txt\rb.txt\r", {"a.txt", "b.txt"}},
      {"CR LF and a last line without its end", "a.txt\r\n\r\nc.txt", {"a.txt", "c.txt"}},
      {"a tab separates words", "b.txt\ta.txt\n", {"b.txt"}},
      {"# is no comment", "c.txt # a.txt\n#\n", {"c.txt"}},
      {"quotes are part of the name", "\"a.txt\"\nb.txt\n", {"b.txt"}},
      {"a backslash fails nothing", "a\\.txt\nc.txt\n", {"c.txt"}},
      {"an update word leaves a request", "b.txt +1\n", {"b.txt"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.Config("");
    node.Srif("Sysop Jane Roe\n", c.requests);
    EXPECT_EQ(0, node.Run().status);
    std::string response;
    for (const std::string& name : c.sent) response += "+" + node / ("area/" + name) + "\n";
    EXPECT_EQ(response, ReadFile(node / "in/x.rsp"));
  }
}

}  // namespace
