// SPDX-License-Identifier: MIT
#include "index/index_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/file.h"
#include "common/lock.h"
#include "common/log.h"
#include "common/values.h"
#include "format/index_format.h"
#include "format/index_generation.h"
#include "format/index_writing.h"

namespace {

constexpr std::size_t kIndexFileCount = 4;
constexpr std::array<IndexFile, kIndexFileCount> kIndexFiles = {
    IndexFile::kData, IndexFile::kLookup, IndexFile::kAlias, IndexFile::kOffset};

void LogWriteError(IndexFile file, const std::string& base, int error) {
  const char* reason = std::strerror(error);
  switch (file) {
    case IndexFile::kData:
      LogMessage(kLogError, "Write error for index data file (%s)! (%s)", base.c_str(), reason);
      return;
    case IndexFile::kLookup:
      LogMessage(kLogError, "Write error for index lookup file (%s)! (%s)", base.c_str(), reason);
      return;
    case IndexFile::kAlias:
      LogMessage(kLogError, "Write error for index alias file (%s)! (%s)", base.c_str(), reason);
      return;
    case IndexFile::kOffset:
      LogMessage(kLogError, "Write error for index offset file (%s)! (%s)", base.c_str(), reason);
      return;
  }
}

void LogGenerationError(const std::string& base, int error) {
  LogMessage(kLogError, "Write error for index generation file (%s)! (%s)", base.c_str(),
             std::strerror(error));
}

// The four files of one index while WriteIndex holds them. The files under
// their own names are held only for their locks; the new index is written
// into temporary files beside them and renamed over them once it is complete,
// so that a failure leaves the previous index as it was and a responder never
// reads a half-written file. The generation file is made ready
// before the first rename and renamed last, so that a responder can tell a
// whole generation from a mix of two.
struct OpenIndex {
  std::string base;
  std::array<File, kIndexFileCount> files;
  std::array<bool, kIndexFileCount> locked{};
  std::array<bool, kIndexFileCount> failed{};            // a write error of this file was logged
  std::array<std::string, kIndexFileCount> targets;      // where each new file goes
  std::array<std::string, kIndexFileCount> temporaries;  // created, not yet renamed
  std::array<File, kIndexFileCount> out;
  IndexGeneration written;                          // the new files, once complete
  IndexGeneration previous;                         // the held files under the names
  mode_t mode = 0644;                               // permission bits of the generation file
  std::string generationTemporary;                  // the new generation file, not yet renamed
  std::array<std::string, kIndexFileCount> asides;  // links to the previous files
  std::array<bool, kIndexFileCount> renamed{};      // new file under the target's name

  std::FILE* Get(IndexFile file) const { return out[static_cast<std::size_t>(file)].get(); }
  std::FILE* Held(IndexFile file) const { return files[static_cast<std::size_t>(file)].get(); }

