#include "index/index_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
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

// The four files of one index while WriteIndex holds them.
struct OpenIndex {
  std::string base;
  std::array<File, kIndexFileCount> files;
  std::array<bool, kIndexFileCount> locked{};
  std::array<bool, kIndexFileCount> failed{};  // a write error of this file was logged

  std::FILE* Get(IndexFile file) const { return files[static_cast<std::size_t>(file)].get(); }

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

bool OpenAndLock(OpenIndex& index) {
  bool opened = true;
  for (IndexFile file : kIndexFiles) {
    index.files[static_cast<std::size_t>(file)] =
        OpenKeepingContent(IndexFileName(index.base, file));
    if (!index.Get(file)) opened = false;
  }
  if (!opened) {
    LogMessage(kLogError, "Can't open index files (%s)!", index.base.c_str());
    return false;
  }
  bool locked = true;
  for (IndexFile file : kIndexFiles) {
    const std::size_t i = static_cast<std::size_t>(file);
    index.locked[i] = LockFile(index.Get(file), nullptr);
    if (!index.locked[i]) locked = false;
  }
  if (!locked) {
    LogMessage(kLogError, "Can't lock index files (%s)!", index.base.c_str());
    return false;
  }
  return true;
}

// Empties the four files, now that all of them are open and locked.
bool Truncate(OpenIndex& index) {
  bool emptied = true;
  for (IndexFile file : kIndexFiles) {
    if (ftruncate(fileno(index.Get(file)), 0) != 0) emptied = index.Fail(file);
  }
  return emptied;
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

// A full disk often shows only when the buffers go out: a failed flush or
// close is a write error of that file. Flushed before the locks go, so that
// the next holder of a lock finds the whole index.
bool FlushUnlockClose(OpenIndex& index, bool written) {
  bool result = written;
  if (written) {
    for (IndexFile file : kIndexFiles) {
      if (std::fflush(index.Get(file)) != 0) result = index.Fail(file);
    }
  }
  for (auto file = kIndexFiles.rbegin(); file != kIndexFiles.rend(); ++file) {
    const std::size_t i = static_cast<std::size_t>(*file);
    if (index.locked[i]) UnlockFile(index.Get(*file));
  }
  for (auto file = kIndexFiles.rbegin(); file != kIndexFiles.rend(); ++file) {
    File& handle = index.files[static_cast<std::size_t>(*file)];
    if (!handle) continue;
    if (!CloseFile(handle) && written) result = index.Fail(*file);
  }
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
  bool written = OpenAndLock(index) && Truncate(index);
  if (written) {
    std::vector<LookupEntry> lookup;
    const OffsetRecords offsets =
        (state.modeFlags & kModeBinarySearch) != 0 ? OffsetRecords::kWrite : OffsetRecords::kNone;
    written = WriteData(index, entries, offsets, lookup) && WriteLookup(index, lookup) &&
              WriteAliases(index, state.pathAliases);
  }
  if (!FlushUnlockClose(index, written)) return false;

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
