// SPDX-License-Identifier: MIT
#include "list/files_bbs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/lock.h"
#include "common/log.h"
#include "common/values.h"

namespace {

// Opens the first of `names` in `directory` that opens for reading. Only a
// regular file is read (opened without blocking, so that a FIFO or a device
// in an area cannot stop the run); anything else is logged and passed over.
// When none opens, errno tells why: the first reason other than a missing
// file, or 0 when one was passed over (logged already).
File OpenFirstOf(const std::string& directory, std::span<const char* const> names,
                 std::string& path) {
  int reason = ENOENT;
  for (const char* name : names) {
    path = BuildPath(directory, name);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      if (reason == ENOENT) reason = errno;
      continue;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      LogMessage(kLogError, "No regular file, passed over (%s)!", EscapeControls(path).c_str());
      close(fd);
      if (reason == ENOENT) reason = 0;
      continue;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    File file(fdopen(fd, "r"));
    if (file) return file;
    if (reason == ENOENT) reason = errno;
    close(fd);
  }
  path.clear();
  errno = reason;
  return nullptr;
}

// The sum of two counts; the largest count when it would not fit.
std::int64_t AddCounts(std::int64_t a, std::int64_t b) {
  return b > INT64_MAX - a ? INT64_MAX : a + b;
}

// The counter of a files.bbs line: decimal digits, blanks before them; none
// when it is no count (a sign, another character, more than 64 bits).
std::optional<std::int64_t> ParseCounter(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of(" \t");
  if (first == std::string::npos ||
      digits.find_first_not_of("0123456789", first) != std::string::npos) {
    return std::nullopt;
  }
  errno = 0;
  const long long value = std::strtoll(digits.c_str() + first, nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The date of a files.bbs field as a time value; none when it is no date.
std::optional<std::time_t> ReadBbsDate(std::string_view text, const FieldDef& field) {
  // The exact length comes first because the separators and digits are picked by fixed index, up
  // to 7 for the US form and up to 9 for the other one.
  if (text.size() != field.width) return std::nullopt;
  std::string year, month, day;
  if (field.format == kDateUs) {
    if (text[2] != '-' || text[5] != '-') return std::nullopt;
    month = text.substr(0, 2);
    day = text.substr(3, 2);
    year = text.substr(6, 2);
  } else {
    if (text[4] != '-' || text[7] != '-') return std::nullopt;
    year = text.substr(0, 4);
    month = text.substr(5, 2);
    day = text.substr(8, 2);
  }
  std::tm date{};
  if (!ParseDate(year, month, day, date)) return std::nullopt;
  // mktime takes the date as local time. Its failure value -1 is treated as no date.
  const std::time_t time = std::mktime(&date);
  if (time == static_cast<std::time_t>(-1)) return std::nullopt;
  return time;
}

// The counter of a files.bbs field, "[ 12]" filling the field's width.
std::optional<std::int64_t> ReadBbsCounter(std::string_view text, const FieldDef& field) {
  if (text.size() != field.width || text.front() != '[' || text.back() != ']') return std::nullopt;
  return ParseCounter(std::string(text.substr(1, text.size() - 2)));
}

}  // namespace

std::string BuildPath(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory).append("/").append(name);
  if (path.size() > kPathRoom - 1) path.resize(kPathRoom - 1);
  return path;
}

namespace {

// Must be a power of two, since NameSlot turns the table size into a bit mask; growing by doubling
// keeps it one.
constexpr std::size_t kFirstIndexSize = 1024;

// The upper half of a name's hash, mixed to 64 bits (std::hash gives 32
// where size_t has them). It places the name in the index and is kept in its
// slot beside the entry position, so that probing past other names rarely
// has to look at their entries, and the index grows without hashing a name
// again.
std::uint64_t NameTag(std::string_view name) {
  const std::uint64_t hash = std::hash<std::string_view>{}(name);
  return hash * 0x9E3779B97F4A7C15U >> 32 << 32;
}

std::size_t HomeSlot(std::uint64_t tag, std::size_t slots) { return (tag >> 32) & (slots - 1); }

// The slot of `name`: the one holding an entry of that name, or the free
// slot where it goes.
std::size_t NameSlot(const AreaEntries& area, std::string_view name, std::uint64_t tag) {
  const std::size_t mask = area.byName.size() - 1;
  std::size_t slot = HomeSlot(tag, area.byName.size());
  for (std::uint64_t held; (held = area.byName[slot]) != 0; slot = (slot + 1) & mask) {
    if ((held >> 32 << 32) == tag && area.entries[(held & 0xffffffffu) - 1].name == name) break;
  }
  return slot;
}

void IndexEntry(AreaEntries& area, std::size_t index) {
  const std::string& name = area.entries[index].name;
  const std::uint64_t tag = NameTag(name);
  const std::size_t slot = NameSlot(area, name, tag);
  if (area.byName[slot] != 0) return;  // an earlier entry of that name stays the one found
  area.byName[slot] = tag | (index + 1);
  ++area.indexed;
}

// Keeps the index at most half full. Its slots move to their places in the
// larger one as they are, so the entry found for a name stays the one found.
void GrowIndex(AreaEntries& area) {
  if (2 * (area.indexed + 1) <= area.byName.size()) return;
  std::vector<std::uint64_t> grown(std::max(kFirstIndexSize, 2 * area.byName.size()), 0);
  const std::size_t mask = grown.size() - 1;
  for (const std::uint64_t held : area.byName) {
    if (held == 0) continue;
    std::size_t slot = HomeSlot(held, grown.size());
    while (grown[slot] != 0) slot = (slot + 1) & mask;
    grown[slot] = held;
  }
  area.byName.swap(grown);
}

}  // namespace

// Appends even when the name is already there; lookups then keep finding the earlier entry. The
// returned index holds until the entries are reordered.
std::size_t AddAreaEntry(AreaEntries& area, std::string name, std::int64_t size, std::time_t time) {
  const std::size_t index = area.entries.size();
  AreaEntry& entry = area.entries.emplace_back();
  entry.name = std::move(name);
  entry.size = size;
  entry.time = time;
  // The entry must have its name by now, since a rebuild indexes it along with the others. The
  // IndexEntry call after it then finds the slot taken and changes nothing.
  GrowIndex(area);
  IndexEntry(area, index);
  return index;
}

std::optional<std::size_t> FindAreaEntry(const AreaEntries& area, std::string_view name) {
  if (area.byName.empty()) return std::nullopt;
  const std::uint64_t found = area.byName[NameSlot(area, name, NameTag(name))];
  if (found == 0) return std::nullopt;
  return (found & 0xffffffffu) - 1;
}

bool IsBbsTemporary(std::string_view name) {
  const std::size_t mark = name.rfind(kBbsTemporaryMark);
  if (mark == std::string_view::npos ||
      name.size() - mark != kBbsTemporaryMark.size() + kBbsTemporaryUniqueLength) {
    return false;
  }
  const std::string_view base = name.substr(0, mark);
  for (const char* known : kFilesBbsNames) {
    if (base == known) return true;
  }
  for (const char* known : kDirBbsNames) {
    if (base == known) return true;
  }
  return false;
}

bool ScanAreaFiles(ListerState& state, const std::string& directory,
                   std::vector<std::string>* subdirectories) {
  Directory listing(opendir(directory.c_str()));
  if (!listing) {
    LogMessage(kLogError, "Can't access directory: %s! (%s)", EscapeControls(directory).c_str(),
               std::strerror(errno));
    return false;
  }
  // Entries are examined relative to the open directory, so the working
  // directory never changes.
  const int directoryFd = dirfd(listing.get());
  // The list being written, beside the list it replaces, is no file of the area.
  struct stat written {};
  const bool writing = !state.listTemporary.empty() && state.listFile &&
                       fstat(fileno(state.listFile.get()), &written) == 0;
  while (const dirent* entry = readdir(listing.get())) {
    struct stat status {};
    if (fstatat(directoryFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (writing && status.st_dev == written.st_dev && status.st_ino == written.st_ino) continue;
    if (S_ISDIR(status.st_mode)) {
      const std::string_view name = entry->d_name;
      if (subdirectories != nullptr && name != "." && name != "..") {
        subdirectories->emplace_back(name);
      }
      continue;
    }
    if (!S_ISREG(status.st_mode) || IsBbsTemporary(entry->d_name)) continue;
    const std::size_t index =
        AddAreaEntry(state.area, entry->d_name, status.st_size, status.st_mtime);
    state.area.entries[index].state =
        IsExcluded(state.excludes, entry->d_name) ? EntryState::kExcluded : EntryState::kListed;
    ++state.fileCount;
    state.byteCount += status.st_size;
  }
  return true;
}

// Applies the same test as ScanAreaFiles, without following links, and stops at the first match.
// Excluded names count too.
bool HoldsRegularFile(const std::string& directory) {
  Directory listing(opendir(directory.c_str()));
  if (!listing) return false;
  while (const dirent* entry = readdir(listing.get())) {
    struct stat status {};
    if (fstatat(dirfd(listing.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      return true;
    }
  }
  return false;
}

File OpenFilesBbs(const std::string& directory, std::string& path) {
  return OpenFirstOf(directory, kFilesBbsNames, path);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

namespace {

constexpr int kLockAttempts = 3;  // a files.bbs replaced between opening and locking

// Opens and locks the files.bbs that Update mode is to rewrite. The lock is
// taken on the open file, so a run that opened it before another run
// replaced it finds out by its inode and opens the new one.
File OpenLockedFilesBbs(const std::string& directory, std::string& path, bool& locked) {
  locked = false;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    File file = OpenFilesBbs(directory, path);
    if (!file || IsSymbolicLink(path)) return file;
    if (!LockForRewrite(fileno(file.get()))) {
      const int error = errno;
      LogMessage(kLogError, "Kept %s as it was: another run is updating it! (%s)",
                 EscapeControls(path).c_str(), std::strerror(error));
      return file;
    }
    struct stat held {};
    struct stat named {};
    if (fstat(fileno(file.get()), &held) == 0 && lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      locked = true;
      return file;
    }
  }
  LogMessage(kLogError, "Kept %s as it was: it is replaced while it is read!",
             EscapeControls(path).c_str());
  return OpenFilesBbs(directory, path);
}

}  // namespace

namespace {

// The lines of a files.bbs or dir.bbs as read, their line feed included: at
// most 4095 bytes with it. A NUL byte, as a zeroed disk block leaves it, and
// a read error end the reading, as a line too long does.
constexpr LineMode kBbsLines = {
    .ends = LineEnds::kLineFeed, .nul = LineNul::kReport, .withEnd = true, .reportReadError = true};

// The text of a line: without its line feed and one carriage return before it.
std::string_view LineText(std::string_view raw) {
  // The order matters: "text\r\n" shows its carriage return at the end only once the line feed is
  // gone. Of "\r\r\n" one carriage return stays.
  if (raw.ends_with('\n')) raw.remove_suffix(1);
  if (raw.ends_with('\r')) raw.remove_suffix(1);
  return raw;
}

// Why reading of `path` stopped before its end, at line `lineNumber`.
void LogReadStop(LineStatus status, const LineReader& lines, const std::string& path,
                 int lineNumber) {
  switch (status) {
    case LineStatus::kOverflow:
      LogMessage(kLogError, "Input overflow for %s (line %d)!", EscapeControls(path).c_str(),
                 lineNumber);
      break;
    case LineStatus::kNulByte:
      LogMessage(kLogError, "NUL byte in %s (line %d)!", EscapeControls(path).c_str(), lineNumber);
      break;
    case LineStatus::kReadError:
      LogMessage(kLogError, "Couldn't read %s (line %d)! (%s)", EscapeControls(path).c_str(),
                 lineNumber, std::strerror(lines.error()));
      break;
    default:
      break;
  }
}

constexpr const char* kFitsFree = "Define files.bbs Free";
constexpr std::size_t kMessageRoom = 256;

// Logs why a line does not fit, with the files.bbs, the file and a layout
// word that would fit it. Always false.
bool LogMisfit(const BbsCursor& cursor, std::string_view name, int lineNumber, const char* message,
               const char* fits) __attribute__((format(printf, 4, 0)));
bool LogMisfit(const BbsCursor& cursor, std::string_view name, int lineNumber, const char* message,
               const char* fits) {
  char text[kMessageRoom];
  std::snprintf(text, sizeof text, message, lineNumber);
  LogMessage(kLogError, "%s (%s, file %s; %s would fit it)", text,
             EscapeControls(cursor.path).c_str(), EscapeControls(name).c_str(), fits);
  return false;
}

// The entry of `name`, made as described-only when the directory has none.
std::size_t EntryFor(AreaEntries& area, std::string_view name) {
  if (const std::optional<std::size_t> found = FindAreaEntry(area, name)) return *found;
  // Size and time 0 are placeholders that the fields of an entry line may fill in. As the entry is
  // indexed, a second line for the same absent file finds it again.
  const std::size_t index = AddAreaEntry(area, std::string(name), 0, 0);
  area.entries[index].state = EntryState::kDescribedOnly;
  return index;
}

// An entry line that does not fit: kept as read with the file its first word
// names, and so are its continuation lines.
bool KeepEntryLine(ListerState& state, BbsCursor& cursor, std::string_view line,
                   std::string_view raw, int lineNumber, const char* message, const char* fits)
    __attribute__((format(printf, 6, 0)));
bool KeepEntryLine(ListerState& state, BbsCursor& cursor, std::string_view line,
                   std::string_view raw, int lineNumber, const char* message, const char* fits) {
  const std::string_view name = line.substr(0, line.find(' '));
  const std::size_t index = EntryFor(state.area, name);
  state.area.entries[index].extras.Edit().keptLines.append(raw);
  cursor.current = index;
  cursor.keeping = true;
  return LogMisfit(cursor, name, lineNumber, message, fits);
}

// Tabs count as blanks only in the free form; the fixed layout works by columns and knows just the
// space.
bool IsFreeBlank(char c) { return c == ' ' || c == '\t'; }

// A line of a free-form files.bbs. Every line is kept in the blocks, as read.
void ParseFreeLine(ListerState& state, std::string_view line, std::string_view raw,
                   BbsCursor& cursor) {
  AreaEntries& area = state.area;
  const bool continuation =
      line.empty() || IsFreeBlank(line.front()) || line.front() == '+' || line.front() == '|';
  if (continuation) {
    if (area.blocks.empty()) area.blocks.emplace_back();  // the lines before the first entry
    area.blocks.back().lines.append(raw);
    if (line.empty() || !cursor.current) return;
    const std::size_t marker = IsFreeBlank(line.front()) ? 0 : 1;
    const std::size_t start = line.find_first_not_of(" \t", marker);
    if (start == std::string_view::npos) return;
    area.entries[*cursor.current].description.push_back(line.substr(start));
    return;
  }
  BbsBlock block;
  block.nameEnd = std::min(line.find_first_of(" \t"), line.size());
  block.name = line.substr(0, block.nameEnd);
  block.lines = raw;
  std::size_t at = std::min(line.find_first_not_of(" \t", block.nameEnd), line.size());
  block.textAt = at;
  std::optional<std::int64_t> counter;
  if (at < line.size() && line[at] == '[') {
    const std::size_t close = line.find(']', at);
    if (close != std::string_view::npos) {
      counter = ParseCounter(std::string(line.substr(at + 1, close - at - 1)));
      if (counter) {
        block.counter = *counter;
        block.counterAt = at;
        block.counterLength = close + 1 - at;
        at = std::min(line.find_first_not_of(" \t", close + 1), line.size());
      }
    }
  }
  const std::size_t index = EntryFor(area, block.name);
  AreaEntry& entry = area.entries[index];
  entry.described = true;
  // Two entries of one file: the file counts what both do (Update mode
  // writes the sum into the first).
  if (counter) entry.counter = entry.bbsCounter = AddCounts(entry.bbsCounter, *counter);
  if (at < line.size()) entry.description.push_back(line.substr(at));
  area.blocks.push_back(std::move(block));
  cursor.current = index;
}

}  // namespace

bool ReadFilesBbs(ListerState& state, const std::string& directory) {
  state.bbsHeld.reset();  // the lock of an earlier area's
  BbsCursor cursor;
  const bool update = (state.infoModes & kModeUpdate) != 0;
  bool locked = false;
  File file = update ? OpenLockedFilesBbs(directory, cursor.path, locked)
                     : OpenFilesBbs(directory, cursor.path);
  if (!file) {
    if (errno == 0) {  // passed over, logged
      state.area.bbsReadToEnd = false;
      return false;
    }
    LogMessage(kLogError, "Couldn't open neither files.bbs nor FILES.BBS! (%s)",
               std::strerror(errno));
    return true;
  }
  state.area.bbsPath = cursor.path;
  LogMessage(kLogNote, "Reading: %s", EscapeControls(cursor.path).c_str());
  if (update && IsSymbolicLink(cursor.path)) {
    LogMessage(kLogNote, "Kept %s as it is: Update mode rewrites no symbolic link.",
               EscapeControls(cursor.path).c_str());
  } else if (update && !locked) {
    state.areaFaults = true;  // logged: another run holds it
  }
  int lineNumber = 0;
  bool fits = true;
  LineReader lines(file.get(), kBbsLines);
  std::string_view raw;
  for (;;) {
    const LineStatus status = lines.Next(raw);
    if (status == LineStatus::kEnd) break;
    ++lineNumber;
    if (status != LineStatus::kLine) {
      LogReadStop(status, lines, cursor.path, lineNumber);
      state.area.bbsReadToEnd = false;
      return false;
    }
    fits = ParseBbsLine(state, LineText(raw), raw, lineNumber, cursor) && fits;
  }
  if (locked) {
    state.area.bbsRewritable = true;
    state.bbsHeld = std::move(file);  // the lock lasts until the history remembers
  }
  return fits;
}

namespace {

// Why an entry line does not fit the layout: the message (with "%d" for the
// line) and the layout word that would fit it.
struct Misfit {
  const char* message;
  const char* fits;
};

// The fields of an entry line, none for a field the layout has not or the
// line left out.
struct BbsFields {
  std::string_view name;
  std::optional<std::int64_t> size;
  std::optional<std::time_t> time;
  std::optional<std::int64_t> counter;
  std::optional<std::string_view> desc;
};

// A continuation line of the current entry: one more description line.
bool ParseContinuationLine(ListerState& state, std::string_view line, std::string_view raw,
                           int lineNumber, BbsCursor& cursor) {
  AreaEntry& entry = state.area.entries[*cursor.current];
  if (cursor.keeping) {  // it belongs to a line that did not fit
    entry.extras.Edit().keptLines.append(raw);
    return true;
  }
  const bool strict = (state.infoModes & kModeStrict) != 0;
  const std::size_t start = line.find_first_not_of(' ');
  const char* message = nullptr;
  const char* fits = kFitsFree;
  if (start == std::string_view::npos) {
    message = "Blank description line (line %d)!";
  } else if (strict && start + 1 != state.bbsLayout.back().column) {
    message = "Position mismatch (line %d)!";
    fits = "InfoMode without Strict";
  }
  if (message != nullptr) {
    entry.extras.Edit().keptLines.append(raw);
    return LogMisfit(cursor, entry.name, lineNumber, message, fits);
  }
  entry.description.push_back(line.substr(start));
  return true;
}

// Cuts the text of `field` out of `line` from the first non-blank at or
// after `scan`, which it moves past the field; `start` is where the text
// begins. Under Strict the field must begin in its column (a right-aligned
// one within its columns) and stay within them.
std::optional<Misfit> CutField(std::string_view line, const FieldDef& field, bool strict,
                               std::size_t start, std::size_t& scan, std::string_view& text) {
  const bool right = field.alignment == Alignment::kRight;
  const std::size_t first = field.column - 1u;  // index of the field's first column
  if (strict) {
    const bool placed = right ? (start >= first && start < first + field.width) : start == first;
    if (!placed) return Misfit{"Position mismatch (line %d)!", "InfoMode without Strict"};
  }
  if (field.width == 0) {
    text = line.substr(start);
    scan = line.size();
    return std::nullopt;
  }
  // A right-aligned field (the size) fills its columns up to its last one,
  // as Update mode writes it: measure it over those columns.
  std::size_t end = start + field.width;
  if (right) {
    const std::size_t boxEnd = std::max(scan, first) + field.width;
    if (start < boxEnd) end = boxEnd;
  }
  if (line.size() > end) {
    if (line[end] != ' ') return Misfit{"Maximum field width exceeded (line %d)!", kFitsFree};
    text = TrimTrailingBlanks(line.substr(start, end - start));
    scan = end + 1;
  } else {
    text = line.substr(start);
    scan = line.size();
  }
  if (strict && right && start + text.size() > first + field.width) {
    return Misfit{"Maximum field width exceeded (line %d)!", kFitsFree};
  }
  return std::nullopt;
}

// Reads the text of `field` into its place in `fields`.
std::optional<Misfit> ReadField(const FieldDef& field, std::string_view text, BbsFields& fields) {
  switch (field.kind) {
    case FieldKind::kName:
      if (field.format == kNameDos && !IsDosName(text)) {
        return Misfit{"No DOS-style filename (line %d)!", "NameFormat Long"};
      }
      fields.name = text;
      break;
    case FieldKind::kSize:
      fields.size = ParseBbsSize(std::string(text));
      if (*fields.size < 0) return Misfit{"Syntax error for size field (line %d)!", kFitsFree};
      break;
    case FieldKind::kDate:
      fields.time = ReadBbsDate(text, field);
      if (!fields.time) return Misfit{"Syntax error for date field (line %d)!", kFitsFree};
      break;
    case FieldKind::kCounter:
      fields.counter = ReadBbsCounter(text, field);
      if (!fields.counter) return Misfit{"Syntax error for counter field (line %d)!", kFitsFree};
      break;
    case FieldKind::kDesc:
      fields.desc = text;
      break;
  }
  return std::nullopt;
}

// The fields of an entry line, every one checked before the entry takes any
// of them. Under Skips a line may end before a field other than the name.
std::optional<Misfit> ReadEntryFields(const ListerState& state, std::string_view line,
                                      BbsFields& fields) {
  const bool strict = (state.infoModes & kModeStrict) != 0;
  const bool skips = (state.infoModes & kModeSkips) != 0;
  std::size_t scan = 0;  // index of the scan position; its column is scan + 1
  for (const FieldDef& field : state.bbsLayout) {
    const std::size_t start = line.find_first_not_of(' ', scan);
    if (start == std::string_view::npos) {
      if (skips && field.kind != FieldKind::kName) break;
      return Misfit{"Missing data fields (line %d)!", "InfoMode Skips"};
    }
    std::string_view text;
    if (std::optional<Misfit> misfit = CutField(line, field, strict, start, scan, text)) {
      return misfit;
    }
    if (std::optional<Misfit> misfit = ReadField(field, text, fields)) return misfit;
  }
  return std::nullopt;
}

// The entry of the line's file takes its fields; a second entry of one file
// adds its description and counts to the first.
void TakeEntryFields(ListerState& state, const BbsFields& fields, BbsCursor& cursor) {
  const std::size_t index = EntryFor(state.area, fields.name);
  AreaEntry& entry = state.area.entries[index];
  if (entry.described) entry.extras.Edit().duplicateAt.push_back(entry.description.size());
  entry.described = true;
  if (fields.size && entry.state == EntryState::kDescribedOnly) entry.size = *fields.size;
  if (fields.time && entry.time == 0) entry.time = *fields.time;
  if (fields.counter) {
    entry.counter = entry.bbsCounter = AddCounts(entry.bbsCounter, *fields.counter);
  }
  if (fields.desc) entry.description.push_back(*fields.desc);
  cursor.current = index;
  cursor.keeping = false;
}

}  // namespace

bool ParseBbsLine(ListerState& state, std::string_view line, std::string_view raw, int lineNumber,
                  BbsCursor& cursor) {
  const Layout& layout = state.bbsLayout;
  if (layout.empty()) return false;
  if (IsFreeLayout(layout)) {
    ParseFreeLine(state, line, raw, cursor);
    return true;
  }
  // The lines before the first entry (a heading of the sysop's) belong to
  // no file: Update mode writes them back first, as they were.
  const bool leading = !cursor.current;
  if (line.empty() || (leading && line.front() == ' ')) {
    if (leading) state.area.leadingLines.append(raw);
    return true;
  }
  if (line.front() == ' ') return ParseContinuationLine(state, line, raw, lineNumber, cursor);
  BbsFields fields;
  if (const std::optional<Misfit> misfit = ReadEntryFields(state, line, fields)) {
    return KeepEntryLine(state, cursor, line, raw, lineNumber, misfit->message, misfit->fits);
  }
  TakeEntryFields(state, fields, cursor);
  return true;
}

// Slots hold entry positions, which a reordering makes stale. Among entries of the same name, the
// first in the new order is found afterwards.
void IndexAreaEntries(AreaEntries& area) {
  // Doubled until at most half the slots can fill: 600 entries need 1202, which gives 2048.
  std::size_t slots = kFirstIndexSize;
  while (slots < 2 * (area.entries.size() + 1)) slots *= 2;
  area.byName.assign(slots, 0);
  area.indexed = 0;
  for (std::size_t i = 0; i < area.entries.size(); ++i) IndexEntry(area, i);
}

std::optional<std::string> ReadDirBbs(const std::string& directory, DirBbsRead* read) {
  DirBbsRead ignored = DirBbsRead::kTitle;
  DirBbsRead& outcome = read != nullptr ? *read : ignored;
  std::string path;
  File file = OpenFirstOf(directory, kDirBbsNames, path);
  if (!file) {
    if (errno == ENOENT) {
      outcome = DirBbsRead::kMissing;
      return std::nullopt;
    }
    if (errno == 0) {  // passed over, logged
      outcome = DirBbsRead::kFailed;
      return std::nullopt;
    }
    LogMessage(kLogError, "Couldn't open neither dir.bbs nor DIR.BBS! (%s)", std::strerror(errno));
    outcome = DirBbsRead::kFailed;
    return std::nullopt;
  }
  LogMessage(kLogNote, "Reading: %s", EscapeControls(path).c_str());
  LineReader lines(file.get(), kBbsLines);
  std::string_view raw;
  const LineStatus status = lines.Next(raw);
  if (status == LineStatus::kEnd) {
    outcome = DirBbsRead::kNoTitle;
    return std::nullopt;
  }
  if (status != LineStatus::kLine) {
    LogReadStop(status, lines, path, 1);
    outcome = DirBbsRead::kFailed;
    return std::nullopt;
  }
  const std::string_view line = LineText(raw);
  outcome = line.empty() ? DirBbsRead::kNoTitle : DirBbsRead::kTitle;
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

bool ParseDate(const std::string& year, const std::string& month, const std::string& day,
               std::tm& result) {
  constexpr int kCenturyPivot = 70;  // two-digit years below it are in the 2000s
  // Cleared first, so a refused date leaves an all-zero `result` and no half-filled one.
  result = std::tm{};
  int y = ParseNumber(year.c_str());
  const int m = ParseNumber(month.c_str());
  const int d = ParseNumber(day.c_str());
  if (y >= 0 && y < kCenturyPivot) {
    y += 2000;
  } else if (y >= kCenturyPivot && y <= 99) {
    // What is left below 1000 after this, negative numbers and 100 to 999, is refused.
    y += 1900;
  } else if (y < 1000) {
    return false;
  }
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  // std::tm counts years from 1900 and months from 0: 2024-03-09 becomes 124, 2 and 9.
  result.tm_year = y - 1900;
  result.tm_mon = m - 1;
  result.tm_mday = d;
  result.tm_isdst = 0;
  return true;
}

std::int64_t ParseBbsSize(const std::string& text) {
  const std::int64_t size = ParseSize(text.c_str());
  // The length test also protects the look at the last but one character below.
  if (size != kInvalidNumber || text.size() < 2) return size;
  const char unit = text.back();
  const bool unitLetter = unit == 'k' || unit == 'M' || unit == 'G';
  // The letter has to follow a digit directly. "976k" is tried again as "976kB"; "12 k" keeps the
  // invalid result.
  if (!unitLetter || !std::isdigit(static_cast<unsigned char>(text[text.size() - 2]))) return size;
  return ParseSize((text + "B").c_str());
}
