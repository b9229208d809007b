// SPDX-License-Identifier: MIT
#include "index/index_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "index/indexer_fixture.h"
#include "index/scan.h"
#include "tests/testing.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

class WriteIndexTest : public IndexerFixture {
 protected:
  bool Index(const std::string& line) {
    TokenList tokens = SplitTokens(line);
    return WriteIndex(state, tokens, LoneLine(7));
  }
  void Add(const std::string& name, const std::string& path,
           const std::optional<std::string>& password = std::nullopt) {
    ASSERT_TRUE(AddEntry(state, name, path, {}, password));
    ++state.fileCount;
  }
  // The four files of `base`, in the order data, lookup, alias, offset.
  Lines Files(const std::string& base) const {
    Lines files;
    for (const char* suffix : {".data", ".lookup", ".alias", ".offset"}) {
      files.push_back(ReadFile(base + suffix));
    }
    return files;
  }
  void WriteOldIndex(const std::string& base) {
    for (const char* suffix : {".data", ".lookup", ".alias", ".offset"}) {
      WriteFile(base + suffix, "old "s + suffix + "\n");
    }
  }
  static Lines OldIndex() {
    return {"old .data\n", "old .lookup\n", "old .alias\n", "old .offset\n"};
  }
};

TEST_F(WriteIndexTest, TheWorkedExample) {
  state.modeFlags = kModeBinarySearch | kModePathAliases;
  ASSERT_TRUE(AddPathAlias(state, 1, "/srv/files/nodelist"));
  // Collected before NODEDIFF.A12 although it sorts after it, so the expected order can only come
  // from sorting.
  Add("NODELIST.Z12", "%0%/");
  Add("NODEDIFF.A12", "%0%/");
  ASSERT_TRUE(AddPathAlias(state, 2, "/srv/files/docs"));
  // The first alias line is 19 bytes plus its line feed, so the second alias starts at position
  // 20.
  Add("readme.txt", "%20%/");
  Add("FILES", "/srv/files/allfiles.zip");
  ASSERT_TRUE(Index("Index " + dir / "public"));
  // A lookup line holds the letter, the byte offset of its first data line, and the first and last
  // line numbers. The FILES line takes 5+1+23+1 = 30 bytes, so N starts at 30; two lines of 18
  // bytes put r at 66. The offset file holds 30, 48 and 66 as 0x1e, 0x30 and 0x42, four bytes
  // each, low byte first. The s suffix keeps the zero bytes, which would otherwise end the string.
  EXPECT_EQ((Lines{"FILES\x1f/srv/files/allfiles.zip\n"
                   "NODEDIFF.A12\x1f%0%/\n"
                   "NODELIST.Z12\x1f%0%/\n"
                   "readme.txt\x1f%20%/\n",
                   "F 0 1 1\nN 30 2 3\nr 66 4 4\n", "/srv/files/nodelist\n/srv/files/docs\n",
                   "\0\0\0\0\x1e\0\0\0\x30\0\0\0\x42\0\0\0"s}),
            Files(dir / "public"));
  EXPECT_EQ(Lines{"Processed 4 files for index \"public\"."}, log.Lines());
  EXPECT_EQ(0, state.fileCount);
  EXPECT_TRUE(state.indexEntries.empty());
  EXPECT_TRUE(state.pathAliases.empty());
  EXPECT_EQ(kModeBinarySearch | kModePathAliases, state.modeFlags);
}

TEST_F(WriteIndexTest, WithoutModesOffsetAndAliasFilesStayEmpty) {
  Add("b", "/srv/b/", "secret");
  Add("a", "/srv/a/");
  Add("\xfc", "/srv/u/");  // any byte is a letter
  Add(",", "/srv/c/");
  ASSERT_TRUE(Index("Index base Index " + dir / "last"));  // the last pair counts
  // The password adds a third field: b's line is 1+1+7+1+6+1 = 17 bytes, which moves the next
  // letter from 20 to 37. Byte 0xfc sorts last, so bytes compare as unsigned.
  EXPECT_EQ((Lines{",\x1f/srv/c/\na\x1f/srv/a/\nb\x1f/srv/b/\x1fsecret\n\xfc\x1f/srv/u/\n",
                   ", 0 1 1\na 10 2 2\nb 20 3 3\n\xfc 37 4 4\n", "", ""}),
            Files(dir / "last"));
  EXPECT_FALSE(FileExists(dir / "base.data"));
}

