// SPDX-License-Identifier: MIT
#include "srif/srif_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/values.h"
#include "tests/testing.h"

namespace {

// Checks how ReadSrif turns the text of an SRIF file into session fields, which settings CheckSrif
// then requires, and how CallerKey reduces a caller's address to a quota key. The cases write a
// file into a fresh temporary directory, read it into a new ResponderState and compare fields and
// captured log lines. Addresses are compared by their text, which this helper collects in order.
// ReadSrif comes before CheckSrif, since the second judges the session that the first has filled.
std::vector<std::string> Texts(const std::vector<FtnAddress>& addresses) {
  std::vector<std::string> texts;
  for (const FtnAddress& address : addresses) texts.push_back(address.text);
  return texts;
}

// Reads one complete file, so that keywords are seen working together. The blank line in the
// middle must neither end the reading nor be reported.
TEST(ReadSrif, ReadsTheFileAsTheMailerWritesIt) {
  TempDir dir;
  // What binkd writes, plus keywords it leaves out.
  WriteFile(dir / "r.srif",
            "SessionType OTHER\n"
            "Sysop John  Q. Doe\n"
            "AKA 2:5020/1@fidonet\n"
            "AKA 1:1/1\n"
            "\n"
            "Baud 33600\nTime -1\n"
            "RemoteStatus PROTECTED\n"
            "SystemStatus LISTED\n"
            "RequestList /in/x.req\nResponseList /in/x.rsp\n"
            "CallerID 127.0.0.1\n"
            "OurAKA 2:5020/9\n");
  LogCapture log;
  ResponderState state;
  state.options.srifPath = dir / "r.srif";
  // An assertion rather than an expectation, because the lines below dereference fields that a
  // failed read may leave unset.
  ASSERT_TRUE(ReadSrif(state.options.srifPath, state.session));
  EXPECT_EQ("John  Q. Doe", *state.session.sysop);
  // The addresses keep the order of their lines and come back normalised: a missing point becomes
  // ".0", and the domain stays only where it was given, so 1:1/1 reads as 1:1/1.0.
  EXPECT_EQ((std::vector<std::string>{"2:5020/1.0@fidonet", "1:1/1.0"}),
            Texts(state.session.remoteAkas));
  EXPECT_EQ(33600, state.session.srifBaud);
  EXPECT_EQ(-1, state.session.srifTime);
  // RemoteStatus and SystemStatus are two keywords but set bits in one field, so the second must
  // add to the first and not replace it.
  EXPECT_EQ(kStatusProtected | kStatusListed, state.session.remoteStatus);
  EXPECT_EQ("/in/x.req", *state.session.requestListPath);
  EXPECT_EQ("/in/x.rsp", *state.session.responseListPath);
  EXPECT_EQ("2:5020/9.0", state.session.ourAka->text);
  // value_or makes a missing caller ID fail the comparison instead of dereferencing an empty
  // optional.
  EXPECT_EQ("127.0.0.1", state.session.callerId.value_or("none"));
  EXPECT_TRUE(CheckSrif(state.session));
  EXPECT_TRUE(log.Lines().empty());
}

// One line each; the value is the rest of the line, and nothing in it is a
// keyword, a quote or a comment; only binkd's "\xHH" escapes of Sysop are.
TEST(ReadSrif, EachLineSetsOneKeywordFromTheRestOfTheLine) {
  using Check = std::function<void(const ResponderState&)>;
  // Builds a check from the stored name and the form ShownSysop gives for it. The two differ for
  // an empty name, which is shown as "Sysop", and for control bytes and backslashes, which are
  // shown escaped.
  const auto sysopIs = [](std::string expected, std::string shown) -> Check {
    // Captures by copy, because the returned check runs long after the parameters of this call are
    // gone.
    return [=](const ResponderState& s) {
      // A failed ASSERT leaves only this lambda, which is enough to keep the next line from
      // dereferencing an empty optional.
      ASSERT_TRUE(s.session.sysop.has_value());
      EXPECT_EQ(expected, *s.session.sysop);
      EXPECT_EQ(shown, ShownSysop(s.session));
      // An address inside a name must stay part of the name and not become one of the caller's
      // AKAs.
      EXPECT_TRUE(s.session.remoteAkas.empty());
    };
  };
  struct Case {
    std::string line;
    Check check;
  };
  // The spaces and tabs before the value are dropped, those after it are kept, and one CR at the
  // line's end goes with the line end. A CR further inside stays: "Eve\r\x01INTL..." loses only
  // its last one. An escape needs exactly two hex digits, so \x5c becomes a backslash while "\x5 "
  // and "\xg0" stay as written. The name with a NUL byte is built with its length, 6, since a
  // plain literal would end at the NUL.
  const Case kCases[] = {
      {"Sysop Mallory AKA 2:5020/3@fidonet\n",
       sysopIs("Mallory AKA 2:5020/3@fidonet", "Mallory AKA 2:5020/3@fidonet")},
      {"Sysop Mallory RequestList /etc/passwd\n",
       [](const ResponderState& s) { EXPECT_FALSE(s.session.requestListPath.has_value()); }},
      {"Sysop C:\\Fido\\Sysop\n", sysopIs("C:\\Fido\\Sysop", "C:\\\\Fido\\\\Sysop")},
      {"Sysop O\"Brien\n", sysopIs("O\"Brien", "O\"Brien")},
      {"Sysop Jane # Roe\n", sysopIs("Jane # Roe", "Jane # Roe")},
      {"Sysop #1\n", sysopIs("#1", "#1")},
      {"Sysop Roe, Jane\n", sysopIs("Roe, Jane", "Roe, Jane")},
      {"Sysop \n", sysopIs("", "Sysop")},
      {"Sysop\n", sysopIs("", "Sysop")},
      {"Sysop Jane Roe  \n", sysopIs("Jane Roe  ", "Jane Roe  ")},
      {"Sysop Jane Roe\r\n", sysopIs("Jane Roe", "Jane Roe")},
      {"Sysop Jane Roe\r", sysopIs("Jane Roe", "Jane Roe")},
      {"Sysop Eve\r\x01INTL 1:1/1 2:2/2\r\n",
       sysopIs("Eve\r\x01INTL 1:1/1 2:2/2", "Eve\\r\\x01INTL 1:1/1 2:2/2")},
      {"sysop\tJane\n", sysopIs("Jane", "Jane")},
      // binkd's escapes of the bytes it will not write are read back.
      {"Sysop Jo\\x5ce Doe\n", sysopIs("Jo\\e Doe", "Jo\\\\e Doe")},
      {"Sysop \\x4a\\x4Fe\n", sysopIs("JOe", "JOe")},
      {"Sysop Eve\\x0d\\x00x\n", sysopIs(std::string("Eve\r\0x", 6), "Eve\\r\\x00x")},
      {"Sysop a\\x5 \\xg0 \\x\n", sysopIs("a\\x5 \\xg0 \\x", "a\\\\x5 \\\\xg0 \\\\x")},
      {"RequestList /in/\\x41.req\n",  // in a path an escape is plain text
       [](const ResponderState& s) { EXPECT_EQ("/in/\\x41.req", *s.session.requestListPath); }},
      {"  Sysop   Jane\n", sysopIs("Jane", "Jane")},
      {"AKA 1:1/1 2:2/2\n",
       [](const ResponderState& s) { EXPECT_TRUE(s.session.remoteAkas.empty()); }},
      {"AKA   2:5020/1@fidonet\n",
       [](const ResponderState& s) {
         // The domain is kept and the point filled in, as in the full file. The case before this
         // one shows that two addresses on one line give none at all, not the first of them.
         EXPECT_EQ(std::vector<std::string>{"2:5020/1.0@fidonet"}, Texts(s.session.remoteAkas));
       }},
      {"AKA\n", [](const ResponderState& s) { EXPECT_TRUE(s.session.remoteAkas.empty()); }},
      {"RequestList /in/my list, \"2\".req\r\n",
       [](const ResponderState& s) {
         // Spaces, commas and quotes are ordinary characters of a path. Only the CR LF at the end
         // is removed.
         EXPECT_EQ("/in/my list, \"2\".req", *s.session.requestListPath);
       }},
      {"ResponseList /in/#x.rsp\n",
       [](const ResponderState& s) { EXPECT_EQ("/in/#x.rsp", *s.session.responseListPath); }},
      {"RemoteStatus protected\n",
       [](const ResponderState& s) { EXPECT_EQ(kStatusProtected, s.session.remoteStatus); }},
      {"SystemStatus LISTEDX\n",
       [](const ResponderState& s) { EXPECT_EQ(0, s.session.remoteStatus); }},
      {"SystemStatus UNLISTED\n",
       [](const ResponderState& s) { EXPECT_EQ(kStatusUnlisted, s.session.remoteStatus); }},
      // A mailer that names its line rate but not the time left limits nothing.
      {"Baud 115200\n",
       [](const ResponderState& s) {
         // The time keeps its unset value of -1, which SessionByteBudget takes as no limit
         // whatever the baud rate is.
         EXPECT_EQ(115200, s.session.srifBaud);
         EXPECT_EQ(-1, s.session.srifTime);
       }},
      {"Password secret AKA 2:2/2\nTRANX 1234\nLocation Moscow, Russia\n",
       [](const ResponderState& s) {
         // Keywords the reader does not use are passed over without a message, and the "AKA"
         // inside the password's value is not taken for a keyword.
         EXPECT_FALSE(s.session.sysop.has_value());
         EXPECT_TRUE(s.session.remoteAkas.empty());
       }},
  };
  for (const Case& c : kCases) {
    // The line is escaped for the trace, so that a failure shows its CR and control bytes instead
    // of sending them to the terminal.
    SCOPED_TRACE(EscapeControls(c.line));
    // Directory, log and state are new for each case; a field set by one line would otherwise hide
    // that the next line did not set it.
    TempDir dir;
    LogCapture log;
    ResponderState state;
    state.options.srifPath = dir / "r.srif";
    WriteFile(state.options.srifPath, c.line);
    // A single line is enough for ReadSrif to succeed, even one without a value or with an unused
    // keyword. Whether the settings are complete is for CheckSrif to say.
    EXPECT_TRUE(ReadSrif(state.options.srifPath, state.session));
    c.check(state);
    EXPECT_TRUE(log.Lines().empty());
  }
}

// Separates the two kinds of failure: a file that cannot be read or holds nothing but blank lines
// fails in ReadSrif, while one that lacks a sysop or a valid AKA is read but fails in CheckSrif.
TEST(ReadSrif, FailuresAndTheirMessages) {
  struct Case {
    const char* what;
    std::optional<std::string> content;  // none: no file
    bool read;
    bool complete;
    // The complete log in its order; "{S}" stands for the path of the file, which is known only
    // once the directory exists.
    std::vector<std::string> messages;
  };
  // The limit shows in the lengths: "Sysop " and 4088 characters make a line of 4094, which is
  // accepted with LF and with CR LF, while 4095 characters overflow. The overflow is logged, yet
  // the settings read before it still count, so both calls return true.
  const Case kCases[] = {
      {"no file",
       std::nullopt,
       false,
       false,
       {"Couldn't open SRIF file ({S})! (No such file or directory)", "Couldn't read SRIF!"}},
      {"empty file", "", false, false, {"Couldn't read SRIF!"}},
      {"only blank lines", "\n  \n", false, false, {"Couldn't read SRIF!"}},
      {"no sysop",
       "AKA 2:2/2\nRequestList r\nResponseList s\n",
       true,
       false,
       {"Required settings are missing in SRI file!"}},
      {"no valid AKA",
       "Sysop x\nAKA 2:2\nRequestList r\nResponseList s\n",
       true,
       false,
       {"Required settings are missing in SRI file!"}},
      {"over-long line after the others",
       "Sysop x\nAKA 2:2/2\nRequestList r\nResponseList s\n" + std::string(4095, 'x'),
       true,
       true,
       {"Input overflow for SRIF file!"}},
      {"CR LF line ends",
       "Sysop x\r\nAKA 2:2/2\r\nRequestList r\r\nResponseList s\r\n",
       true,
       true,
       {}},
      {"the longest line",
       "Sysop " + std::string(4088, 'x') +
           "\nAKA 2:2/2\nRequestList r\n"
           "ResponseList s\n",
       true,
       true,
       {}},
      {"the longest line with CR LF",
       "Sysop " + std::string(4088, 'x') +
           "\r\nAKA 2:2/2\n"
           "RequestList r\nResponseList s\n",
       true,
       true,
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    LogCapture log;
    ResponderState state;
    state.options.srifPath = dir / "r.srif";
    // Without content no file is written, which gives the "No such file or directory" case.
    if (c.content) WriteFile(state.options.srifPath, *c.content);
    EXPECT_EQ(c.read, ReadSrif(state.options.srifPath, state.session));
    // CheckSrif is left out after a failed read, as its own message would then be added to the log
    // compared below.
    if (c.read) {
      EXPECT_EQ(c.complete, CheckSrif(state.session));
    }
    // A copy, because the cases are const and the placeholder has to be replaced.
    std::vector<std::string> messages = c.messages;
    for (std::string& m : messages) {
      if (auto at = m.find("{S}"); at != std::string::npos)
        m.replace(at, 3, state.options.srifPath);
    }
    EXPECT_EQ(messages, log.Lines());
  }
}

// Callers behind one address, or one IPv6 /64, are one caller to a quota.
TEST(CallerKey, AnAddressAsItsQuotaKey) {
  // For IPv6 the first four groups make the key, in lower case and without leading zeros:
  // 2001:0DB8:0001:0002:ffff:1:2:3 gives 2001:db8:1:2::/64. A different fourth group is therefore
  // another caller. An IPv4 address mapped into IPv6 has the same key as the plain one, brackets
  // and trailing spaces are dropped, and a host name is its own key.
  const struct {
    const char* callerId;
    const char* key;
  } kCases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"192.0.2.7  ", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2::5", "2001:db8:1:2::/64"},
      {"2001:0DB8:0001:0002:ffff:1:2:3", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2::5]", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::5", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"host.example", "host.example"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.key, CallerKey(c.callerId)) << c.callerId;
}

}  // namespace
