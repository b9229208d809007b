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

// A copy of `path` in the access's path blocks.
std::string_view StorePath(FileAccess& access, std::string_view path) {
  if (access.pathBlocks.empty() || access.pathBlockUsed + path.size() > kPathBlockSize) {
    access.pathBlocks.push_back(
        std::make_unique_for_overwrite<char[]>(std::max(kPathBlockSize, path.size())));
    access.pathBlockUsed = 0;
  }
  char* const at = access.pathBlocks.back().get() + access.pathBlockUsed;
  if (!path.empty()) std::memcpy(at, path.data(), path.size());
  access.pathBlockUsed += path.size();
  return {at, path.size()};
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

void Examine(FileAccess& access, const std::string& path, const std::string* root,
             ExaminedFile& file) {
  file = ExaminedFile{};
  int fd = -1;
  if (root == nullptr) {
    if (KnownGone(access, path)) {
      file.why = std::string(" (") + std::strerror(ENOENT) + ")";
      return;
    }
    fd = open(path.c_str(), kOpenFlags);
    if (fd < 0) {
      const int error = errno;
      file.why = std::string(" (") + std::strerror(error) + ")";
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
      directory.fd = open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (directory.fd < 0) directory.error = errno;
    }
    if (directory.fd < 0) {
      file.why = " (area directory " + *root + ": " + std::strerror(directory.error) + ")";
      return;
    }
    // The rest of the path after the area and its slashes, a suffix of
    // `path` and so ended by its NUL.
    std::size_t from = root->size();
    while (from < path.size() && path[from] == '/') ++from;
    const std::string_view relative = std::string_view(path).substr(from);
    // A file in a subdirectory of the area, which may be gone.
    const std::size_t slash = relative.rfind('/');
    const bool nested = slash != std::string_view::npos;
    if (nested && KnownGone(access, path)) {
      file.why = Reason(ENOENT, *root);
      return;
    }
    fd = OpenBeneath(directory.fd, path.c_str() + from);
    if (fd < 0) {
      const int error = errno;
      file.why = Reason(error, *root);
      if (error == ENOENT && nested) {
        NoteMiss(access, *DirectoryPart(path), directory.fd, relative.substr(0, slash));
      }
    }
  }
  if (fd < 0) return;
  struct stat status {};
  const bool stated = fstat(fd, &status) == 0;
  const int error = errno;
  close(fd);
  if (!stated) {
    file.why = std::string(" (") + std::strerror(error) + ")";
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

const std::string* AreaOf(const std::vector<std::string>& areas, const std::string& path) {
  const std::string* best = nullptr;
  for (const std::string& area : areas) {
    if (area.empty() || !path.starts_with(area)) continue;
    if (!area.ends_with('/') && (path.size() == area.size() || path[area.size()] != '/')) continue;
    if (best == nullptr || area.size() > best->size()) best = &area;
  }
  return best;
}

ExaminedFile& FileRecord(FileAccess& access, const std::string& path) {
  if (access.last == nullptr || access.last->first != path) {
    // The path is stored before it is looked up, so that it is hashed
    // once; a path known already gives its bytes back.
    const std::string_view key = StorePath(access, path);
    const auto [at, added] = access.examined.try_emplace(key);
    if (!added) access.pathBlockUsed -= key.size();
    access.last = &*at;
  }
  return access.last->second;
}

ExaminedFile& ExamineFile(FileAccess& access, const std::string& path) {
  const std::string* root = access.areas ? AreaOf(*access.areas, path) : nullptr;
  ExaminedFile& file = FileRecord(access, path);
  // The same path beneath another area (of another index) is opened again.
  const std::string_view openedBeneath = file.root ? std::string_view(*file.root) : "";
  if (!file.examined || openedBeneath != (root ? std::string_view(*root) : "")) {
    const void* takenBy = file.takenBy;
    Examine(access, path, root, file);
    file.takenBy = takenBy;
    file.examined = true;
  }
  return file;
}
