// SPDX-License-Identifier: MIT
#include "srif/request_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

// Writes request lists to a temporary directory, reads them with ReadRequestList and checks the
// requests, line numbers, log messages and reserved room that result. Request is a flat copy of
// the fields the reader sets, so that a table can state the expected values and gtest can compare
// and print them. The first test covers the syntax of lines and words, the second a missing file
// and a line that is too long, the last the memory set aside for large lists.
struct Request {
  std::string name;
  const char* password;  // nullptr: none
  char updateSign;
  std::int64_t updateTime;
  int lineNumber;
  // Passwords are compared as text only when both are present; otherwise the pointers are equal
  // only if both are null. So no password (nullptr) differs from the empty one that a lone "!"
  // gives.
  bool operator==(const Request& o) const {
    return name == o.name &&
           (password && o.password ? std::string(password) == o.password
                                   : password == o.password) &&
           updateSign == o.updateSign && updateTime == o.updateTime && lineNumber == o.lineNumber;
  }
};

// gtest prints a failed comparison through this. A sign of 0 is shown as the digit, as a NUL byte
// would garble the output: a plain request reads "1:a.zip !(none) 00".
std::ostream& operator<<(std::ostream& out, const Request& r) {
  return out << r.lineNumber << ":" << r.name << " !" << (r.password ? r.password : "(none)") << " "
             << (r.updateSign ? r.updateSign : '0') << r.updateTime;
}