  // Logs the write error of `file` once, with the reason `error`; always false.
  bool Fail(IndexFile file, int error = errno) {
    const std::size_t i = static_cast<std::size_t>(file);
    if (!failed[i]) {
      failed[i] = true;
      LogWriteError(file, base, error);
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

bool OpenAndLock(OpenIndex& index, bool quiet = false) {
  int openError = 0;
  for (IndexFile file : kIndexFiles) {
    index.files[static_cast<std::size_t>(file)] =
        OpenKeepingContent(IndexFileName(index.base, file));
    if (!index.Held(file) && openError == 0) openError = errno;
  }
  if (openError != 0) {
    if (!quiet) {
      LogMessage(kLogError, "Can't open index files (%s)! (%s)", index.base.c_str(),
                 std::strerror(openError));
    }
    return false;
  }
  // Always in the same order, and no further after the first refusal: two
  // indexers that start together must not each take some of the four locks
  // and both give up; whoever holds the data file's lock gets the others.
  for (IndexFile file : kIndexFiles) {
    const std::size_t i = static_cast<std::size_t>(file);
    index.locked[i] = LockFile(index.Held(file), nullptr);
    if (!index.locked[i]) {
      if (!quiet) {
        LogMessage(kLogError, "Can't lock index files (%s)! (%s)", index.base.c_str(),
                   std::strerror(errno));
      }
      return false;
    }
    if (!StillNamed(index.Held(file), IndexFileName(index.base, file))) {
      if (!quiet) LogMessage(kLogError, "Can't lock index files (%s)!", index.base.c_str());
      return false;
    }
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
    const std::string target = LinkTargetOf(IndexFileName(index.base, file));
    struct stat old {};
    if (fstat(fileno(index.Held(file)), &old) != 0) old.st_mode = 0644;
    index.previous.files[i] = IdentityOf(old);
    if (file == IndexFile::kData) index.mode = old.st_mode & 07777;
    std::string temporary = TemporaryPattern(target);
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
      LogMessage(kLogError, "Can't open index files (%s)! (%s)", index.base.c_str(),
                 std::strerror(errno));
      return false;
    }
    index.temporaries[i] = temporary;
    index.targets[i] = target;
    index.out[i].reset(fdopen(fd, "w"));
    if (!index.out[i]) close(fd);
    // The data lines and offset records come in whole blocks (WriteBlock):
    // a stream buffer would only split each block in two writes.
    if (index.out[i] && (file == IndexFile::kData || file == IndexFile::kOffset)) {
      std::setvbuf(index.out[i].get(), nullptr, _IONBF, 0);
    }
    if (!index.out[i] || fchmod(fd, old.st_mode & 07777) != 0) {
      LogMessage(kLogError, "Can't open index files (%s)! (%s)", index.base.c_str(),
                 std::strerror(errno));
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

// Data lines and offset records are gathered and written in blocks of about
// this size, not with a call or two per entry.
constexpr std::size_t kWriteBlockSize = 64 * 1024;

// Writes what `block` gathered for `file` and empties it.
bool WriteBlock(OpenIndex& index, IndexFile file, std::string& block) {
  const bool written = index.Write(file, block.data(), block.size());
  block.clear();
  return written;
}

// The data file and the offset records, in one pass that also builds the
// lookup entries.
bool WriteData(OpenIndex& index, const IndexEntries& entries, OffsetRecords offsets,
               std::vector<LookupEntry>& lookup) {
  std::string data;
  data.reserve(kWriteBlockSize + kMaxIndexLine);
  std::string offsetRecords;
  if (offsets == OffsetRecords::kWrite) offsetRecords.reserve(kWriteBlockSize + kOffsetRecordSize);
  std::uint32_t position = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint32_t ordinal = static_cast<std::uint32_t>(i + 1);
    const std::string_view name = entries.Name(i);
    NoteDataLine(lookup, name, position, ordinal);
    if (offsets == OffsetRecords::kWrite) {
      unsigned char record[kOffsetRecordSize];
      EncodeOffset(position, record);
      offsetRecords.append(reinterpret_cast<const char*>(record), sizeof record);
      if (offsetRecords.size() >= kWriteBlockSize &&
          !WriteBlock(index, IndexFile::kOffset, offsetRecords)) {
        return false;
      }
    }
    const std::size_t before = data.size();
    AppendDataLine(data, name, entries.PathField(i), entries.Password(i));
    position += static_cast<std::uint32_t>(data.size() - before);
    if (data.size() >= kWriteBlockSize && !WriteBlock(index, IndexFile::kData, data)) return false;
  }
  if (!offsetRecords.empty() && !WriteBlock(index, IndexFile::kOffset, offsetRecords)) return false;
  if (!data.empty() && !WriteBlock(index, IndexFile::kData, data)) return false;
  EndLookup(lookup, static_cast<std::uint32_t>(entries.size()));
  return true;
}

bool WriteLookup(OpenIndex& index, const std::vector<LookupEntry>& lookup) {
  for (const LookupEntry& entry : lookup) {
    const std::string line = FormatLookupLine(entry);
    if (line.empty() || !index.Write(IndexFile::kLookup, line.data(), line.size())) {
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
// or close is a write error of that file. What each complete file is goes
// into the new generation.
bool CompleteTemporaries(OpenIndex& index, bool written) {
  bool result = written;
  for (IndexFile file : kIndexFiles) {
    const std::size_t i = static_cast<std::size_t>(file);
    File& handle = index.out[i];
    if (!handle) continue;
    struct stat status {};
    if (result && (std::fflush(handle.get()) != 0 || fsync(fileno(handle.get())) != 0 ||
                   fstat(fileno(handle.get()), &status) != 0)) {
      result = index.Fail(file);
    }
    index.written.files[i] = IdentityOf(status);
    if (!CloseFile(handle) && result) result = index.Fail(file);
  }
  return result;
}

// Writes `text` as a new file beside `path` under a temporary name, synced
// and closed; the name, or none after a failure (errno set, nothing left).
std::optional<std::string> WriteBeside(const std::string& path, const std::string& text,
                                       mode_t mode) {
  std::string temporary = TemporaryPattern(path);
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return std::nullopt;
  bool ok = fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    ok = wrote > 0;
    if (ok) done += static_cast<std::size_t>(wrote);
  }
  ok = ok && fsync(fd) == 0;
  const int error = errno;
  ok = close(fd) == 0 && ok;
  if (ok) return temporary;
  unlink(temporary.c_str());
  errno = error;
  return std::nullopt;
}

// An index that has no generation file yet (an older indexer built it) gets
// one for its present files before they are replaced, so that a responder
// that opens them during the renames sees the mix as one.
bool DescribePreviousGeneration(OpenIndex& index) {
  const std::string path = GenerationFileName(index.base);
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 || errno != ENOENT) return true;
  index.previous.areasRecorded = false;  // what it was built from is not known
  const std::optional<std::string> temporary =
      WriteBeside(path, FormatGeneration(index.previous), index.mode);
  if (!temporary || std::rename(temporary->c_str(), path.c_str()) != 0) {
    LogGenerationError(index.base, errno);
    if (temporary) unlink(temporary->c_str());
    return false;
  }
  return true;
}

// Puts the previous files back under the names that new ones took.
void PutPreviousBack(OpenIndex& index) {
  for (std::size_t i = 0; i < kIndexFileCount; ++i) {
    if (!index.renamed[i]) continue;
    if (std::rename(index.asides[i].c_str(), index.targets[i].c_str()) == 0) {
      index.renamed[i] = false;
      index.asides[i].clear();
    } else {
      // The previous file stays under the aside name, for the sysop.
      LogMessage(kLogError, "Couldn't put back previous index file (%s)! (%s)",
                 index.asides[i].c_str(), std::strerror(errno));
      index.asides[i].clear();
    }
  }
}

// Replaces the previous generation by the new one: the generation file is
// made ready, the previous files get a second link each, the new files are
// renamed over the old names (the data file last, as the responder opens it
// first), then the generation file. A failure on the way puts the previous
// files back, and the previous generation file was never touched.
bool ReplaceGeneration(OpenIndex& index) {
  const std::string generationPath = GenerationFileName(index.base);
  const std::optional<std::string> generation =
      WriteBeside(generationPath, FormatGeneration(index.written), index.mode);
  if (!generation) {
    LogGenerationError(index.base, errno);
    return false;
  }
  index.generationTemporary = *generation;
  if (!DescribePreviousGeneration(index)) return false;
  for (std::size_t i = 0; i < kIndexFileCount; ++i) {
    const std::string aside = AsideFileName(index.targets[i]);
    unlink(aside.c_str());  // a link an interrupted run left behind
    if (link(index.targets[i].c_str(), aside.c_str()) != 0) {
      LogMessage(kLogError, "Couldn't keep previous index file (%s)! (%s)",
                 index.targets[i].c_str(), std::strerror(errno));
      return false;
    }
    index.asides[i] = aside;
  }
  bool result = true;
  for (auto file = kIndexFiles.rbegin(); result && file != kIndexFiles.rend(); ++file) {
    const std::size_t i = static_cast<std::size_t>(*file);
    if (std::rename(index.temporaries[i].c_str(), index.targets[i].c_str()) != 0) {
      result = index.Fail(*file);
    } else {
      index.renamed[i] = true;
      index.temporaries[i].clear();
    }
  }
  if (result && std::rename(index.generationTemporary.c_str(), generationPath.c_str()) != 0) {
    LogGenerationError(index.base, errno);
    result = false;
  }
  if (result) {
    index.generationTemporary.clear();
  } else {
    PutPreviousBack(index);
  }
  return result;
}

// Lets go of the four held files, the data file's lock last.
void ReleaseHeld(OpenIndex& index) {
  for (auto file = kIndexFiles.rbegin(); file != kIndexFiles.rend(); ++file) {
    const std::size_t i = static_cast<std::size_t>(*file);
    if (index.locked[i]) UnlockFile(index.Held(*file));
    index.locked[i] = false;
  }
  for (File& handle : index.files) handle.reset();  // nothing was written through these
}

// Removes the temporary files a killed run left beside `path`. Only a
// holder of the index's locks calls this: no other run is writing them.
void RemoveTemporariesOf(const std::string& path) {
  const std::filesystem::path file(path);
  const std::string fileName = file.filename().string();
  std::error_code error;
  const std::filesystem::path directory =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsTemporaryOf(name, fileName)) continue;
    if (unlink(it->path().c_str()) == 0) {
      LogMessage(kLogNote, "Removed what an interrupted run left (%s).",
                 EscapeControls(it->path().string()).c_str());
    }
  }
}

bool SameFile(const std::string& path, const FileIdentity& identity) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && SameIdentity(identity, status);
}

// Puts right what a run killed while it replaced this index left behind,
// with the four files held and locked. A file under its name that is not the
// one the generation file describes, while the one linked aside is, is
// renamed back: the previous generation is whole again. Then the temporary
// files go, and, the generation being whole, the links aside. True when a
// file was renamed back: the held files are then no longer all the named ones.
bool PutRightAfterKilledRun(const std::string& base) {
  const GenerationRead generation = ReadGenerationFile(GenerationFileName(base));
  const bool described = generation.status == GenerationStatus::kRead;
  bool whole = described;
  bool restored = false;
  for (std::size_t i = 0; described && i < kIndexFileCount; ++i) {
    const std::string target = LinkTargetOf(IndexFileName(base, kIndexFiles[i]));
    const FileIdentity& identity = generation.generation.files[i];
    if (SameFile(target, identity)) continue;
    const std::string aside = AsideFileName(target);
    if (SameFile(aside, identity) && std::rename(aside.c_str(), target.c_str()) == 0) {
      restored = true;
    } else {
      whole = false;
    }
  }
  if (restored && whole) {
    LogMessage(kLogNote, "Index files (%s) of an interrupted run put back as they were.",
               EscapeControls(base).c_str());
  }
  for (IndexFile file : kIndexFiles) RemoveTemporariesOf(LinkTargetOf(IndexFileName(base, file)));
  RemoveTemporariesOf(GenerationFileName(base));
  for (std::size_t i = 0; whole && i < kIndexFileCount; ++i) {
    const std::string aside = AsideFileName(LinkTargetOf(IndexFileName(base, kIndexFiles[i])));
    if (unlink(aside.c_str()) == 0) {
      LogMessage(kLogNote, "Removed what an interrupted run left (%s).",
                 EscapeControls(aside).c_str());
    }
  }
  return restored;
}

// Takes the four files of `index.base`, after putting right what a killed
// run left; false (logged unless `quiet`) when they cannot be opened or locked.
bool TakeIndex(OpenIndex& index, bool quiet = false) {
  if (!OpenAndLock(index, quiet)) return false;
  if (!PutRightAfterKilledRun(index.base)) return true;
  ReleaseHeld(index);  // the locks are on files that left their names
  return OpenAndLock(index, quiet);
}

// Removes what is left beside the index: temporaries that were not renamed,
// the links to the previous files; then the locks go, the data file's last.
void CleanUpUnlockClose(OpenIndex& index) {
  for (std::string& temporary : index.temporaries) {
    if (!temporary.empty()) unlink(temporary.c_str());
  }
  if (!index.generationTemporary.empty()) unlink(index.generationTemporary.c_str());
  for (const std::string& aside : index.asides) {
    if (!aside.empty() && unlink(aside.c_str()) != 0) {
      LogMessage(kLogError, "Couldn't remove previous index file (%s)! (%s)", aside.c_str(),
                 std::strerror(errno));
    }
  }
  ReleaseHeld(index);
}

bool WriteFiles(IndexerState& state, const std::string& base) {
  const IndexEntries& entries = state.indexEntries;
  if (entries.empty()) {
    // An area without files yet, or one not mounted: a served index stays
    // as it was, and a new node gets an empty index that answers nothing.
    struct stat status {};
    if (lstat(IndexFileName(base, IndexFile::kData).c_str(), &status) == 0) {
      LogMessage(kLogNote, "No files for index (%s), the existing index is kept.", base.c_str());
      // Kept as its generation file describes it, when a killed run left it
      // otherwise; an index another run is writing is left to that run.
      if (lstat(GenerationFileName(base).c_str(), &status) == 0) {
        OpenIndex index;
        index.base = base;
        if (TakeIndex(index, true)) ReleaseHeld(index);
      }
      return true;
    }
    LogMessage(kLogNote, "No files for index (%s), an empty index is written.", base.c_str());
  }
  if (entries.size() <= kMaxIndexEntries) SortEntries(state);
  if (!FitsTheFormat(entries)) {
    LogMessage(kLogError, "Fileindex overrun (%s)!", base.c_str());
    return false;
  }

  OpenIndex index;
  index.base = base;
  index.written.areas = state.areaDirectories;
  bool written = TakeIndex(index) && CreateTemporaries(index);
  if (written) {
    std::vector<LookupEntry> lookup;
    const OffsetRecords offsets =
        (state.modeFlags & kModeBinarySearch) != 0 ? OffsetRecords::kWrite : OffsetRecords::kNone;
    written = WriteData(index, entries, offsets, lookup) && WriteLookup(index, lookup) &&
              WriteAliases(index, state.pathAliases);
  }
  written = CompleteTemporaries(index, written) && ReplaceGeneration(index);
  CleanUpUnlockClose(index);
  if (!written) return false;

  const std::string_view component = BaseName(base);
  if (!component.empty()) {
    const std::string shown(component);
    LogMessage(kLogNote, "Processed %ld files for index \"%s\".",
               static_cast<long>(state.fileCount), shown.c_str());
  }
  return true;
}

}  // namespace

void SortEntries(IndexerState& state) { state.indexEntries.Sort(); }

bool WriteIndex(IndexerState& state, TokenList& tokens, const ConfigLine& at) {
  const std::optional<std::string> base = TakeOneValue(tokens, at);
  const bool result = base && WriteFiles(state, *base);
  state.fileCount = 0;  // counts the files of one index
  state.indexEntries.Clear();
  std::vector<PathAlias>().swap(state.pathAliases);
  state.areaDirectories.clear();
  return result;
}
