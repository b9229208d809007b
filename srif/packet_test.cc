// SPDX-License-Identifier: MIT
// The netmail's character set kludge and its cut to-name field.
#include "srif/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

// Writes netmails into a temporary directory with WriteNetmail, reads each file back and compares
// single parts of its bytes: the character set kludge, the to-name and the password field. The
// first two tests build their state through PacketOf from a few texts; the password test fills its
// own, since it needs a session status and a password list. Each case gets a fresh directory, so
// no packet of an earlier case can be in the way.
constexpr std::size_t kToNameOffset = kPacketHeaderSize + kMessageHeaderSize;

// The places from which a case can bring non-ASCII text into the message. An empty header, footer
// or request adds no entry to the state; the sysop is set even when empty.
struct Texts {
  std::string sysop;
  std::string header;
  std::string footer;
  std::string request;
};

// Returns the bytes of the packet written for `texts`. The check is an EXPECT because gtest's
// ASSERT macros work only in functions that return void.
std::string PacketOf(const Texts& texts, const std::string& mailDir) {
  ResponderState state{};  // zeroed first: g++ 12 takes mailDir for uninitialized otherwise
  state.config.mailDir = mailDir;
  state.startTime = 1798000000;
  // The broken-down time follows the machine's time zone, so the tests here compare no date bytes.
  localtime_r(&state.startTime, &state.startTm);
  state.ourAddress = ParseFtnAddress("2:5020/1@fidonet");
  state.remoteAddress = ParseFtnAddress("2:5020/2@fidonet");
  state.session.sysop = texts.sysop;
  if (!texts.header.empty()) state.config.mailHeader.push_back(texts.header);
  if (!texts.footer.empty()) state.config.mailFooter.push_back(texts.footer);
  if (!texts.request.empty()) state.requests.emplace_back().name = texts.request;
  EXPECT_TRUE(WriteNetmail(state));
  return ReadFile(state.netmailPath);
}

TEST(WriteNetmail, UnicodeWhenTheWholeTextIsUtf8AndNotAscii) {
  const std::string kUtf8 = "J\xc3\xbcrgen";
  const std::string kLatin1 = "J\xfcrgen";
  struct Case {
    const char* what;
    Texts texts;
    bool utf8;
  };
  // One byte sequence that is not UTF-8 makes the whole message Latin-1, even beside a valid UTF-8
  // sysop; pure ASCII is named Latin-1 as well.
  const Case kCases[] = {
      {"ASCII only", {"Jane Roe", "Hello", "Bye", "a.zip"}, false},
      {"a UTF-8 sysop", {kUtf8, "", "", ""}, true},
      {"a UTF-8 header line",
       {"Jane",
        "Gr\xc3\xbc\xc3\x9f"
        "e",
        "", ""},
       true},
      {"a UTF-8 footer line", {"Jane", "", "\xe2\x80\x94 Node", ""}, true},
      {"a UTF-8 request name", {"Jane", "", "", "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip"}, true},
      {"a Latin-1 sysop", {kLatin1, "", "", ""}, false},
      {"a UTF-8 sysop, a Latin-1 footer", {kUtf8, "", "Tsch\xfc\xdf", ""}, false},
      {"a UTF-8 sysop, a Latin-1 request", {kUtf8, "", "", "\xe9t\xe9.zip"}, false},
      {"a UTF-8 sysop with control bytes", {kUtf8 + "\r\x01", "", "", ""}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    LogCapture log;
    const std::string packet = PacketOf(c.texts, dir.path());
    // Matching from the 0x01 to the start of the PID kludge proves that CHRS is a line of its own.
    // The 0x01 is written in octal because a hex escape would take the C of CHRS as another digit.
    EXPECT_NE(std::string::npos,
              packet.find(c.utf8 ? "\1CHRS: UTF-8 4\r\n\1PID" : "\1CHRS: LATIN-1 2\r\n\1PID"));
    EXPECT_EQ(std::string::npos, packet.find(c.utf8 ? "CHRS: LATIN-1" : "CHRS: UTF-8"));
  }
}

TEST(WriteNetmail, TheToNameIsCutBetweenCharacters) {
  // One byte short of kMaxToNameLength, so what a case appends decides whether the field still
  // fits.
  const std::string k34(34, 'a');
  // Strings rather than char pointers, so that a sysop can hold a NUL.
  struct Case {
    std::string sysop;
    std::string toName;
  };
  // The escape of 0x01 takes four bytes: after 32 bytes it would reach 36 and is dropped whole,
  // after 31 it ends at exactly 35 and stays.
  const Case kCases[] = {
      {k34 + "b" + "c", k34 + "b"},  // 35 bytes
      {k34 + "\xc3\xbc", k34},       // a two-byte character across the limit
      {"a" + k34.substr(2) + "\xe2\x82\xac", "a" + k34.substr(2)},  // three bytes, one in
      {k34.substr(1) + "\xc3\xbc", k34.substr(1) + "\xc3\xbc"},     // fits exactly
      {k34 + "\xfc" + "x", k34 + "\xfc"},                           // Latin-1: one byte each
      {k34 + "\r", k34},                                            // an escape is not cut either
      {k34.substr(2) + "\x01", k34.substr(2)},
      {k34.substr(3) + "\x01", k34.substr(3) + "\\x01"},
      {k34 + "\\", k34 + "\\"},  // a backslash is one byte, as the caller wrote it
      {"Jo\\e \\x41", "Jo\\e \\x41"},
      {std::string("Jo\0e", 4), "Jo\\x00e"},  // a NUL, as binkd's \x00 gives it
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.toName);
    TempDir dir;
    LogCapture log;
    const std::string packet = PacketOf({c.sysop, "", "", ""}, dir.path());
    ASSERT_GT(packet.size(), kToNameOffset);
    // The to-name starts at byte 58 + 34 = 92 and ends with a NUL, where building a string from
    // the pointer stops by itself. The size check above keeps the pointer inside the packet.
    EXPECT_EQ(c.toName, std::string(packet.c_str() + kToNameOffset));
  }
}

