// SPDX-License-Identifier: MIT
#include "srif/index_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "format/index_generation.h"
#include "srif/test_index.h"
#include "tests/testing.h"

namespace {

// Writes the generation file of the index `base` as it is now.
void DescribeIndex(const std::string& base, const std::vector<std::string>& areas) {
  IndexGeneration generation;
  const IndexFile kFiles[] = {IndexFile::kData, IndexFile::kLookup, IndexFile::kAlias,
                              IndexFile::kOffset};
  for (std::size_t i = 0; i < kGenerationFiles; ++i) {
    struct stat status {};
    ASSERT_EQ(0, stat(IndexFileName(base, kFiles[i]).c_str(), &status));
    generation.files[i] = IdentityOf(status);
  }
  generation.areas = areas;
  WriteFile(GenerationFileName(base), FormatGeneration(generation));
}

struct Opened {
  IndexOpening opening;
  std::vector<LookupEntry> lookup;
  std::optional<std::vector<std::string>> areas;
  bool open;  // the data file is open
};
Opened Open(const std::string& base) {
  OpenIndex index;
  Opened opened{};
  opened.opening = OpenIndexFiles(base, index, opened.lookup, opened.areas);
  opened.open = static_cast<bool>(index.data);
  return opened;
}

// The files the generation file names are read, and its areas given; a file
// a rebuild is replacing is read from the one kept aside; files of two
// generations are not read at all.
TEST(OpenIndexFiles, ReadsOneWholeGenerationOrNone) {
  TempDir dir;
  const std::string base = dir / "i";
  WriteTestIndex(base, {{"A.ZIP", "/a/", {}}, {"B.ZIP", "/a/", {}}});
  DescribeIndex(base, {"/srv/a"});
  {
    LogCapture log;
    const Opened opened = Open(base);
    EXPECT_EQ(IndexOpening::kUsable, opened.opening);
    EXPECT_EQ(2u, opened.lookup.size());
    EXPECT_EQ(std::vector<std::string>{"/srv/a"}, opened.areas);
    EXPECT_TRUE(log.Lines().empty());
  }
  const std::string lookup = IndexFileName(base, IndexFile::kLookup);
  ASSERT_EQ(0, link(lookup.c_str(), PreviousFileName(lookup).c_str()));
  ASSERT_EQ(0, unlink(lookup.c_str()));
  WriteFile(lookup, "C 0 1 1\n");
  {
    LogCapture log;
    const Opened opened = Open(base);
    EXPECT_EQ(IndexOpening::kUsable, opened.opening);
    EXPECT_EQ(2u, opened.lookup.size());  // the previous lookup file
    EXPECT_EQ((std::vector<std::string>{"Index files (" + base +
                                        ") are between two generations, the previous one "
                                        "answers."}),
              log.Lines());
  }
  ASSERT_EQ(0, unlink(PreviousFileName(lookup).c_str()));
  {
    LogCapture log;
    const Opened opened = Open(base);
    EXPECT_EQ(IndexOpening::kDamaged, opened.opening);
    EXPECT_FALSE(opened.open);
    EXPECT_EQ(
        (std::vector<std::string>{"Index files do not match their generation file (" + base + ")!",
                                  "Run tulix-index to write index " + base + " anew."}),
        log.Lines());
  }
}

}  // namespace
