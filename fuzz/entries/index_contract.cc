// SPDX-License-Identifier: MIT
#include "fuzz/entries/index_contract.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "format/index_format.h"
#include "format/index_generation.h"
#include "format/index_readers.h"
#include "fuzz/entries/sandbox.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Splits the data file into positions and names first, then holds the generation, lookup and
// offset files against that table. A failed FuzzCheck aborts, so each step may rely on the ones
// before it.
void CheckIndexContract(const std::string& base) {
  const std::string data = ReadAll(IndexFileName(base, IndexFile::kData));
  const std::string offsets = ReadAll(IndexFileName(base, IndexFile::kOffset));
  if (data.empty()) return;
  // The loop below needs this: without a final line feed, find would return npos, feed + 1 would
  // wrap to 0 and the loop would start over.
  FuzzCheck(data.back() == '\n', "the data file ends with a line feed");

  struct Line {
    std::size_t position;
    std::string_view name;
  };
  std::vector<Line> lines;
  const std::string_view text(data);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t feed = text.find('\n', at);
    const std::string_view line = text.substr(at, feed - at);
    // The limit counts the line feed, which `line` leaves out.
    FuzzCheck(line.size() + 1 <= kMaxIndexLine, "a data line within the line limit");
    const std::size_t separator = line.find(kUnitSeparator);
    FuzzCheck(separator != std::string_view::npos, "a data line holds a separator");
    lines.push_back({at, line.substr(0, separator)});
    at = feed + 1;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // string_view compares bytes as unsigned, so 0xe4 sorts after "A". Equal names may follow each
    // other.
    FuzzCheck(lines[i - 1].name <= lines[i].name, "data lines sorted by name");
  }

  // The generation file names these four files, as they are.
  const GenerationRead generation = ReadGenerationFile(GenerationFileName(base));
  FuzzCheck(generation.status == GenerationStatus::kRead, "the generation file reads");
  const IndexFile kFiles[] = {IndexFile::kData, IndexFile::kLookup, IndexFile::kAlias,
                              IndexFile::kOffset};
  for (std::size_t i = 0; i < kGenerationFiles; ++i) {
    struct stat status {};
    FuzzCheck(stat(IndexFileName(base, kFiles[i]).c_str(), &status) == 0 &&
                  SameIdentity(generation.generation.files[i], status),
              "the generation file names the index files");
  }

  // Every first byte a name can have is a lookup letter the responder reads.
  std::vector<LookupEntry> lookup;
  FuzzCheck(ReadLookup(IndexFileName(base, IndexFile::kLookup), lookup), "the lookup file reads");
  std::size_t covered = 0;
  for (const LookupEntry& entry : lookup) {
    // ReadLookup has already ensured 1 <= first <= last, so with this bound every index into
    // `lines` below is valid.
    FuzzCheck(entry.last <= lines.size(), "lookup ordinals within the data file");
    const Line& first = lines[entry.first - 1];
    FuzzCheck(first.position == static_cast<std::size_t>(entry.offset),
              "the lookup offset is the position of the run's first line");
    for (std::uint32_t k = entry.first; k <= entry.last; ++k) {
      const std::string_view name = lines[k - 1].name;
      FuzzCheck(!name.empty() && static_cast<unsigned char>(name[0]) == entry.letter,
                "a lookup run holds only names of its letter");
    }
    // Ordinals start at 1, so lines[entry.last] is the line after the run: for a run 2 to 3 it is
    // lines[3], ordinal 4. The size test comes first because a run that ends the file has no such
    // line.
    const bool endsRun = entry.last == lines.size() || lines[entry.last].name.empty() ||
                         static_cast<unsigned char>(lines[entry.last].name[0]) != entry.letter;
    FuzzCheck(endsRun, "a lookup run covers all names of its letter");
    covered += entry.last - entry.first + 1;
  }
  std::size_t named = 0;
  for (const Line& line : lines) named += !line.name.empty();
  // The loop above sees only letters that have a run; a letter left out of the lookup file shows
  // here, as its lines are missing from the sum.
  FuzzCheck(covered == named, "every named data line is in a lookup run");

  // The offset file may be empty or absent; only a filled one is checked.
  if (offsets.empty()) return;
  FuzzCheck(offsets.size() == lines.size() * kOffsetRecordSize, "one offset per data line");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Record i belongs to ordinal i + 1. The size check above keeps the last record within the
    // text read.
    const auto* record =
        reinterpret_cast<const unsigned char*>(offsets.data()) + i * kOffsetRecordSize;
    FuzzCheck(DecodeOffset(record) == lines[i].position, "an offset is its line's position");
  }
}
