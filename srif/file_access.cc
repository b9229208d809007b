// SPDX-License-Identifier: MIT
#include "srif/file_access.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Without openat2 (a kernel before 5.6, or a sandbox that refuses it) the
// path is walked one directory at a time, none of them followed.
bool openat2Missing = false;

int OpenWalking(int directory, std::string_view relative) {
  int current = dup(directory);
  if (current < 0) return -1;
  for (;;) {
    while (relative.starts_with('/')) relative.remove_prefix(1);
    const std::size_t slash = relative.find('/');
    const std::string part(relative.substr(0, slash));
    if (part.empty() || part == "." || part == "..") {
      close(current);
      errno = part.empty() ? ENOENT : EXDEV;
      return -1;
    }
    const bool last = slash == std::string_view::npos;
    const int next = openat(current, part.c_str(),
                            last ? kOpenFlags : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    if (next < 0 && !last && error == ENOTDIR) {
      // A link where a directory should be reads as "not a directory" here.
      struct stat status {};
      if (fstatat(current, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode)) {
        error = ELOOP;
      }
    }
    close(current);
    if (next < 0) {
      errno = error;
      return -1;
    }
    if (last) return next;
    current = next;
    relative.remove_prefix(slash + 1);
  }
}

// Opens `relative` (NUL-terminated) beneath the open directory without
// following any link.
int OpenBeneath(int directory, const char* relative) {
  if (!openat2Missing) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(kOpenFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      const long fd = syscall(SYS_openat2, directory, relative, &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR || errno == EAGAIN) continue;
      // A system call filter may refuse openat2 as not permitted rather than
      // unknown: then the walk, which needs no openat2, decides.
      if (errno == ENOSYS) openat2Missing = true;
      if (errno != ENOSYS && errno != EPERM) return -1;
      break;
    }
  }
  return OpenWalking(directory, relative);
}

std::string Reason(int error, const std::string& root) {
  if (error == ELOOP) return " (a symbolic link below the area directory " + root + ")";
  if (error == EXDEV) return " (outside the area directory " + root + ")";
  return std::string(" (") + std::strerror(error) + ")";
}

// The directory part of `path`, or none where the file lies at its top.
std::optional<std::string_view> DirectoryPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  return path.substr(0, slash);
}

// The bytes of a block of FileAccess::pathBlocks; a longer path gets a block
// of its own.
constexpr std::size_t kPathBlockSize = 64 * 1024;

// A copy of `path` in the access's path blocks, followed by a NUL byte: the
// copy of a file's path is what opens it.
std::string_view StorePath(FileAccess& access, std::string_view path) {
  const std::size_t size = path.size() + 1;
  if (access.pathBlocks.empty() || access.pathBlockUsed + size > kPathBlockSize) {
    access.pathBlocks.push_back(
        std::make_unique_for_overwrite<char[]>(std::max(kPathBlockSize, size)));
    access.pathBlockUsed = 0;
  }
  char* const at = access.pathBlocks.back().get() + access.pathBlockUsed;
  if (!path.empty()) std::memcpy(at, path.data(), path.size());
  at[path.size()] = '\0';
  access.pathBlockUsed += size;
  return {at, path.size()};
}

// Slots of a first table of records: a small answer takes no more.
constexpr std::size_t kFirstSlots = 64;

// The record numbered `number`.
PathRecord& RecordAt(FileAccess& access, std::uint32_t number) {
  return access.recordBlocks[number / kRecordBlock][number % kRecordBlock];
}

// The part of a path's hash that a slot keeps: its low bits choose the
// slot (a table has fewer than 2^32 slots), the others tell most paths of
// neighbouring slots apart.
std::uint32_t SlotHash(std::string_view path) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(path));
}

// Doubles the slots of the records' table, each record taken again where
// its hash opens.
void GrowSlots(FileAccess& access) {
  std::vector<PathSlot> slots(std::max(kFirstSlots, 2 * access.slots.size()));
  const std::size_t mask = slots.size() - 1;
  for (const PathSlot& taken : access.slots) {
    if (taken.record == 0) continue;
    std::size_t at = taken.hash & mask;
    while (slots[at].record != 0) at = (at + 1) & mask;
    slots[at] = taken;
  }
  access.slots = std::move(slots);
}

// Misses of an answer that are not noted: a small answer with a few files
// missing is not made dearer.
constexpr std::size_t kUnnotedMisses = 16;

// Notes a file missing from `directory`; at the second, looks the
// directory up (as `lookup` relative to `at`) to tell whether it is gone.
void NoteMiss(FileAccess& access, std::string_view directory, int at, std::string_view lookup) {
  if (++access.misses <= kUnnotedMisses) return;
  if (!access.missed)
    access.missed = std::make_unique<std::unordered_map<std::string, DirectoryMiss>>();
  const auto [known, added] =
      access.missed->try_emplace(std::string(directory), DirectoryMiss::kOnce);
  if (added || known->second != DirectoryMiss::kOnce) return;
  struct stat status {};
  const bool gone = fstatat(at, std::string(lookup).c_str(), &status, 0) != 0 && errno == ENOENT;
  known->second = gone ? DirectoryMiss::kGone : DirectoryMiss::kThere;
}

