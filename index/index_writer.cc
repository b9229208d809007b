#include "index/index_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/config.h"
#include "common/file.h"
#include "common/lock.h"
#include "common/log.h"
#include "common/values.h"
#include "index/index_format.h"

namespace {

constexpr std::size_t kIndexFileCount = 4;
constexpr std::array<IndexFile, kIndexFileCount> kIndexFiles = {
    IndexFile::kData, IndexFile::kLookup, IndexFile::kAlias, IndexFile::kOffset};

// Data-file positions are signed 32-bit in the lookup file: the start of the
// last line must not lie beyond this.
constexpr std::uint64_t kMaxDataPosition = INT32_MAX;

void LogWriteError(IndexFile file, const std::string& base) {
  switch (file) {
    case IndexFile::kData:
      LogMessage(kLogError, "Write error for index data file (%s)!", base.c_str());
      return;
    case IndexFile::kLookup:
      LogMessage(kLogError, "Write error for index lookup file (%s)!", base.c_str());
      return;
    case IndexFile::kAlias:
      LogMessage(kLogError, "Write error for index alias file (%s)!", base.c_str());
      return;
    case IndexFile::kOffset:
      LogMessage(kLogError, "Write error for index offset file (%s)!", base.c_str());
      return;
  }
}

// The four files of one index while WriteIndex holds them. The files under
// their own names are held only for their locks; the new index is written
// into temporary files beside them and renamed over them once it is complete,
// so that a failure leaves the previous index as it was and a responder never
// reads a half-written file.
struct OpenIndex {
  std::string base;
  std::array<File, kIndexFileCount> files;
  std::array<bool, kIndexFileCount> locked{};
  std::array<bool, kIndexFileCount> failed{};            // a write error of this file was logged
  std::array<std::string, kIndexFileCount> targets;      // where each new file goes
  std::array<std::string, kIndexFileCount> temporaries;  // created, not yet renamed
  std::array<File, kIndexFileCount> out;

  std::FILE* Get(IndexFile file) const { return out[static_cast<std::size_t>(file)].get(); }
  std::FILE* Held(IndexFile file) const { return files[static_cast<std::size_t>(file)].get(); }

  // Logs the write error of `file` once; always false.
  bool Fail(IndexFile file) {
    const std::size_t i = static_cast<std::size_t>(file);
    if (!failed[i]) {
      failed[i] = true;
      LogWriteError(file, base);
    }
    return false;
  }

  bool Write(IndexFile file, const void* bytes, std::size_t length) {
    if (std::fwrite(bytes, 1, length, Get(file)) == length) return true;
    return Fail(file);
  }
};

// Opens a file for writing without emptying it: the old content must survive
// until the whole index is ours.
File OpenKeepingContent(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return File();
  File file(fdopen(fd, "w"));  // fdopen never truncates
  if (!file) close(fd);
  return file;
}

// Is the open file still the one under `path`? Another indexer that held the
// lock may have renamed its new file over the name in the meantime: the lock
// then guards a file that no longer is the index.
bool StillNamed(std::FILE* file, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fileno(file), &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool OpenAndLock(OpenIndex& index) {
  bool opened = true;
  for (IndexFile file : kIndexFiles) {
    index.files[static_cast<std::size_t>(file)] =
        OpenKeepingContent(IndexFileName(index.base, file));
    if (!index.Held(file)) opened = false;
  }
  if (!opened) {
    LogMessage(kLogError, "Can't open index files (%s)!", index.base.c_str());
    return false;
  }
  // Always in the same order, and no further after the first refusal: two
  // indexers that start together must not each take some of the four locks
  // and both give up; whoever holds the data file's lock gets the others.
  bool locked = true;
  for (IndexFile file : kIndexFiles) {
    const std::size_t i = static_cast<std::size_t>(file);
    index.locked[i] = LockFile(index.Held(file), nullptr);
    if (!index.locked[i] || !StillNamed(index.Held(file), IndexFileName(index.base, file))) {
      locked = false;
      break;
    }
  }
  if (!locked) {
    LogMessage(kLogError, "Can't lock index files (%s)!", index.base.c_str());
    return false;
  }
  return true;
}

// Creates the four temporary files, now that all four index files are ours.
// Each one goes beside the file it replaces (beside the target of a symbolic
// link, which stays) and gets that file's permission bits, so that the
// responder can read the new index as it read the old one.
bool CreateTemporaries(OpenIndex& index) {
  for (IndexFile file : kIndexFiles) {
    const std::size_t i = static_cast<std::size_t>(file);
    std::string target = IndexFileName(index.base, file);
    struct stat link {};
    if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::error_code error;
      const std::filesystem::path real = std::filesystem::canonical(target, error);
      if (!error) target = real.string();
    }
    struct stat old {};
    if (fstat(fileno(index.Held(file)), &old) != 0) old.st_mode = 0644;
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
      LogMessage(kLogError, "Can't open index files (%s)!", index.base.c_str());
      return false;
    }
    index.temporaries[i] = temporary;
    index.targets[i] = target;
    index.out[i].reset(fdopen(fd, "w"));
    if (!index.out[i]) close(fd);
    if (!index.out[i] || fchmod(fd, old.st_mode & 07777) != 0) {
      LogMessage(kLogError, "Can't open index files (%s)!", index.base.c_str());
      return false;
    }
  }
  return true;
}

// Too many entries, or a data file that outgrows 32-bit positions? Known
// before a file is touched, so the previous index is kept.
bool FitsTheFormat(const IndexEntries& entries) {
  if (entries.size() > kMaxIndexEntries) return false;
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (position > kMaxDataPosition) return false;
    position += entries.LineLength(i);
  }
  return true;
}

