// SPDX-License-Identifier: MIT
#include "srif/index_open.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "common/log.h"
#include "format/index_generation.h"
#include "format/index_readers.h"

namespace {

constexpr int kIndexOpenAttempts = 2;
constexpr auto kGenerationRetryPause = std::chrono::milliseconds(20);

// Do the open files agree with the generation file, one whole build?
bool OneGeneration(const IndexGeneration& generation,
                   const std::array<std::FILE*, kGenerationFiles>& files) {
  for (std::size_t i = 0; i < kGenerationFiles; ++i) {
    struct stat status {};
    if (fstat(fileno(files[i]), &status) != 0 || !SameIdentity(generation.files[i], status)) {
      return false;
    }
  }
  return true;
}

// Where a file the generation file does not describe under its name can be
// had instead: the one a rebuild keeps linked aside. Replaces `file` with it
// when that is the one described; false otherwise.
bool TakePrevious(const std::string& base, IndexFile which, const FileIdentity& identity,
                  File& file) {
  File previous(std::fopen(PreviousFileName(IndexFileName(base, which)).c_str(), "r"));
  struct stat status {};
  if (!previous || fstat(fileno(previous.get()), &status) != 0 || !SameIdentity(identity, status)) {
    return false;
  }
  file = std::move(previous);
  return true;
}

}  // namespace

IndexOpening OpenIndexFiles(const std::string& base, OpenIndex& index,
                            std::vector<LookupEntry>& lookup,
                            std::optional<std::vector<std::string>>& areas) {
  for (int attempt = 1;; ++attempt) {
    index.reader.reset();
    index.aliases.reset();
    index.data.reset();
    index.alias.reset();
    index.offset.reset();
    lookup.clear();
    areas.reset();
    // Each file is opened and checked in turn, so that the message carries
    // the reason of its own open.
    const auto openOrSay = [&base](IndexFile which, const char* message, File& file) {
      file.reset(std::fopen(IndexFileName(base, which).c_str(), "r"));
      if (!file) LogMessage(kLogError, message, base.c_str(), std::strerror(errno));
      return static_cast<bool>(file);
    };
    if (!openOrSay(IndexFile::kData, "Couldn't open index data file (%s)! (%s)", index.data) ||
        !openOrSay(IndexFile::kAlias, "Couldn't open index alias file (%s)! (%s)", index.alias) ||
        !openOrSay(IndexFile::kOffset, "Couldn't open index offset file (%s)! (%s)",
                   index.offset)) {
      return IndexOpening::kSkipped;
    }
    const std::string lookupPath = IndexFileName(base, IndexFile::kLookup);
    File lookupFile(std::fopen(lookupPath.c_str(), "r"));
    if (!lookupFile) {
      LogMessage(kLogError, "Couldn't open index lookup file (%s)! (%s)", lookupPath.c_str(),
                 std::strerror(errno));
      return IndexOpening::kSkipped;
    }
    // Read after the files were opened: a generation completed in between
    // shows as a mismatch, and the next attempt finds it whole.
    GenerationRead generation = ReadGenerationFile(GenerationFileName(base));
    const bool described = generation.status == GenerationStatus::kRead;
    bool whole = generation.status == GenerationStatus::kNone ||
                 (described &&
                  OneGeneration(generation.generation, {index.data.get(), lookupFile.get(),
                                                        index.alias.get(), index.offset.get()}));
    if (!whole && described) {
      const std::array<std::pair<IndexFile, File*>, kGenerationFiles> files = {
          {{IndexFile::kData, &index.data},
           {IndexFile::kLookup, &lookupFile},
           {IndexFile::kAlias, &index.alias},
           {IndexFile::kOffset, &index.offset}}};
      whole = true;
      for (std::size_t i = 0; i < kGenerationFiles && whole; ++i) {
        struct stat status {};
        const FileIdentity& identity = generation.generation.files[i];
        if (fstat(fileno(files[i].second->get()), &status) == 0 && SameIdentity(identity, status)) {
          continue;
        }
        whole = TakePrevious(base, files[i].first, identity, *files[i].second);
      }
      if (whole) {
        LogMessage(kLogNote,
                   "Index files (%s) are between two generations, the previous one answers.",
                   base.c_str());
      }
    }
    if (whole) {
      if (described && generation.generation.areasRecorded) {
        areas = std::move(generation.generation.areas);
      } else if (described) {
        LogMessage(kLogNote,
                   "Index %s records no file areas, links below them are not refused: run "
                   "tulix-index.",
                   base.c_str());
      }
      index.reader.emplace(fileno(index.data.get()));
      index.aliases.emplace(fileno(index.alias.get()));
      if (ReadLookup(lookupFile.get(), lookupPath, lookup)) return IndexOpening::kUsable;
      // An index of an area without files yet: empty data and lookup files
      // answer nothing, which is no failure.
      struct stat data {};
      struct stat table {};
      const bool empty = fstat(fileno(index.data.get()), &data) == 0 && data.st_size == 0 &&
                         fstat(fileno(lookupFile.get()), &table) == 0 && table.st_size == 0;
      return empty ? IndexOpening::kUsable : IndexOpening::kSkipped;
    }
    if (attempt == kIndexOpenAttempts) {
      if (generation.error != 0) {
        LogMessage(kLogError, "Couldn't read index generation file (%s)! (%s)",
                   GenerationFileName(base).c_str(), std::strerror(generation.error));
      }
      LogMessage(kLogError, "Index files do not match their generation file (%s)!", base.c_str());
      LogMessage(kLogNote, "Run tulix-index to write index %s anew.", base.c_str());
      index.aliases.reset();
      index.data.reset();
      index.alias.reset();
      index.offset.reset();
      return IndexOpening::kDamaged;
    }
    std::this_thread::sleep_for(kGenerationRetryPause);
  }
}