// True when the directory part of `path` is known to be gone.
bool KnownGone(const FileAccess& access, std::string_view path) {
  if (!access.missed) return false;
  const std::optional<std::string_view> directory = DirectoryPart(path);
  if (!directory) return false;
  const auto known = access.missed->find(std::string(*directory));
  return known != access.missed->end() && known->second == DirectoryMiss::kGone;
}

// The most descriptors of examined files left open before they are closed.
constexpr std::size_t kMaxUnclosedFiles = 64;

// False once close_range turned out missing (a kernel before 5.9) or
// refused: then each file is closed by itself.
bool closeRangeUsable = true;

// Closes `fds` and empties it.
void CloseAll(std::vector<int>& fds) {
  std::sort(fds.begin(), fds.end());
  for (std::size_t first = 0; first < fds.size();) {
    std::size_t last = first;
    while (last + 1 < fds.size() && fds[last + 1] == fds[last] + 1) ++last;
    // Only numbers all left open here make a run: no other descriptor
    // lies between its ends.
    if (closeRangeUsable && last > first &&
        close_range(static_cast<unsigned>(fds[first]), static_cast<unsigned>(fds[last]), 0) != 0) {
      closeRangeUsable = false;
    }
    if (!closeRangeUsable || last == first) {
      for (std::size_t i = first; i <= last; ++i) close(fds[i]);
    }
    first = last + 1;
  }
  fds.clear();
}

// Directories of files beneath no area kept open at once; the files of
// further directories are opened by their whole path.
constexpr std::size_t kMaxFileDirectories = 128;

