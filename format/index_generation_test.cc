// SPDX-License-Identifier: MIT
#include "format/index_generation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

const char* const kText =
    "tulix-index-generation 2\n"
    "data 1835014 66 1766651234.123456789\n"
    "lookup 1835015 24 1766651234.000000312\n"
    "alias 1835016 0 1766651234.124102500\n"
    "offset 18446744073709551615 3221225472 1766651234.000000000\n"
    "area /srv/files/docs\n"
    "area /srv/files/with blank\n";

TEST(IndexGeneration, TextReadsBackAsWritten) {
  const std::optional<IndexGeneration> generation = ParseGeneration(kText);
  ASSERT_TRUE(generation);
  EXPECT_EQ(1835014u, generation->files[0].inode);
  EXPECT_EQ(312, generation->files[1].modifiedNanoseconds);
  EXPECT_EQ(UINT64_MAX, generation->files[3].inode);
  EXPECT_EQ(3221225472, generation->files[3].size);  // sizes beyond 32 bits
  EXPECT_EQ((std::vector<std::string>{"/srv/files/docs", "/srv/files/with blank"}),
            generation->areas);
  EXPECT_EQ(kText, FormatGeneration(*generation));
  // An older indexer's file, without areas, reads and writes back as it was.
  std::string first = kText;
  first.erase(first.find("area "));
  first.replace(first.find(" 2\n"), 3, " 1\n");
  const std::optional<IndexGeneration> old = ParseGeneration(first);
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->areasRecorded);
  EXPECT_EQ(first, FormatGeneration(*old));
}

// Size and time to the nanosecond are a file's identity, so that a copy
// that keeps them is the same index; with whole seconds only, the inode too.
TEST(IndexGeneration, IdentityIsSizeAndTimeAndInodeOnlyForWholeSeconds) {
  struct stat status {};
  status.st_ino = 7;
  status.st_size = 66;
  status.st_mtim = {1766651234, 123456789};
  FileIdentity identity = IdentityOf(status);
  identity.inode = 8;  // a copy
  EXPECT_TRUE(SameIdentity(identity, status));
  status.st_size = 67;
  EXPECT_FALSE(SameIdentity(identity, status));
  status.st_size = 66;
  status.st_mtim.tv_nsec = 123456788;
  EXPECT_FALSE(SameIdentity(identity, status));
  status.st_mtim.tv_nsec = 0;
  identity = IdentityOf(status);
  EXPECT_TRUE(SameIdentity(identity, status));
  identity.inode = 8;
  EXPECT_FALSE(SameIdentity(identity, status));
}

TEST(IndexGeneration, AnythingElseIsRefused) {
  const std::string text = kText;
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const std::string kCases[] = {
      "",
      text.substr(0, text.size() - 1),                   // last line feed missing
      text + "\n",                                       // more after the last line
      replaced("generation 2", "generation 3"),          // a later version
      replaced("generation 2", "generation 0"),          //
      replaced("area /srv/files/docs", "area "),         // an empty area
      replaced("area /srv/files/docs\n", "area x\n\n"),  // an empty line
      replaced("data 1835014", "lookup 1835014"),        // files out of order
      replaced("data 1835014", "data -1835014"),         // a sign
      replaced("66 ", "+66 "),                           //
      replaced(".123456789", ".12345678"),               // eight digits of nanoseconds
      replaced(".123456789", ".1234567890"),             // ten
      replaced(".123456789", ""),                        // none
      replaced("data 1835014 66", "data 1835014  66"),   // two blanks
      replaced("\nlookup", "\r\nlookup"),                // CR LF
      replaced("66", "18446744073709551616"),            // beyond 64 bits
  };
  for (const std::string& c : kCases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(ParseGeneration(c));
  }
}

TEST(IndexGeneration, ReadingTheFile) {
  TempDir dir;
  EXPECT_EQ(GenerationStatus::kNone, ReadGenerationFile(dir / "none.gen").status);
  WriteFile(dir / "good.gen", kText);
  EXPECT_EQ(GenerationStatus::kRead, ReadGenerationFile(dir / "good.gen").status);
  WriteFile(dir / "bad.gen", "tulix-index-generation 2\n");
  EXPECT_EQ(GenerationStatus::kUnusable, ReadGenerationFile(dir / "bad.gen").status);
  WriteFile(dir / "long.gen", std::string(kText) + std::string(kMaxGenerationFileSize, '0'));
  EXPECT_EQ(GenerationStatus::kUnusable, ReadGenerationFile(dir / "long.gen").status);
  const GenerationRead directory = ReadGenerationFile(dir.path());
  EXPECT_EQ(GenerationStatus::kUnusable, directory.status);
  EXPECT_NE(0, directory.error);
}

// A rebuild's temporaries are told from every other name beside the index,
// a temporary of another file of the index included.
TEST(IndexGeneration, TemporariesOfARebuildAreKnownByTheirName) {
  TempDir dir;
  std::string made = TemporaryPattern(dir / "files.data");
  const int fd = mkstemp(made.data());
  ASSERT_LE(0, fd);
  close(fd);
  const std::string name = made.substr(made.rfind('/') + 1);
  EXPECT_TRUE(IsTemporaryOf(name, "files.data"));
  for (const char* other : {"files.data", "files.data.previous", "files.data.tulix-new-",
                            "files.data.tulix-new-1234567", "files.lookup.tulix-new-abcdef",
                            "files.datax.tulix-new-abcdef", "xfiles.data.tulix-new-abcde"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(IsTemporaryOf(other, "files.data"));
  }
  EXPECT_EQ(dir / "files.data.previous", AsideFileName(dir / "files.data"));
}

}  // namespace