// The header's password field holds the link's packet password only
// towards a protected caller whose address fits (the header's other bytes:
// report_test.cc).
TEST(WriteNetmail, ThePacketPasswordOnlyTowardsAProtectedCaller) {
  struct Case {
    const char* remote;
    std::uint16_t status;
    const char* password;
  };
  const Case kCases[] = {
      {"2:5020/2.7@fidonet", kStatusProtected, "Secret8"},
      {"2:5020/2.7@fidonet", kStatusUnprotected, ""},  // anyone may claim the address
      {"2:5020/2.7@fidonet", 0, ""},
      {"2:5020/3.0@fidonet", kStatusProtected, "first"},  // the first line that fits
      {"2:5021/1.0", kStatusProtected, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.remote) + " " + std::to_string(c.status));
    TempDir dir;
    LogCapture log;
    ResponderState state;
    state.config.mailDir = dir.path();
    state.startTime = 1798000000;
    localtime_r(&state.startTime, &state.startTm);
    state.ourAddress = ParseFtnAddress("2:5020/1@fidonet");
    state.remoteAddress = ParseFtnAddress(c.remote);
    state.session.remoteStatus = c.status;
    state.session.sysop = "Jo";
    // The order matters: 2:5020/3.0 fits all three lines and must get "first", while 2:5020/2.7
    // fits only the second.
    state.config.packetPasswords = {
        {"2:5020/3*", "first"}, {"2:5020/*", "Secret8"}, {"2:5020/3*", "x"}};
    ASSERT_TRUE(WriteNetmail(state));
    const std::string packet = ReadFile(state.netmailPath);
    ASSERT_GT(packet.size(), kPacketHeaderSize);
    // The field is eight bytes from offset 26, filled up with NULs: "first" is followed by three,
    // and no password means eight.
    EXPECT_EQ(std::string(c.password) + std::string(8 - std::strlen(c.password), '\0'),
              packet.substr(26, 8));
  }
}

}  // namespace
