// SPDX-License-Identifier: MIT
#include "index/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "common/config.h"
#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/values.h"
#include "format/index_format.h"

namespace {

// "Can't access directory (%s)! (reason; cfg file ... line 7, FileArea)": the
// line that named it, so the sysop finds it in a script of many areas.
void LogDirectoryFault(const std::string& path, int error, const ConfigLine& at) {
  const std::string place = ConfigPlace(at);
  if (place.empty()) {
    LogMessage(kLogError, "Can't access directory (%s)! (%s)", EscapeControls(path).c_str(),
               std::strerror(error));
  } else {
    LogMessage(kLogError, "Can't access directory (%s)! (%s; %s)", EscapeControls(path).c_str(),
               std::strerror(error), EscapeControls(place).c_str());
  }
}

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// A magic directory scan ends back in the start directory. Should that fail,
// the relative paths of later lines would go astray; there is nothing better
// to do than go on, as the directory was there when the run began.
void ReturnToWorkDir(const IndexerState& state) {
  if (chdir(state.workDir.c_str()) != 0) return;
}

// The path field of an alias: "%position%/".
std::string AliasField(std::int32_t position) {
  std::string field = "%";
  field.append(std::to_string(position)).append("%/");
  return field;
}

// The data file separates its fields with US and its lines with LF, and the
// alias file its lines with LF, so no field may hold them: a file named
// "x" US "/etc/passwd" would otherwise make a line offering /etc/passwd under
// the name x, and a name holding LF could smuggle in a whole line.
//
// One pass over the bytes: looking each byte up among the separators costs
// a call per byte, and every name of an area goes through here.
bool HoldsDataSeparator(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c == kUnitSeparator || c == '\n'; });
}
bool HoldsAliasSeparator(std::string_view text) {
  return text.find('\n') != std::string_view::npos;
}

// A blank or a control byte: binkd reads a response line only up to its
// first blank, so such a name can be indexed but not sent by it.
bool HoldsBlankOrControl(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 0x7f;
  });
}

void WarnNotIndexed(std::string_view name, const std::string& directory) {
  LogMessage(kLogNote, "Name not indexed, an index line cannot hold it (%s in %s).",
             EscapeControls(name).c_str(), EscapeControls(directory).c_str());
}

// Adds the entries of one regular file of an area: its name and, with
// AutoMagic, its name without the last extension. A name that no index line
// can hold is left out with a warning, and so is an AutoMagic name whose
// line would be too long; neither fails the area.
void AddAreaFile(IndexerState& state, std::string_view name, const std::string& directory,
                 const std::string& pathField, const std::optional<std::string>& password,
                 AutoMagic autoMagic) {
  const std::optional<std::string_view> passwordView =
      password ? std::optional<std::string_view>(*password) : std::nullopt;
  // The separators are control bytes: a plain name is looked at once.
  const bool blankOrControl = HoldsBlankOrControl(name);
  if ((blankOrControl && HoldsDataSeparator(name)) ||
      !state.indexEntries.Add(name, pathField, {}, passwordView)) {
    WarnNotIndexed(name, directory);
    return;
  }
  ++state.fileCount;
  if (blankOrControl) {
    LogMessage(kLogNote,
               "Name with a blank or control character indexed, binkd cannot send it "
               "(%s in %s).",
               EscapeControls(name).c_str(), EscapeControls(directory).c_str());
  }
  const std::size_t dot = name.rfind('.');
  if (autoMagic == AutoMagic::kOn && dot != std::string_view::npos &&
      !state.indexEntries.Add(name.substr(0, dot), pathField, name, passwordView)) {
    WarnNotIndexed(name.substr(0, dot), directory);
  }
}

}  // namespace

bool AddEntry(IndexerState& state, std::string_view name, std::string_view pathField,
              std::string_view pathTail, const std::optional<std::string>& password) {
  if (HoldsDataSeparator(name) || HoldsDataSeparator(pathField) || HoldsDataSeparator(pathTail) ||
      (password && HoldsDataSeparator(*password))) {
    LogMessage(kLogError, "Bad character in index entry (%s)!", EscapeControls(name).c_str());
    return false;
  }
  const std::optional<std::string_view> passwordView =
      password ? std::optional<std::string_view>(*password) : std::nullopt;
  if (state.indexEntries.Add(name, pathField, pathTail, passwordView)) return true;
  LogMessage(kLogError, "Index line too long (%s)!", EscapeControls(name).c_str());
  return false;
}

bool AddPathAlias(IndexerState& state, std::uint32_t number, const std::string& path) {
  if (path.size() + 1 > kMaxIndexLine || HoldsAliasSeparator(path)) return false;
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
    LogMessage(kLogError, "Can't access file (%s)! (%s)", EscapeControls(path).c_str(),
               std::strerror(errno));
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    LogMessage(kLogError, "No regular file (%s)!", EscapeControls(path).c_str());
    return false;
  }
  return true;
}

