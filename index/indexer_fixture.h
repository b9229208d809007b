// A run of the indexer for unit tests: a fresh directory that is both the
// working directory and `workDir`, a captured log, and an empty state.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tokens.h"
#include "index/indexer_state.h"
#include "tests/testing.h"

class IndexerFixture : public testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    state.workDir = dir.path();
  }
  void TearDown() override { std::filesystem::current_path(previousDir_); }

  // The collected entries as "name|path field" or "name|path field|password".
  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < state.indexEntries.size(); ++i) {
      std::string entry = std::string(state.indexEntries.Name(i)) + "|" +
                          std::string(state.indexEntries.PathField(i));
      if (const auto password = state.indexEntries.Password(i))
        entry += "|" + std::string(*password);
      entries.push_back(entry);
    }
    return entries;
  }

  // The same, sorted, for scans whose directory order is the file system's.
  std::vector<std::string> SortedEntries() const {
    std::vector<std::string> entries = Entries();
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  TempDir dir;
  LogCapture log;
  IndexerState state;

 private:
  std::filesystem::path previousDir_;
};
