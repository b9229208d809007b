#include "srif/request_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

TEST(ReadRequestList, NamesPasswordsAndLineEnds) {
  TempDir dir;
  WriteFile(dir / "r.req",
            "readme.txt\r\n"
            "\n"
            "\r\n"
            "secret.zip !Pass word\n"  // third word ignored
            "open.zip !\n"             // an empty password
            "plain.zip other\n"        // second word without "!": no password
            "\"two words.txt\"\n"
            "   # only a comment\n");
  struct Mode {
    std::uint16_t flags;
    std::vector<std::string> names;
  };
  const Mode kModes[] = {
      {0, {"readme.txt", "secret.zip", "open.zip", "plain.zip", "two words.txt"}},
      {kModeAnyCase, {"README.TXT", "SECRET.ZIP", "OPEN.ZIP", "PLAIN.ZIP", "TWO WORDS.TXT"}},
  };
  for (const Mode& mode : kModes) {
    LogCapture log;
    ResponderState state;
    state.modeFlags = mode.flags;
    state.requestListPath = dir / "r.req";
    ASSERT_TRUE(ReadRequestList(state));
    std::vector<std::string> names;
    for (const RequestEntry& request : state.requests) names.push_back(request.name);
    EXPECT_EQ(mode.names, names);
    EXPECT_FALSE(state.requests[0].password);
    EXPECT_EQ("Pass", state.requests[1].password.value_or("-"));  // case kept under AnyCase
    EXPECT_EQ("", state.requests[2].password.value_or("-"));
    EXPECT_FALSE(state.requests[3].password);
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST(ReadRequestList, MissingFileFailsAndAnOverlongLineEndsTheList) {
  TempDir dir;
  {
    LogCapture log;
    ResponderState state;
    state.requestListPath = dir / "none.req";
    EXPECT_FALSE(ReadRequestList(state));
    EXPECT_EQ((std::vector<std::string>{"Couldn't open request file (" + dir / "none.req" + ")!",
                                        "Couldn't read request file!"}),
              log.Lines());
  }
  WriteFile(dir / "long.req", "a.zip\n" + std::string(4095, 'b') + "\nc.zip\n");
  LogCapture log;
  ResponderState state;
  state.requestListPath = dir / "long.req";
  EXPECT_TRUE(ReadRequestList(state));
  ASSERT_EQ(1u, state.requests.size());
  EXPECT_EQ(std::vector<std::string>{"Input overflow for request file!"}, log.Lines());
}

}  // namespace
