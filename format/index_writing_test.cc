// SPDX-License-Identifier: MIT
#include "format/index_writing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/index_readers.h"

namespace {

// The lines the writer's primitives make are the ones the readers take:
// one lookup run per first byte (any byte), in data order, with the data
// position and the ordinals of its lines.
TEST(IndexWriting, LinesReadBackAsWritten) {
  struct Entry {
    std::string name;
    std::string path;
    std::optional<std::string> password;
  };
  // The names are in byte order, as a data file has them. The two "#" names must share one run,
  // and \xe4 shows that a letter above 0x7f keeps its value through writing and parsing.
  const std::vector<Entry> kEntries = {{" blank", "/a/", std::nullopt},
                                       {"#hash", "%0%/", "secret"},
                                       {"#more", "/b/all.zip", std::nullopt},
                                       {"A.ZIP", "/a/", std::nullopt},
                                       {"\xe4rger", "/a/", "pw"}};
  std::vector<LookupEntry> lookup;
  std::string data;
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    const Entry& entry = kEntries[i];
    // Noted before the line is appended, while data.size() is still the position where it will
    // start; ordinals count from 1.
    NoteDataLine(lookup, entry.name, static_cast<std::uint32_t>(data.size()),
                 static_cast<std::uint32_t>(i + 1));
    AppendDataLine(data, entry.name, entry.path, entry.password);
  }
  // Without this the last run would keep 0 as its last ordinal, and ParseLookupLine would refuse
  // its line.
  EndLookup(lookup, static_cast<std::uint32_t>(kEntries.size()));
  EXPECT_EQ(
      " blank\x1f/a/\n#hash\x1f%0%/\x1fsecret\n#more\x1f/b/all.zip\nA.ZIP\x1f/a/\n"
      "\xe4rger\x1f/a/\x1fpw\n",
      data);

  std::vector<LookupEntry> read;
  for (const LookupEntry& entry : lookup) {
    const std::string text = FormatLookupLine(entry);
    ASSERT_TRUE(text.ends_with('\n'));
    // The parser takes a line without its line feed, so the feed is cut off first.
    ASSERT_TRUE(ParseLookupLine(std::string_view(text).substr(0, text.size() - 1), read));
  }
  ASSERT_EQ(4u, read.size());
  const unsigned char letters[] = {' ', '#', 'A', 0xe4};
  // The "#" run spans ordinals 2 to 3. It starts at byte 11, after " blank", the separator, "/a/"
  // and the line feed (6 + 1 + 3 + 1).
  const std::uint32_t firsts[] = {1, 2, 4, 5};
  const std::uint32_t lasts[] = {1, 3, 4, 5};
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(letters[i], read[i].letter);
    EXPECT_EQ(lookup[i].offset, read[i].offset);
    EXPECT_EQ(firsts[i], read[i].first);
    EXPECT_EQ(lasts[i], read[i].last);
    EXPECT_EQ(static_cast<char>(letters[i]), data[static_cast<std::size_t>(read[i].offset)]);
  }
}

}  // namespace