namespace {

enum class EntryType { kRegular, kDirectory, kOther };

// The entry's type as the directory names it; a file system that leaves
// d_type DT_UNKNOWN (or a run that asks for it) has the entry examined
// itself, without following a link. None when the entry cannot be examined.
std::optional<EntryType> TypeOf(const IndexerState& state, int directoryFd, const dirent& entry) {
  const unsigned char type = state.entryTypes == EntryTypes::kExamined
                                 ? static_cast<unsigned char>(DT_UNKNOWN)
                                 : entry.d_type;
  switch (type) {
    case DT_REG:
      return EntryType::kRegular;
    case DT_DIR:
      return EntryType::kDirectory;
    case DT_UNKNOWN:
      break;
    default:
      return EntryType::kOther;
  }
  struct stat status {};
  if (fstatat(directoryFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISREG(status.st_mode)) return EntryType::kRegular;
  if (S_ISDIR(status.st_mode)) return EntryType::kDirectory;
  return EntryType::kOther;
}

// Opens the subdirectory `name` of the open directory `parentFd`, whose path
// is `path`. A path the system could not take as a whole fails as opening it
// by that path would: the responder opens the files by their whole path.
Directory OpenSubdirectory(int parentFd, const char* name, const std::string& path) {
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return Directory();
  }
  const int fd = openat(parentFd, name, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Directory();
  Directory dir(fdopendir(fd));
  if (!dir) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return dir;
}

// Can names be looked up in the open directory `fd`? Looking up "." in it
// takes the same search permission as any file in it; errno tells why not.
bool IsSearchable(int fd) {
  const int self = openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (self < 0) return false;
  close(self);
  return true;
}

struct AreaScan {
  const std::optional<std::string>& password;
  AutoMagic autoMagic;
  const ConfigLine& at;
};

// Collects the open directory `dir` of the area, at `path`, and `depth`
// levels of its subdirectories. Nothing changes the working directory:
// entries are examined and subdirectories opened relative to `dir`.
bool ScanDirectory(IndexerState& state, Directory dir, const std::string& path, int depth,
                   const AreaScan& scan) {
  const int fd = dirfd(dir.get());
  // Its files are opened by path, so the directory must be searchable.
  const bool entered = IsSearchable(fd);
  const int enterError = errno;

  std::string pathField;
  if ((state.modeFlags & kModePathAliases) != 0) {
    const std::uint32_t number =
        state.pathAliases.empty() ? 1 : state.pathAliases.back().number + 1;
    if (number <= kMaxAliases && AddPathAlias(state, number, path)) {
      pathField = AliasField(state.pathAliases.back().position);
    }
  }
  if (pathField.empty()) pathField = path + "/";
  // A directory whose own path no line can hold gives no entries, but its
  // subdirectories may (as aliases).
  const bool holdable = !HoldsDataSeparator(pathField);
  if (entered && !holdable) {
    LogMessage(kLogNote, "Directory not indexed, an index line cannot hold its path (%s).",
               EscapeControls(path).c_str());
  }

  // The outcome does not depend on the order of the directory: the area
  // fails only when it or one of its subdirectories cannot be read.
  if (!entered) {
    LogMessage(kLogError, "Processing error (%s)! (%s)", EscapeControls(path).c_str(),
               std::strerror(enterError));
    return false;
  }
  bool outcome = true;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (IsDotOrDotDot(name)) continue;
    const std::optional<EntryType> type = TypeOf(state, fd, *entry);
    if (type == EntryType::kRegular) {
      if (!holdable || IsExcluded(state.excludes, name)) continue;
      AddAreaFile(state, name, path, pathField, scan.password, scan.autoMagic);
    } else if (type == EntryType::kDirectory && depth > 0) {
      const std::string subpath = path + "/" + entry->d_name;
      Directory sub = OpenSubdirectory(fd, entry->d_name, subpath);
      if (!sub) {
        LogDirectoryFault(subpath, errno, scan.at);
        outcome = false;
        continue;
      }
      outcome = ScanDirectory(state, std::move(sub), subpath, depth - 1, scan) && outcome;
    }
  }
  return outcome;
}

}  // namespace

bool ScanArea(IndexerState& state, const std::string& directory,
              const std::optional<std::string>& password, int depth, AutoMagic autoMagic,
              const ConfigLine& at) {
  if (depth < 0) return false;
  const std::string path = PathFromWorkDir(state.workDir, directory);
  if (password && HoldsDataSeparator(*password)) {  // named by its area, not shown
    LogMessage(kLogError, "Bad character in index entry (%s)!", EscapeControls(path).c_str());
    return false;
  }
  Directory dir(opendir(path.c_str()));
  if (!dir) {
    LogDirectoryFault(path, errno, at);
    return false;
  }
  return ScanDirectory(state, std::move(dir), path, depth, AreaScan{password, autoMagic, at});
}

