// SPDX-License-Identifier: MIT
#include "common/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/testing.h"

namespace {

// Follows a file through abandonment, commit and failed creation, checking both the target's
// content and the folder's names. The inner scope matters: leaving it runs the destructor without
// a Commit.
TEST(ReplacingFile, TheTargetChangesOnlyOnCommit) {
  TempDir dir;
  WriteFile(dir / "page.html", "old");
  {
    ReplacingFile file(dir / "page.html");
    ASSERT_TRUE(file.ok());
    std::fputs("abandoned", file.stream());
  }
  EXPECT_EQ("old", ReadFile(dir / "page.html"));
  EXPECT_EQ(std::vector<std::string>{"page.html"}, DirectoryNames(dir.path()));

  // Set before construction, since the constructor reads the mask: 0666 without 022 gives the 0644
  // expected below.
  const mode_t mask = umask(022);
  ReplacingFile file(dir / "page.html");
  ASSERT_TRUE(file.ok());
  std::fputs("new", file.stream());
  ASSERT_TRUE(file.Commit());
  umask(mask);
  EXPECT_EQ("new", ReadFile(dir / "page.html"));
  EXPECT_EQ(std::vector<std::string>{"page.html"}, DirectoryNames(dir.path()));
  struct stat status {};
  ASSERT_EQ(0, stat((dir / "page.html").c_str(), &status));
  EXPECT_EQ(0644u, status.st_mode & 07777);  // as a new file, not mkstemp's 0600
}

TEST(ReplacingFile, AMissingFolderGivesTheReason) {
  TempDir dir;
  ReplacingFile missing(dir / "no/page.html");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ("No such file or directory", missing.reason());
  // Without a stream, Commit returns before it touches either name.
  EXPECT_FALSE(missing.Commit());
}

}  // namespace