// Opens `path`, beneath no area, by its last name in its directory as
// FileAccess::fileDirectories keeps it open. The same as open(path) but
// for the lookup of the directory; where the directory does not open, or
// the path ends with a slash, the path is opened whole, so that the error
// is the one open(path) gives. The first file of a directory is opened by
// its whole path too: an answer of a few files in as many directories
// opens no directory of its own.
int OpenByDirectory(FileAccess& access, std::string_view path) {
  const std::optional<std::string_view> directory = DirectoryPart(path);
  if (!directory || directory->size() + 1 == path.size()) return open(path.data(), kOpenFlags);
  const auto known = access.fileDirectories.find(*directory);
  if (known == access.fileDirectories.end()) {
    if (access.fileDirectories.size() < kMaxFileDirectories) {
      access.fileDirectories.try_emplace(KeepText(access, *directory));
    }
    return open(path.data(), kOpenFlags);
  }
  AreaDirectory& opened = known->second;
  if (opened.fd < 0) {
    if (opened.error != 0) return open(path.data(), kOpenFlags);
    // The files left open go first: the directory, which stays, takes the
    // lowest number free, and the files after it take the numbers above it
    // one after another, which close together.
    CloseAll(access.unclosed.fds);
    opened.fd = open(known->first.data(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Out of descriptors, it is tried again by the next file.
    if (opened.fd < 0 && errno != EMFILE && errno != ENFILE) opened.error = errno;
    if (opened.fd < 0) return open(path.data(), kOpenFlags);
  }
  return openat(opened.fd, path.data() + directory->size() + 1, kOpenFlags);
}

// After an open that found no descriptor free: closes what this answer
// keeps open, and tells whether that freed any for another try.
bool FreeDescriptors(FileAccess& access) {
  const int error = errno;
  if (error != EMFILE && error != ENFILE) return false;
  if (access.unclosed.fds.empty() && access.fileDirectories.empty()) return false;
  CloseAll(access.unclosed.fds);
  access.fileDirectories.clear();
  errno = error;
  return true;
}

// Leaves `fd` open for CloseAll.
void CloseLater(FileAccess& access, int fd) {
  std::vector<int>& fds = access.unclosed.fds;
  if (fds.capacity() == 0) fds.reserve(kMaxUnclosedFiles);
  fds.push_back(fd);
  if (fds.size() >= kMaxUnclosedFiles) CloseAll(fds);
}

// Examines the file at `path`, whose bytes are followed by a NUL.
void Examine(FileAccess& access, std::string_view path, const std::string* root,
             ExaminedFile& file) {
  file = ExaminedFile{};
  int fd = -1;
  if (root == nullptr) {
    if (KnownGone(access, path)) {
      file.why = KeepText(access, std::string(" (") + std::strerror(ENOENT) + ")");
      return;
    }
    fd = OpenByDirectory(access, path);
    if (fd < 0 && FreeDescriptors(access)) fd = OpenByDirectory(access, path);
    if (fd < 0) {
      const int error = errno;
      file.why = KeepText(access, std::string(" (") + std::strerror(error) + ")");
      if (error == ENOENT) {
        if (const std::optional<std::string_view> directory = DirectoryPart(path)) {
          NoteMiss(access, *directory, AT_FDCWD, *directory);
        }
      }
    }
  } else {
    const auto area = access.directories.try_emplace(*root).first;
    file.root = &area->first;
    AreaDirectory& directory = area->second;
    if (directory.fd < 0 && directory.error == 0) {
      CloseAll(access.unclosed.fds);  // as for the directories of other files
      directory.fd = open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (directory.fd < 0) directory.error = errno;
    }
    if (directory.fd < 0) {
      file.why = KeepText(
          access, " (area directory " + *root + ": " + std::strerror(directory.error) + ")");
      return;
    }
    // The rest of the path after the area and its slashes, a suffix of
    // `path` and so ended by its NUL.
    std::size_t from = root->size();
    while (from < path.size() && path[from] == '/') ++from;
    const std::string_view relative = path.substr(from);
    // A file in a subdirectory of the area, which may be gone.
    const std::size_t slash = relative.rfind('/');
    const bool nested = slash != std::string_view::npos;
    if (nested && KnownGone(access, path)) {
      file.why = KeepText(access, Reason(ENOENT, *root));
      return;
    }
    fd = OpenBeneath(directory.fd, path.data() + from);
    if (fd < 0 && FreeDescriptors(access)) fd = OpenBeneath(directory.fd, path.data() + from);
    if (fd < 0) {
      const int error = errno;
      file.why = KeepText(access, Reason(error, *root));
      if (error == ENOENT && nested) {
        NoteMiss(access, *DirectoryPart(path), directory.fd, relative.substr(0, slash));
      }
    }
  }
  if (fd < 0) return;
  struct stat status {};
  const bool stated = fstat(fd, &status) == 0;
  const int error = errno;
  CloseLater(access, fd);
  if (!stated) {
    file.why = KeepText(access, std::string(" (") + std::strerror(error) + ")");
  } else if (!S_ISREG(status.st_mode)) {
    file.why = " (not a regular file)";
  } else {
    file.available = true;
    file.size = static_cast<std::int64_t>(status.st_size);
    file.modified = static_cast<std::int64_t>(status.st_mtime);
  }
}

}  // namespace

void UseBeneathOpen(BeneathOpen way) { openat2Missing = way == BeneathOpen::kWalk; }

AreaDirectory::~AreaDirectory() {
  if (fd >= 0) close(fd);
}

UnclosedFiles::~UnclosedFiles() { CloseAll(fds); }

void CloseExamined(FileAccess& access) { CloseAll(access.unclosed.fds); }

const std::string* AreaOf(const std::vector<std::string>& areas, std::string_view path) {
  const std::string* best = nullptr;
  for (const std::string& area : areas) {
    if (area.empty() || !path.starts_with(area)) continue;
    if (!area.ends_with('/') && (path.size() == area.size() || path[area.size()] != '/')) continue;
    if (best == nullptr || area.size() > best->size()) best = &area;
  }
  return best;
}

PathRecord& FileEntry(FileAccess& access, std::string_view path) {
  // Asked again for the file at hand, often by the path its record keeps.
  if (access.last != nullptr &&
      (access.last->path.data() == path.data() ? access.last->path.size() == path.size()
                                               : access.last->path == path)) {
    return *access.last;
  }
  if (2 * (static_cast<std::size_t>(access.recordCount) + 1) > access.slots.size()) {
    GrowSlots(access);
  }
  const std::uint32_t kept = SlotHash(path);
  const std::size_t mask = access.slots.size() - 1;
  for (std::size_t at = kept & mask;; at = (at + 1) & mask) {
    PathSlot& slot = access.slots[at];
    if (slot.record == 0) {
      const std::uint32_t number = access.recordCount++;
      if (number % kRecordBlock == 0) {
        access.recordBlocks.push_back(std::make_unique<PathRecord[]>(kRecordBlock));
      }
      PathRecord& record = RecordAt(access, number);
      record.path = StorePath(access, path);
      slot = {number + 1, kept};
      access.last = &record;
      break;
    }
    if (slot.hash == kept) {
      PathRecord& record = RecordAt(access, slot.record - 1);
      if (record.path == path) {
        access.last = &record;
        break;
      }
    }
  }
  return *access.last;
}

std::string_view KeepText(FileAccess& access, std::string_view text) {
  return StorePath(access, text);
}

ExaminedFile& ExamineFile(FileAccess& access, std::string_view path) {
  const std::string* root = access.areas ? AreaOf(*access.areas, path) : nullptr;
  auto& [kept, file] = FileEntry(access, path);
  // The same path beneath another area (of another index) is opened again.
  const std::string_view openedBeneath = file.root ? std::string_view(*file.root) : "";
  if (!file.examined || openedBeneath != (root ? std::string_view(*root) : "")) {
    const void* takenBy = file.takenBy;
    Examine(access, kept, root, file);
    file.takenBy = takenBy;
    file.examined = true;
  }
  return file;
}
