// SPDX-License-Identifier: MIT
#include "index/index_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "common/check.h"
#include "common/file.h"
#include "format/index_generation.h"
#include "common/values.h"
#include "format/index_format.h"
#include "index/scan.h"

namespace {

// The subdirectories a scan of `depth` levels would enter: only the ones
// that cannot be read are findings, so that a large tree gives few lines.
void CheckSubdirectories(IndexerState& state, const std::string& path, int depth) {
  // Each call opens `path` and looks one level below it. With depth 1, area/sub is tested for
  // access, but the call for it gets depth 0 and returns here.
  if (depth <= 0) return;
  Directory dir(opendir(path.c_str()));
  if (!dir) return;  // the finding of the directory itself says why
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    // A link to a directory is not S_ISDIR here, because the link itself is examined, so a loop of
    // links can't lead the walk astray. An entry that vanished since readdir is skipped too.
    if (fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(status.st_mode)) {
      continue;
    }
    const std::string sub = path + "/" + entry->d_name;
    // Listing a directory needs read permission, reaching the entries in it needs search
    // permission.
    if (access(sub.c_str(), R_OK | X_OK) != 0) {
      CheckFinding(state, false, "subdirectory (%s) can't be read! (%s)",
                   EscapeControls(sub).c_str(), std::strerror(errno));
      continue;
    }
    // `dir` stays open during the deeper call, so up to `depth` directories are open at once.
    CheckSubdirectories(state, sub, depth - 1);
  }
}

}  // namespace

void CheckFileArea(IndexerState& state, const std::string& directory, int depth) {
  const std::string path = PathFromWorkDir(state.workDir, directory);
  WarnIfUnderHome(state, path, "file area");
  // The walk starts only when the area itself is readable, so an unreadable area gives one
  // finding.
  if (CheckReadableDirectory(state, path, "file area")) CheckSubdirectories(state, path, depth);
}

void CheckMagic(IndexerState& state, const std::string& name, const std::string& file) {
  const std::string what = "file of magic name " + name;
  WarnIfUnderHome(state, file, what.c_str());
  // Without a pattern, `file` names one file and is checked directly; otherwise its directory is
  // searched.
  const std::optional<MagicPattern> magic = SplitMagicPattern(file);
  if (!magic) {
    CheckReadableFile(state, file, what.c_str());
    return;
  }
  if (!CheckReadableDirectory(state, magic->directory, (what + ", its directory").c_str())) return;
  Directory dir(opendir(magic->directory.c_str()));
  bool matched = false;
  // If opendir fails after the check above, the loop doesn't run and the line counts as matching
  // nothing.
  while (dir && !matched) {
    const dirent* entry = readdir(dir.get());
    if (!entry) break;
    struct stat status {};
    // The name is compared first, so only names that fit cost an fstatat. A symbolic link never
    // counts as a match, even if it leads to a regular file.
    matched = MatchWildcard(entry->d_name, magic->pattern) &&
              fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISREG(status.st_mode);
  }
  CheckFinding(state, matched, matched ? "%s (%s) matches a file." : "%s (%s) matches no file!",
               what.c_str(), file.c_str());
}

void CheckMagicPath(IndexerState& state, const std::string& directory) {
  WarnIfUnderHome(state, directory, "magic directory");
  if (!CheckReadableDirectory(state, directory, "magic directory")) return;
  Directory dir(opendir(directory.c_str()));
  bool any = false;
  // A null `dir` ends the loop at once and leads to the finding for an empty directory.
  while (const dirent* entry = dir ? readdir(dir.get()) : nullptr) {
    struct stat status {};
    // "." and ".." drop out here as directories. Exclude and Reset lines act in check mode too, so
    // `excludes` is the list in force at this line of the script.
    if (fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || IsExcluded(state.excludes, entry->d_name)) {
      continue;
    }
    // Set before the file is checked, so a directory whose only magic file is unreadable isn't
    // also reported as empty.
    any = true;
    CheckReadableFile(state, directory + "/" + entry->d_name, "magic file");
  }
  if (!any)
    CheckFinding(state, false, "magic directory (%s) holds no magic file!", directory.c_str());
}

void CheckIndex(IndexerState& state, const std::string& base) {
  // The four files are opened as they are, to be locked; the new ones are
  // made beside them and renamed, as the generation file is.
  CheckWritablePath(state, IndexFileName(base, IndexFile::kData), "index data file");
  CheckWritablePath(state, IndexFileName(base, IndexFile::kLookup), "index lookup file");
  CheckWritablePath(state, IndexFileName(base, IndexFile::kAlias), "index alias file");
  CheckWritablePath(state, IndexFileName(base, IndexFile::kOffset), "index offset file");
  CheckWritablePath(state, GenerationFileName(base), "index generation file", WriteWay::kReplace);
}