bool ScanMagicPath(IndexerState& state, const std::string& directory, const ConfigLine& at) {
  Directory dir(opendir(directory.c_str()));
  if (!dir) {
    LogDirectoryFault(directory, errno, at);
    return false;
  }
  if (fchdir(dirfd(dir.get())) != 0) {
    ReturnToWorkDir(state);
    return false;
  }
  // False when no magic file was read or one could not be opened, whatever
  // the order of the directory.
  bool anyRead = false;
  bool allOpened = true;
  while (const dirent* entry = readdir(dir.get())) {
    if (TypeOf(state, dirfd(dir.get()), *entry) != EntryType::kRegular) continue;
    if (IsExcluded(state.excludes, entry->d_name)) continue;
    if (HoldsDataSeparator(entry->d_name)) {
      WarnNotIndexed(entry->d_name, directory);
      continue;
    }
    anyRead = true;
    allOpened = ReadMagicFile(state, entry->d_name, directory) && allOpened;
  }
  ReturnToWorkDir(state);
  return anyRead && allOpened;
}

std::optional<MagicPattern> SplitMagicPattern(std::string_view file) {
  const std::size_t slash = file.rfind('/');
  const std::string_view pattern = slash == std::string_view::npos ? file : file.substr(slash + 1);
  if (pattern.find_first_of("*?") == std::string_view::npos) return std::nullopt;
  std::string directory = slash == std::string_view::npos ? "."
                          : slash == 0                    ? "/"
                                                          : std::string(file.substr(0, slash));
  return MagicPattern{std::move(directory), pattern};
}

std::optional<std::string> FindMagicFile(const std::string& file) {
  const std::optional<MagicPattern> magic = SplitMagicPattern(file);
  if (!magic) {
    if (!IsRegularFile(file)) return std::nullopt;
    return file;
  }
  const std::string_view pattern = magic->pattern;
  Directory dir(opendir(magic->directory.c_str()));
  if (!dir) {
    LogMessage(kLogError, "Can't access file (%s)! (%s)", EscapeControls(file).c_str(),
               std::strerror(errno));
    return std::nullopt;
  }
  std::optional<std::string> newest;
  timespec newestTime{};
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (IsDotOrDotDot(name) || !MatchWildcard(name, pattern)) continue;
    struct stat status {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    const timespec time = status.st_mtim;
    // The newest; of two equally new files the later name, so that the
    // choice never depends on the order of the directory.
    const bool newer = !newest || time.tv_sec > newestTime.tv_sec ||
                       (time.tv_sec == newestTime.tv_sec &&
                        (time.tv_nsec > newestTime.tv_nsec ||
                         (time.tv_nsec == newestTime.tv_nsec && name > std::string_view(*newest))));
    if (newer) {
      newest = std::string(name);
      newestTime = time;
    }
  }
  if (!newest) {
    LogMessage(kLogError, "No file matches (%s)!", EscapeControls(file).c_str());
    return std::nullopt;
  }
  return file.substr(0, file.size() - pattern.size()) + *newest;  // the directory as written
}

bool ReadMagicFile(IndexerState& state, const std::string& name, const std::string& directory) {
  // Opened without blocking and read only when it is a regular file: a FIFO
  // put in its place after the directory was read must not stop the run.
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    LogMessage(kLogError, "Couldn't open magic file (%s)! (%s)", EscapeControls(name).c_str(),
               std::strerror(errno));
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    LogMessage(kLogError, "No regular file, passed over (%s)!", EscapeControls(name).c_str());
    return true;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  File file(fdopen(fd, "r"));
  if (!file) {
    const int error = errno;
    close(fd);
    LogMessage(kLogError, "Couldn't open magic file (%s)! (%s)", EscapeControls(name).c_str(),
               std::strerror(error));
    return false;
  }
  LineReader lines(file.get());
  std::string_view line;
  for (;;) {
    const LineStatus status = lines.Next(line);
    if (status == LineStatus::kEnd) break;
    if (status == LineStatus::kOverflow) {
      LogMessage(kLogError, "Input overflow for magic file (%s)!", EscapeControls(name).c_str());
      break;
    }
    const std::string written(line);
    if (HoldsDataSeparator(written)) {
      WarnNotIndexed(written, directory + "/" + name);
      continue;
    }
    const std::optional<std::string> path = FindMagicFile(written);
    if (!path) continue;
    if (!AddEntry(state, name, *path, {}, std::nullopt)) continue;
    ++state.fileCount;
    if (*path != written) {
      LogMessage(kLogNote, "Magic name %s serves %s.", EscapeControls(name).c_str(),
                 EscapeControls(*path).c_str());
    }
  }
  return true;
}