// Is the offset file filled (mode BinarySearch) or left empty?
enum class OffsetRecords { kNone, kWrite };

// The data file and the offset records, in one pass that also builds the
// lookup entries.
bool WriteData(OpenIndex& index, const IndexEntries& entries, OffsetRecords offsets,
               std::vector<LookupEntry>& lookup) {
  std::string line;
  line.reserve(kMaxIndexLine);
  std::uint32_t position = 0;
  unsigned char letter = '\0';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint32_t ordinal = static_cast<std::uint32_t>(i + 1);
    const std::string_view name = entries.Name(i);
    const unsigned char first = name.empty() ? '\0' : static_cast<unsigned char>(name.front());
    if (first != letter) {
      if (!lookup.empty()) lookup.back().last = ordinal - 1;
      letter = first;
      lookup.push_back({letter, static_cast<std::int32_t>(position), ordinal, 0});
    }
    if (offsets == OffsetRecords::kWrite) {
      unsigned char record[kOffsetRecordSize];
      EncodeOffset(position, record);
      if (!index.Write(IndexFile::kOffset, record, sizeof record)) return false;
    }
    line.assign(name).push_back(kUnitSeparator);
    line.append(entries.PathField(i));
    if (const std::optional<std::string_view> password = entries.Password(i)) {
      line.push_back(kUnitSeparator);
      line.append(*password);
    }
    line.push_back('\n');
    if (!index.Write(IndexFile::kData, line.data(), line.size())) return false;
    position += static_cast<std::uint32_t>(line.size());
  }
  if (!lookup.empty()) lookup.back().last = static_cast<std::uint32_t>(entries.size());
  return true;
}

bool WriteLookup(OpenIndex& index, const std::vector<LookupEntry>& lookup) {
  for (const LookupEntry& entry : lookup) {
    char line[kMaxIndexLine + 1];
    const int length = std::snprintf(line, sizeof line, "%c %ld %u %u\n", entry.letter,
                                     static_cast<long>(entry.offset), entry.first, entry.last);
    if (length <= 0 || !index.Write(IndexFile::kLookup, line, static_cast<std::size_t>(length))) {
      return index.Fail(IndexFile::kLookup);
    }
  }
  return true;
}

bool WriteAliases(OpenIndex& index, const std::vector<PathAlias>& aliases) {
  for (const PathAlias& alias : aliases) {
    if (!index.Write(IndexFile::kAlias, alias.path.data(), alias.path.size()) ||
        !index.Write(IndexFile::kAlias, "\n", 1)) {
      return false;
    }
  }
  return true;
}

// A full disk often shows only when the buffers go out: a failed flush, sync
// or close is a write error of that file. The complete files are renamed
// over the old ones before the locks go, so that the next holder of a lock
// finds the whole index; the data file goes last, because the responder opens
// it first. After a failure the temporary files are removed.
bool FinishUnlockClose(OpenIndex& index, bool written) {
  bool result = written;
  for (IndexFile file : kIndexFiles) {
    File& handle = index.out[static_cast<std::size_t>(file)];
    if (!handle) continue;
    if (result && (std::fflush(handle.get()) != 0 || fsync(fileno(handle.get())) != 0)) {
      result = index.Fail(file);
    }
    if (!CloseFile(handle) && result) result = index.Fail(file);
  }
  for (auto file = kIndexFiles.rbegin(); file != kIndexFiles.rend(); ++file) {
    const std::size_t i = static_cast<std::size_t>(*file);
    if (index.temporaries[i].empty()) continue;
    if (result && std::rename(index.temporaries[i].c_str(), index.targets[i].c_str()) != 0) {
      result = index.Fail(*file);
    }
    if (!result) unlink(index.temporaries[i].c_str());
  }
  for (auto file = kIndexFiles.rbegin(); file != kIndexFiles.rend(); ++file) {
    const std::size_t i = static_cast<std::size_t>(*file);
    if (index.locked[i]) UnlockFile(index.Held(*file));
  }
  for (File& handle : index.files) handle.reset();  // nothing was written through these
  return result;
}

bool WriteFiles(IndexerState& state, const std::string& base) {
  const IndexEntries& entries = state.indexEntries;
  if (entries.empty()) return false;
  if (entries.size() <= kMaxIndexEntries) SortEntries(state);
  if (!FitsTheFormat(entries)) {
    LogMessage(kLogError, "Fileindex overrun (%s)!", base.c_str());
    return false;
  }

  OpenIndex index;
  index.base = base;
  bool written = OpenAndLock(index) && CreateTemporaries(index);
  if (written) {
    std::vector<LookupEntry> lookup;
    const OffsetRecords offsets =
        (state.modeFlags & kModeBinarySearch) != 0 ? OffsetRecords::kWrite : OffsetRecords::kNone;
    written = WriteData(index, entries, offsets, lookup) && WriteLookup(index, lookup) &&
              WriteAliases(index, state.pathAliases);
  }
  if (!FinishUnlockClose(index, written)) return false;

  const std::string_view component = BaseName(base);
  if (!component.empty()) {
    const std::string shown(component);
    LogMessage(kLogNote, "Processed %ld files for index \"%s\".",
               static_cast<long>(state.fileCount), shown.c_str());
  }
  state.fileCount = 0;
  return true;
}

}  // namespace

void SortEntries(IndexerState& state) { state.indexEntries.Sort(); }

bool WriteIndex(IndexerState& state, TokenList& tokens, int lineNumber) {
  const std::optional<std::string> base = TakeOneValue(tokens, lineNumber);
  const bool result = base && WriteFiles(state, *base);
  state.indexEntries.Clear();
  std::vector<PathAlias>().swap(state.pathAliases);
  return result;
}
