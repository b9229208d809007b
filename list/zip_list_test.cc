// SPDX-License-Identifier: MIT
#include "list/zip_list.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "tests/testing.h"

namespace {

// The table pins three rules: only the last extension is replaced, so "all.files.txt" gives
// "all.files.zip"; a bare name lands in the list's directory; and a name with a slash is taken as
// it stands, so "pub/files.zip" does not end up under "/srv/lists".
TEST(ZipPathFor, BesideTheListWithItsBaseName) {
  struct Case {
    const char* list;
    const char* name;
    const char* zip;
  };
  const Case kCases[] = {
      {"/srv/lists/allfiles.txt", "", "/srv/lists/allfiles.zip"},
      {"/srv/lists/newfiles", "", "/srv/lists/newfiles.zip"},
      {"lists/all.files.txt", "", "lists/all.files.zip"},
      {"allfiles.txt", "", "allfiles.zip"},
      {"/srv/lists/allfiles.txt", "FILES.ZIP", "/srv/lists/FILES.ZIP"},
      {"/srv/lists/allfiles.txt", "pub/files.zip", "pub/files.zip"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.name);
    EXPECT_EQ(c.zip, ZipPathFor(c.list, c.name));
  }
}

TEST(WriteListZip, OneMemberNamedAndDatedAsTheList) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "FILE" + std::to_string(i) + ".ZIP  some description\n";
  WriteFile(dir / "allfiles.txt", text);
  // Access and modification time both get one fixed value, so the member's date checked below
  // can't match merely because the list was written just now.
  const utimbuf times{1367409600, 1367409600};
  ASSERT_EQ(0, utime((dir / "allfiles.txt").c_str(), &times));
  // An old ZIP is already in place, so the call has to replace it; the directory listing after it
  // then shows that no temporary file stayed behind.
  WriteFile(dir / "allfiles.zip", "the old zip");
  ASSERT_TRUE(WriteListZip(dir / "allfiles.txt", dir / "allfiles.zip"));
  EXPECT_EQ((std::vector<std::string>{"allfiles.txt", "allfiles.zip"}), DirectoryNames(dir.path()));

  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  ASSERT_EQ(ARCHIVE_OK, archive_read_open_filename(a, (dir / "allfiles.zip").c_str(), 10240));
  archive_entry* entry = nullptr;
  ASSERT_EQ(ARCHIVE_OK, archive_read_next_header(a, &entry));
  EXPECT_STREQ("allfiles.txt", archive_entry_pathname(entry));
  EXPECT_EQ(1367409600, archive_entry_mtime(entry));
  // One byte more than the list holds: a member that is too long fills it and fails the comparison
  // instead of being cut to the expected text.
  std::string content(text.size() + 1, '\0');
  content.resize(static_cast<std::size_t>(archive_read_data(a, content.data(), content.size())));
  EXPECT_EQ(text, content);
  EXPECT_EQ(ARCHIVE_EOF, archive_read_next_header(a, &entry));
  archive_read_free(a);
  struct stat status {};
  ASSERT_EQ(0, stat((dir / "allfiles.zip").c_str(), &status));
  EXPECT_LT(status.st_size, static_cast<off_t>(text.size() / 4));  // deflated

  // What DOS callers unpack with reads it too.
  const std::string unzip = FindCommand("unzip");
  // The skip leaves the test here, so it has to come after the libarchive checks, which run on
  // every machine.
  if (unzip.empty()) GTEST_SKIP() << "unzip is not installed";
  const ProgramResult tested = RunProgram(unzip, {"-tq", dir / "allfiles.zip"});
  EXPECT_EQ(0, tested.status) << tested.out << tested.err;
}

TEST(WriteListZip, AFailureLeavesTheOldZip) {
  TempDir dir;
  WriteFile(dir / "allfiles.zip", "the old zip");
  EXPECT_FALSE(WriteListZip(dir / "missing.txt", dir / "allfiles.zip"));
  // Here the list can be read but the target directory doesn't exist, whereas the call before
  // fails on the list itself.
  EXPECT_FALSE(WriteListZip(dir / "allfiles.zip", dir / "no/such/dir/x.zip"));
  EXPECT_EQ("the old zip", ReadFile(dir / "allfiles.zip"));
  EXPECT_EQ(std::vector<std::string>{"allfiles.zip"}, DirectoryNames(dir.path()));
}

}  // namespace
