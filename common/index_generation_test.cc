/*
 * Checks the generation text in both directions and the three outcomes of reading it from a file.
 * A single valid sample serves throughout: it is parsed and formatted back, damaged in one place
 * at a time, and written to disk whole, cut short or lengthened.
 */
#include "common/index_generation.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/testing.h"

namespace {

// Holds edge values on purpose: an inode of 64 one bits, an empty file, a size beyond 32 bits, and
// nanoseconds with leading zeros and of zero.
const char* const kText =
    "tulix-index-generation 1\n"
    "data 1835014 66 1766651234.123456789\n"
    "lookup 1835015 24 1766651234.000000312\n"
    "alias 1835016 0 1766651234.124102500\n"
    "offset 18446744073709551615 3221225472 1766651234.000000000\n";

TEST(IndexGeneration, TextReadsBackAsWritten) {
  const std::optional<IndexGeneration> generation = ParseGeneration(kText);
  ASSERT_TRUE(generation);
  EXPECT_EQ(1835014u, generation->files[0].inode);
  EXPECT_EQ(312, generation->files[1].modifiedNanoseconds);
  EXPECT_EQ(UINT64_MAX, generation->files[3].inode);
  EXPECT_EQ(3221225472, generation->files[3].size);  // sizes beyond 32 bits
  // Byte for byte, so lost zero padding in the nanoseconds would show here.
  EXPECT_EQ(kText, FormatGeneration(*generation));
}

TEST(IndexGeneration, AnythingElseIsRefused) {
  const std::string text = kText;
  // Changes the first occurrence of `from` in a copy. `from` must occur in the sample, or replace
  // throws for a position out of range.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const std::string kCases[] = {
      "",
      text.substr(0, text.size() - 1),                  // last line feed missing
      text + "\n",                                      // more after the last line
      replaced("generation 1", "generation 2"),         // a later version
      replaced("data 1835014", "lookup 1835014"),       // files out of order
      replaced("data 1835014", "data -1835014"),        // a sign
      replaced("66 ", "+66 "),                          //
      replaced(".123456789", ".12345678"),              // eight digits of nanoseconds
      replaced(".123456789", ".1234567890"),            // ten
      replaced(".123456789", ""),                       // none
      replaced("data 1835014 66", "data 1835014  66"),  // two blanks
      replaced("\nlookup", "\r\nlookup"),               // CR LF
      replaced("66", "18446744073709551616"),           // beyond 64 bits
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
  // A correct first line alone is not enough: the four file lines are missing.
  WriteFile(dir / "bad.gen", "tulix-index-generation 1\n");
  EXPECT_EQ(GenerationStatus::kUnusable, ReadGenerationFile(dir / "bad.gen").status);
  // The valid text with 512 more bytes is over the size limit.
  WriteFile(dir / "long.gen", std::string(kText) + std::string(kMaxGenerationFileSize, '0'));
  EXPECT_EQ(GenerationStatus::kUnusable, ReadGenerationFile(dir / "long.gen").status);
  // A directory can be opened for reading, but read fails on it, so this reaches the error path
  // after the open.
  const GenerationRead directory = ReadGenerationFile(dir.path());
  EXPECT_EQ(GenerationStatus::kUnusable, directory.status);
  EXPECT_NE(0, directory.error);
}

}  // namespace