TEST(ReadRequestList, LinesWordsPasswordsAndUpdateWords) {
  struct Case {
    const char* what;
    std::string content;
    std::uint16_t modes;
    std::vector<Request> requests;
  };
  const Case kCases[] = {
      {"line ends CR LF, LF and CR alone; empty and blank lines skipped",
       "a.zip\r\n\nb.zip\r\rc.zip\r \t\r\nd.zip",
       0,
       {{"a.zip", nullptr, 0, 0, 1},
        {"b.zip", nullptr, 0, 0, 3},
        {"c.zip", nullptr, 0, 0, 5},
        {"d.zip", nullptr, 0, 0, 7}}},
      {"words at blanks and tabs; other words ignored",
       "\t x.zip\t!Pass  word\n",
       0,
       {{"x.zip", "Pass", 0, 0, 1}}},
      {"an empty password", "open.zip !\n", 0, {{"open.zip", "", 0, 0, 1}}},
      {"a word without ! is no password",
       "plain.zip other\n",
       0,
       {{"plain.zip", nullptr, 0, 0, 1}}},
      {"the first password counts", "f.zip x !a !b\n", 0, {{"f.zip", "a", 0, 0, 1}}},
      {"an update request after the password",
       "new.zip !pw +1700000000\n",
       0,
       {{"new.zip", "pw", '+', 1700000000, 1}}},
      {"an update request before the password",
       "old.zip -0 !pw\n",
       0,
       {{"old.zip", "pw", '-', 0, 1}}},
      {"the first update word counts", "f.zip +1 -2\n", 0, {{"f.zip", nullptr, '+', 1, 1}}},
      {"update words that are no time: plain requests",
       "a +\nb +17e9\nc +-5\nd -x\ne +1234567890123456789\nf +0x10\n",
       0,
       {{"a", nullptr, 0, 0, 1},
        {"b", nullptr, 0, 0, 2},
        {"c", nullptr, 0, 0, 3},
        {"d", nullptr, 0, 0, 4},
        {"e", nullptr, 0, 0, 5},
        {"f", nullptr, 0, 0, 6}}},
      {"a plain word after a bad update word still leaves the next one",
       "f.zip +x -5\n",
       0,
       {{"f.zip", nullptr, '-', 5, 1}}},
      {"quotes, backslashes, commas and # are ordinary",
       "\"two words.txt\"\nback\\slash.zip\na,b.zip\n# c\n!x\n",
       0,
       {{"\"two", nullptr, 0, 0, 1},
        {"back\\slash.zip", nullptr, 0, 0, 2},
        {"a,b.zip", nullptr, 0, 0, 3},
        {"#", nullptr, 0, 0, 4},
        {"!x", nullptr, 0, 0, 5}}},
      {"AnyCase upper-cases the name, not the password",
       "readme.txt !Pass +5\r\n",
       kModeAnyCase,
       {{"README.TXT", "Pass", '+', 5, 1}}},
      {"an empty list", "", 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "r.req", c.content);
    LogCapture log;
    // A fresh state for each case, since the reader appends to `requests` and does not clear it.
    ResponderState state;
    state.config.modeFlags = c.modes;
    state.session.requestListPath = dir / "r.req";
    ASSERT_TRUE(ReadRequestList(state));
    std::vector<Request> read;
    // The password pointers lead into state.requests, so `read` may be used only while that list
    // is unchanged.
    for (const RequestEntry& r : state.requests) {
      read.push_back({r.name, r.password ? r.password->c_str() : nullptr, r.updateSign,
                      r.updateTime, r.lineNumber});
    }
    EXPECT_EQ(c.requests, read);
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST(ReadRequestList, MissingFileFailsAndAnOverlongLineEndsTheList) {
  TempDir dir;
  {
    LogCapture log;
    ResponderState state;
    state.session.requestListPath = dir / "none.req";
    EXPECT_FALSE(ReadRequestList(state));
    EXPECT_EQ((std::vector<std::string>{"Couldn't open request file (" + dir / "none.req" +
                                            ")! (No such file or directory)",
                                        "Couldn't read request file!"}),
              log.Lines());
  }
  // The longest line is kept, with a CR as its line end; the next is one byte too long.
  WriteFile(dir / "long.req",
            "a.zip\r" + std::string(4094, 'l') + "\r" + std::string(4095, 'b') + "\rc.zip\r");
  LogCapture log;
  ResponderState state;
  state.session.requestListPath = dir / "long.req";
  // The overflow is logged but the result is still true: the two lines before it are kept, and
  // c.zip behind it is not read.
  EXPECT_TRUE(ReadRequestList(state));
  ASSERT_EQ(2u, state.requests.size());
  EXPECT_EQ(4094u, state.requests[1].name.size());
  EXPECT_EQ(std::vector<std::string>{"Input overflow for request file!"}, log.Lines());
}

// A list of line ends alone (10 MB of CRs) holds no request, and reserves
// room for no more than MaxRequests of them: the room grows with the lines
// kept, not with the bytes of the list. A list of words still keeps them all.
TEST(ReadRequestList, RoomGrowsWithTheLinesKeptNotWithTheBytes) {
  constexpr std::size_t kListBytes = 10 * 1024 * 1024;
  TempDir dir;
  WriteFile(dir / "crs.req", std::string(kListBytes, '\r'));
  std::string words;
  for (int i = 0; i < 1000; ++i) words += "f" + std::to_string(i) + "\r\r\r\r";
  WriteFile(dir / "words.req", words);
  // A maximum of 0 falls back to kDefaultMaxRequests, so both rounds expect the same bound.
  for (const std::int32_t maxRequests : {kDefaultMaxRequests, 0}) {
    SCOPED_TRACE(maxRequests);
    ResponderState state;
    state.config.maxRequests = maxRequests;
    state.session.requestListPath = dir / "crs.req";
    ASSERT_TRUE(ReadRequestList(state));
    EXPECT_TRUE(state.requests.empty());
    // The 10485760 line ends are far above the 65536 up to which room is reserved by line count,
    // so the reservation drops to the request ceiling.
    EXPECT_LE(state.requests.capacity(), static_cast<std::size_t>(kDefaultMaxRequests));
    // The same state is used again; as the first list added nothing, exactly the 1000 new requests
    // are expected, and their line numbers start anew with the file.
    state.session.requestListPath = dir / "words.req";
    ASSERT_TRUE(ReadRequestList(state));
    ASSERT_EQ(1000u, state.requests.size());
    EXPECT_EQ(3997, state.requests.back().lineNumber);
  }
}

}  // namespace
