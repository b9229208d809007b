// SPDX-License-Identifier: MIT
// The request log: every request, then the base name and size of each file
// sent for it; files that are not sent, or have no base name, get no line.
#include "srif/request_log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/testing.h"

namespace {

RequestEntry Request(const char* name, std::vector<FoundFile> found) {
  RequestEntry request;
  request.name = name;
  request.found = std::move(found);
  return request;
}

TEST(LogRequests, EachRequestThenTheFilesItSends) {
  LogCapture log;
  ResponderState state;
  state.requests = {
      Request("A*", {{"/a/A 1.zip", 1, kFoundSend},
                     {"/a/A2", 1, kFoundFileLimit},
                     {"/a/A3", 1, kFoundByteLimit},
                     {"/a/A4", -1, kFoundPasswordError},
                     {"/a/A5", -1, kFoundNotAvailable},
                     {"/a/A6", 1, 0},
                     {"bare", 1, kFoundSend}}),
      Request("B", {{"/b/B", 1, kFoundSend}}),
  };
  state.config.modeFlags = kModeLogRequest;
  LogRequests(state);
  EXPECT_EQ((std::vector<std::string>{"Requested: A*", "Responded: A 1.zip (1 Bytes)",
                                      "Requested: B", "Responded: B (1 Bytes)"}),
            log.Lines());
}

}  // namespace
