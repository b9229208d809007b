// SPDX-License-Identifier: MIT
#include "list/list_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <span>
#include <vector>

#include "common/check.h"
#include "list/files_bbs.h"

namespace {

// The first of `names` in `directory` that exists, or empty.
std::string FirstExisting(const std::string& directory, std::span<const char* const> names) {
  for (const char* name : names) {
    const std::string path = BuildPath(directory, name);
    struct stat status {};
    // lstat looks at the name itself and does not follow a link, so a symbolic link counts as
    // found even when its target is missing. When several of the names exist, the first in `names`
    // wins.
    if (lstat(path.c_str(), &status) == 0) return path;
  }
  return {};
}

void CheckFilesBbs(ListerState& state, const std::string& directory) {
  const std::string path = FirstExisting(directory, kFilesBbsNames);
  if (path.empty()) {
    CheckWarning(state, "area (%s) has no files.bbs: its files are listed without description.",
                 EscapeControls(directory).c_str());
    return;
  }
  if (!CheckReadableFile(state, path, "files.bbs")) return;
  // Read as the run reads it; the reader's own messages say which lines.
  ListerState probe;
  // The probe starts from defaults and gets only the layout and the modes, so the entries of this
  // trial read stay out of `state`.
  probe.bbsLayout = state.bbsLayout;
  // With modes 0x41 (files.bbs and Update) the probe reads with 0x40; Update is tested further
  // down on `state` itself.
  probe.infoModes = state.infoModes & ~kModeUpdate;  // a check takes no lock
  const bool fits = ReadFilesBbs(probe, directory);
  // Asked before `fits`, because a read that stopped early says nothing of the lines after that
  // point.
  if (!probe.area.bbsReadToEnd) {
    CheckFinding(state, false, "files.bbs (%s) can't be read to its end!",
                 EscapeControls(path).c_str());
  } else {
    CheckFinding(state, fits,
                 fits ? "files.bbs (%s) fits its layout."
                      : "files.bbs (%s) has lines that do not fit its layout!",
                 EscapeControls(path).c_str());
  }
  if ((state.infoModes & kModeUpdate) == 0) return;
  if (IsSymbolicLink(path)) {
    CheckWarning(state,
                 "files.bbs (%s) is a symbolic link: Update mode reads it and leaves it as it is.",
                 EscapeControls(path).c_str());
    return;
  }
  CheckWritablePath(state, path, "files.bbs", WriteWay::kReplace);
}

// False when the directory cannot be read.
bool CheckDirectory(ListerState& state, const std::string& directory, int depth) {
  if (!CheckReadableDirectory(state, directory, "area")) return false;
  if (HoldsRegularFile(directory) && (state.infoModes & kModeFilesBbs) != 0) {
    CheckFilesBbs(state, directory);
  }
  // Depth 2 checks this directory, its subdirectories with 1 and theirs with 0, where the descent
  // ends.
  if (depth <= 0) return true;
  ListerState probe;
  std::vector<std::string> subdirectories;
  if (!ScanAreaFiles(probe, directory, &subdirectories)) return true;
  std::sort(subdirectories.begin(), subdirectories.end());
  for (const std::string& name : subdirectories) {
    // An unreadable subdirectory has its own finding and its siblings are still checked; only the
    // top directory's result reaches CheckFileArea.
    static_cast<void>(CheckDirectory(state, BuildPath(directory, name), depth - 1));
  }
  return true;
}

}  // namespace

void CheckFileList(ListerState& state, std::string path) {
  state.listPath = std::move(path);
  // Set whatever the path check finds, since HandleZip, HandleHtmlList, HandleAddText and
  // HandleFileArea fail their lines in check mode without it.
  state.listChecked = true;
  CheckWritablePath(state, state.listPath, "file list");
}

void CheckFileArea(ListerState& state, const std::string& directory,
                   const std::optional<std::string>& info, int depth) {
  // tulix-list.service, like the mailer's unit, sees an empty /home.
  WarnIfUnderHome(state, directory, "area");
  if (!CheckDirectory(state, directory, depth)) return;
  const bool holdsFiles = HoldsRegularFile(directory);
  // With a depth above 0 the files may lie further down, so an empty top directory is no warning
  // then.
  if (!holdsFiles && depth == 0) {
    CheckWarning(state, "area (%s) holds no file yet: it is listed empty.",
                 EscapeControls(directory).c_str());
  }
  if (info || (state.infoModes & kModeDirBbs) == 0) return;
  const std::string dirBbs = FirstExisting(directory, kDirBbsNames);
  if (!dirBbs.empty()) {
    CheckReadableFile(state, dirBbs, "dir.bbs");
  } else if (holdsFiles) {  // a new area has no dir.bbs yet, and needs none
    CheckWarning(state, "area (%s) has no dir.bbs: it is listed without description.",
                 directory.c_str());
  }
}
