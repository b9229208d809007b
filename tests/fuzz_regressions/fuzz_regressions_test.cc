// SPDX-License-Identifier: MIT
// Replays the inputs kept from fuzzing, and the seeds, through the entry
// functions of the fuzz targets. Each input runs in a child process, so that
// an abort or a sanitizer report names its file and the other inputs still run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/entries/fuzz_entries.h"

namespace {

struct Target {
  const char* name;  // directory name under fuzz/regressions and fuzz/corpus
  void (*entry)(const std::uint8_t*, std::size_t);
};

const Target kTargets[] = {
    {"srif_config", FuzzSrifConfig},   {"index_script", FuzzIndexScript},
    {"list_script", FuzzListScript},   {"srif_reader", FuzzSrifReader},
    {"request_list", FuzzRequestList}, {"ftn_address", FuzzFtnAddress},
    {"index_search", FuzzIndexSearch}, {"index_complete", FuzzIndexComplete},
    {"bbs_line", FuzzBbsLine},         {"define", FuzzDefine},
    {"diz", FuzzArchiveDescription},
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

std::vector<std::filesystem::path> InputsOf(const std::string& target) {
  std::vector<std::filesystem::path> inputs;
  for (const char* set : {"regressions", "corpus"}) {
    const std::filesystem::path directory = std::filesystem::path(TULIX_FUZZ_DIR) / set / target;
    if (!std::filesystem::is_directory(directory)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  return inputs;
}

// The wait status of a child that ran `entry` on the bytes of `path`.
int RunInChild(const Target& target, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const pid_t child = fork();
  if (child == 0) {
    target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::fflush(stdout);
    _exit(0);
  }
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return status;
}

class FuzzRegressions : public testing::TestWithParam<Target> {};

TEST_P(FuzzRegressions, EveryKeptInputAndSeedRunsClean) {
  const std::vector<std::filesystem::path> inputs = InputsOf(GetParam().name);
  EXPECT_FALSE(inputs.empty()) << "no seeds for " << GetParam().name;
  for (const std::filesystem::path& path : inputs) {
    const int status = RunInChild(GetParam(), path);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << path.filename() << ": wait status " << status;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