TEST_F(WriteIndexTest, AnEmptyNameGetsALineButNoLookupLetter) {
  Add("x", "/x/");
  Add("", "/srv/.profile");  // AutoMagic of .profile
  Add("x", "/y/");
  ASSERT_TRUE(Index("Index idx"));
  EXPECT_EQ((Lines{"\x1f/srv/.profile\nx\x1f/x/\nx\x1f/y/\n", "x 15 2 3\n", "", ""}), Files("idx"));
  EXPECT_TRUE(log.Lines().empty());  // no "/" in the base path: no Processed line
}

// An Index with nothing collected keeps a served index as it was (an area
// not mounted must not empty it) and writes an empty one where there is
// none, with a warning either way; both succeed.
TEST_F(WriteIndexTest, NothingCollectedKeepsAnIndexOrWritesAnEmptyOne) {
  WriteOldIndex(dir / "idx");
  EXPECT_TRUE(Index("Index " + dir / "idx"));
  EXPECT_EQ(OldIndex(), Files(dir / "idx"));
  // The planted index has no generation file, so one appearing here would betray a rewrite.
  EXPECT_FALSE(std::filesystem::exists(dir / "idx.gen"));
  EXPECT_EQ(Lines{"No files for index (" + dir / "idx" + "), the existing index is kept."},
            log.Lines());
  // A new temporary file empties the captured log, so the next comparison sees only its own lines.
  log.head().logFile.reset(std::tmpfile());

  EXPECT_TRUE(Index("Index " + dir / "new"));
  EXPECT_EQ((Lines{"", "", "", ""}), Files(dir / "new"));
  EXPECT_TRUE(std::filesystem::exists(dir / "new.gen"));
  EXPECT_EQ((Lines{"No files for index (" + dir / "new" + "), an empty index is written.",
                   "Processed 0 files for index \"new\"."}),
            log.Lines());
}

TEST_F(WriteIndexTest, SyntaxErrorStillEmptiesTheCollection) {
  // In turn: no base path, a word too many, and a second Index without its path.
  for (const char* line : {"Index", "Index a b", "Index a Index"}) {
    SCOPED_TRACE(line);
    Add("a", "/a/");
    ASSERT_TRUE(AddPathAlias(state, 1, "/a"));
    EXPECT_FALSE(Index(line));
    EXPECT_EQ(Lines{"Syntax error in cfg file, line 7!"}, log.Lines());
    EXPECT_TRUE(state.indexEntries.empty());
    EXPECT_TRUE(state.pathAliases.empty());
    std::filesystem::remove(log.head().logPath);
    log.head().logFile.reset(std::tmpfile());
  }
}

TEST_F(WriteIndexTest, ThePreviousIndexSurvivesWhenTheFilesAreNotAllOurs) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case kCases[] = {
      {"unopenable", "Can't open index files (%s)! (Is a directory)"},
      {"locked", "Can't lock index files (%s)! (Resource temporarily unavailable)"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir / c.name;
    WriteOldIndex(base);
    std::optional<LockHolder> holder;
    if (c.name == "locked"s) {
      // The lock must belong to another process, because lockf never conflicts within one. Holding
      // one file of the four is enough to refuse the index.
      holder.emplace(base + ".alias");
    } else {
      std::filesystem::remove(base + ".offset");
      // Opening a directory for writing fails even for root, which file permissions would not
      // stop.
      std::filesystem::create_directory(base + ".offset");
    }
    Add("a", "/a/");
    EXPECT_FALSE(Index("Index " + base));
    Lines expected = OldIndex();
    if (c.name != "locked"s) expected[3] = "";  // a directory reads empty
    EXPECT_EQ(expected, Files(base));
    char message[256];
    std::snprintf(message, sizeof message, c.message, base.c_str());
    EXPECT_EQ(Lines{message}, log.Lines());
    log.head().logFile.reset(std::tmpfile());
    EXPECT_TRUE(state.indexEntries.empty());
  }
}

// The benchmark writes a whole index of 999,999 entries; here only one more
// than that, which is refused before any file is touched.
TEST_F(WriteIndexTest, OneEntryTooManyIsAnOverrun) {
  WriteOldIndex(dir / "full");
  // The inclusive bound gives kMaxIndexEntries + 1 entries.
  for (std::uint32_t i = 0; i <= kMaxIndexEntries; ++i)
    ASSERT_TRUE(AddEntry(state, "m", "p", {}, {}));
  EXPECT_FALSE(Index("Index " + dir / "full"));
  EXPECT_EQ(OldIndex(), Files(dir / "full"));
  EXPECT_EQ(Lines{"Fileindex overrun (" + dir / "full" + ")!"}, log.Lines());
  EXPECT_TRUE(state.indexEntries.empty());
}

}  // namespace
