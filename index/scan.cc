#include "index/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// Every scan ends back in the start directory. Should that fail, the relative
// paths of later lines would go astray; there is nothing better to do than go
// on, as the directory was there when the run began.
void ReturnToWorkDir(const IndexerState& state) {
  if (chdir(state.workDir.c_str()) != 0) return;
}

// The path field of an alias: "%position%/".
std::string AliasField(std::int32_t position) { return "%" + std::to_string(position) + "%/"; }

// The data file separates its fields with US and its lines with LF, and the
// alias file its lines with LF, so no field may hold them: a file named
// "x" US "/etc/passwd" would otherwise make a line offering /etc/passwd under
// the name x, and a name holding LF could smuggle in a whole line.
constexpr std::string_view kDataSeparators = "\x1f\n";
constexpr std::string_view kAliasSeparators = "\n";

bool Holds(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

// A name for the log: the separators shown as "?", so they cannot break the
// log line either.
std::string Printable(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (kDataSeparators.find(c) != std::string_view::npos) c = '?';
  }
  return shown;
}

}  // namespace

bool AddEntry(IndexerState& state, std::string_view name, std::string_view pathField,
              std::string_view pathTail, const std::optional<std::string>& password) {
  if (Holds(name, kDataSeparators) || Holds(pathField, kDataSeparators) ||
      Holds(pathTail, kDataSeparators) || (password && Holds(*password, kDataSeparators))) {
    LogMessage(kLogError, "Bad character in index entry (%s)!", Printable(name).c_str());
    return false;
  }
  const std::optional<std::string_view> passwordView =
      password ? std::optional<std::string_view>(*password) : std::nullopt;
  if (state.indexEntries.Add(name, pathField, pathTail, passwordView)) return true;
  LogMessage(kLogError, "Index line too long (%s)!", Printable(name).c_str());
  return false;
}

bool AddPathAlias(IndexerState& state, std::uint32_t number, const std::string& path) {
  if (path.size() + 1 > kMaxIndexLine || Holds(path, kAliasSeparators)) return false;
  PathAlias alias;
  alias.number = number;
  alias.path = path;
  if (!state.pathAliases.empty()) {
    const PathAlias& last = state.pathAliases.back();
    alias.position = last.position + static_cast<std::int32_t>(last.path.size()) + 1;
  }
  state.pathAliases.push_back(std::move(alias));
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    LogMessage(kLogError, "Can't access file (%s)!", path.c_str());
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    LogMessage(kLogError, "No regular file (%s)!", path.c_str());
    return false;
  }
  return true;
}

bool ScanArea(IndexerState& state, const std::string& directory,
              const std::optional<std::string>& password, int depth, AutoMagic autoMagic) {
  if (depth < 0) return false;
  const std::string path =
      !directory.empty() && directory.front() == '/' ? directory : state.workDir + "/" + directory;

  Directory dir(opendir(path.c_str()));
  if (!dir) {
    LogMessage(kLogError, "Can't access directory (%s)!", path.c_str());
    return false;
  }
  const bool entered = fchdir(dirfd(dir.get())) == 0;

  std::string pathField;
  if ((state.modeFlags & kModePathAliases) != 0) {
    const std::uint32_t number =
        state.pathAliases.empty() ? 1 : state.pathAliases.back().number + 1;
    if (number <= kMaxAliases && AddPathAlias(state, number, path)) {
      pathField = AliasField(state.pathAliases.back().position);
    }
  }
  if (pathField.empty()) pathField = path + "/";

  bool outcome = entered;
  if (!entered) {
    LogMessage(kLogError, "Processing error (%s)!", path.c_str());
  } else {
    // Entries are examined relative to the open directory itself, so a
    // subdirectory scan, which ends in `workDir`, does not disturb this one.
    while (const dirent* entry = readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      struct stat status {};
      if (fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(status.st_mode)) {
        if (IsExcluded(state.excludes, name)) continue;
        outcome = AddEntry(state, name, pathField, {}, password);
        if (outcome) ++state.fileCount;
        const std::size_t dot = name.rfind('.');
        if (autoMagic == AutoMagic::kOn && dot != std::string_view::npos) {
          outcome = AddEntry(state, name.substr(0, dot), pathField, name, password);
        }
      } else if (S_ISDIR(status.st_mode) && depth > 0 && !IsDotOrDotDot(name)) {
        outcome = ScanArea(state, path + "/" + entry->d_name, password, depth - 1, autoMagic);
      }
    }
  }
  ReturnToWorkDir(state);
  return outcome;
}

bool ScanMagicPath(IndexerState& state, const std::string& directory) {
  Directory dir(opendir(directory.c_str()));
  if (!dir) {
    LogMessage(kLogError, "Can't access directory (%s)!", directory.c_str());
    return false;
  }
  if (fchdir(dirfd(dir.get())) != 0) {
    ReturnToWorkDir(state);
    return false;
  }
  bool result = false;
  while (const dirent* entry = readdir(dir.get())) {
    struct stat status {};
    if (lstat(entry->d_name, &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (IsExcluded(state.excludes, entry->d_name)) continue;
    result = ReadMagicFile(state, entry->d_name);
  }
  ReturnToWorkDir(state);
  return result;
}

bool ReadMagicFile(IndexerState& state, const std::string& name) {
  File file(std::fopen(name.c_str(), "r"));
  if (!file) {
    LogMessage(kLogError, "Couldn't open magic file (%s)!", name.c_str());
    return false;
  }
  LineBuffer buffer;
  std::string_view line;
  for (;;) {
    const LineStatus status = ReadLine(file.get(), buffer, line);
    if (status == LineStatus::kEnd) break;
    if (status == LineStatus::kOverflow) {
      LogMessage(kLogError, "Input overflow for magic file (%s)!", name.c_str());
      break;
    }
    const std::string path(line);
    if (!IsRegularFile(path)) continue;
    if (!AddEntry(state, name, path, {}, std::nullopt)) break;
    ++state.fileCount;
  }
  return true;
}
