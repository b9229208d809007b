#include "list/files_bbs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <memory>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/values.h"

namespace {

constexpr const char* kFilesBbsNames[] = {"files.bbs", "FILES.BBS"};
constexpr const char* kDirBbsNames[] = {"dir.bbs", "DIR.BBS"};

struct DirCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

// Opens the first of `names` in `directory` that opens for reading.
File OpenFirstOf(const std::string& directory, std::span<const char* const> names,
                 std::string& path) {
  for (const char* name : names) {
    path = BuildPath(directory, name);
    File file(std::fopen(path.c_str(), "r"));
    if (file) return file;
  }
  path.clear();
  return nullptr;
}

// One line feed is gone already; one carriage return goes too.
std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool FieldError(const char* format, int lineNumber) __attribute__((format(printf, 1, 0)));
bool FieldError(const char* format, int lineNumber) {
  LogMessage(kLogError, format, lineNumber);
  return false;
}

// The date of a files.bbs field as a time value; none when it is no date.
std::optional<std::time_t> ReadBbsDate(std::string_view text, const FieldDef& field) {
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
  const std::time_t time = std::mktime(&date);
  if (time == static_cast<std::time_t>(-1)) return std::nullopt;
  return time;
}

// The counter of a files.bbs field, "[ 12]" filling the field's width.
std::optional<std::uint16_t> ReadBbsCounter(std::string_view text, const FieldDef& field) {
  if (text.size() != field.width || text.front() != '[' || text.back() != ']') return std::nullopt;
  const std::string digits(text.substr(1, text.size() - 2));
  const std::int32_t value = ParseNumber(digits.c_str());
  if (value < 0 || value > UINT16_MAX) return std::nullopt;
  return static_cast<std::uint16_t>(value);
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

constexpr std::size_t kFirstIndexSize = 1024;

// The slot of `name`: the one holding an entry of that name, or the free
// slot where it goes. A slot keeps the upper half of the name's hash beside
// the entry position, so that probing past other names rarely has to look at
// their entries.
std::size_t NameSlot(const AreaEntries& area, std::string_view name) {
  const std::uint64_t hash = std::hash<std::string_view>{}(name);
  const std::uint64_t tag = hash >> 32 << 32;
  const std::size_t mask = area.byName.size() - 1;
  std::size_t slot = hash & mask;
  for (std::uint64_t held; (held = area.byName[slot]) != 0; slot = (slot + 1) & mask) {
    if ((held >> 32 << 32) == tag && area.entries[(held & 0xffffffffu) - 1].name == name) break;
  }
  return slot;
}

std::uint64_t SlotValue(std::string_view name, std::size_t index) {
  return (std::hash<std::string_view>{}(name) >> 32 << 32) | (index + 1);
}

void IndexEntry(AreaEntries& area, std::size_t index) {
  const std::string& name = area.entries[index].name;
  const std::size_t slot = NameSlot(area, name);
  if (area.byName[slot] != 0) return;  // an earlier entry of that name stays the one found
  area.byName[slot] = SlotValue(name, index);
  ++area.indexed;
}

// Keeps the index at most half full; rebuilt in entry order, so the first
// entry of a name is still the one found.
void GrowIndex(AreaEntries& area) {
  if (2 * (area.indexed + 1) <= area.byName.size()) return;
  area.byName.assign(std::max(kFirstIndexSize, 2 * area.byName.size()), 0);
  area.indexed = 0;
  for (std::size_t i = 0; i < area.entries.size(); ++i) IndexEntry(area, i);
}

}  // namespace

std::size_t AddAreaEntry(AreaEntries& area, std::string name, std::int64_t size, std::time_t time) {
  const std::size_t index = area.entries.size();
  area.entries.push_back(AreaEntry{std::move(name), size, time, 0, EntryState::kNone, {}});
  GrowIndex(area);
  IndexEntry(area, index);
  return index;
}

std::optional<std::size_t> FindAreaEntry(const AreaEntries& area, std::string_view name) {
  if (area.byName.empty()) return std::nullopt;
  const std::uint64_t found = area.byName[NameSlot(area, name)];
  if (found == 0) return std::nullopt;
  return (found & 0xffffffffu) - 1;
}

bool ScanAreaFiles(ListerState& state, const std::string& directory) {
  Directory listing(opendir(directory.c_str()));
  if (!listing) {
    LogMessage(kLogError, "Can't access directory: %s!", directory.c_str());
    return false;
  }
  // Entries are examined relative to the open directory, so the working
  // directory never changes.
  const int directoryFd = dirfd(listing.get());
  bool added = false;
  while (const dirent* entry = readdir(listing.get())) {
    struct stat status {};
    if (fstatat(directoryFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode) || status.st_size > INT32_MAX) continue;
    const std::size_t index =
        AddAreaEntry(state.area, entry->d_name, status.st_size, status.st_mtime);
    state.area.entries[index].state =
        IsExcluded(state.excludes, entry->d_name) ? EntryState::kExcluded : EntryState::kListed;
    ++state.fileCount;
    state.byteCount += status.st_size;
    added = true;
  }
  return added;
}

File OpenFilesBbs(const std::string& directory, std::string& path) {
  return OpenFirstOf(directory, kFilesBbsNames, path);
}

bool ReadFilesBbs(ListerState& state, const std::string& directory) {
  std::string path;
  File file = OpenFilesBbs(directory, path);
  if (!file) {
    LogMessage(kLogError, "Couldn't open neither files.bbs nor FILES.BBS!");
    return true;
  }
  LogMessage(kLogNote, "Reading: %s", path.c_str());
  std::optional<std::size_t> current;
  int lineNumber = 0;
  LineBuffer buffer;
  std::string_view line;
  for (;;) {
    const LineStatus status = ReadLine(file.get(), buffer, line);
    if (status == LineStatus::kEnd) break;
    if (status == LineStatus::kOverflow) {
      LogMessage(kLogError, "Input overflow for %s!", path.c_str());
      break;
    }
    ++lineNumber;
    line = WithoutCarriageReturn(line);
    if (line.empty()) continue;
    if (!ParseBbsLine(state, line, lineNumber, current)) return false;
  }
  return true;
}

bool ParseBbsLine(ListerState& state, std::string_view line, int lineNumber,
                  std::optional<std::size_t>& current) {
  const Layout& layout = state.bbsLayout;
  if (layout.empty()) return false;
  if (line.empty()) return true;
  const bool strict = (state.infoModes & kModeStrict) != 0;

  if (line.front() == ' ') {  // a continuation line
    if (!current) return true;
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    if (strict && start + 1 != layout.back().column) {
      return FieldError("Position mismatch (line %d)!", lineNumber);
    }
    state.area.entries[*current].description.emplace_back(line.substr(start));
    return true;
  }

  std::size_t scan = 0;  // index of the scan position; its column is scan + 1
  for (const FieldDef& field : layout) {
    std::size_t start = line.find_first_not_of(' ', scan);
    if (start == std::string_view::npos) {
      if ((state.infoModes & kModeSkips) != 0 && field.kind != FieldKind::kName) return true;
      return FieldError("Missing data fields (line %d)!", lineNumber);
    }
    const bool right = field.alignment == Alignment::kRight;
    const std::size_t first = field.column - 1u;  // index of the field's first column
    if (strict) {
      const bool placed = right ? (start >= first && start < first + field.width) : start == first;
      if (!placed) return FieldError("Position mismatch (line %d)!", lineNumber);
    }

    std::string_view text;
    if (field.width == 0) {
      text = line.substr(start);
      scan = line.size();
    } else {
      // A right-aligned field (the size) fills its columns up to its last
      // one, as Update mode writes it: measure it over those columns.
      std::size_t end = start + field.width;
      if (right) {
        const std::size_t boxEnd = std::max(scan, first) + field.width;
        if (start < boxEnd) end = boxEnd;
      }
      if (line.size() > end) {
        if (line[end] != ' ')
          return FieldError("Maximum field width exceeded (line %d)!", lineNumber);
        text = TrimTrailingBlanks(line.substr(start, end - start));
        scan = end + 1;
      } else {
        text = line.substr(start);
        scan = line.size();
      }
      if (strict && right && start + text.size() > first + field.width) {
        return FieldError("Maximum field width exceeded (line %d)!", lineNumber);
      }
    }

    switch (field.kind) {
      case FieldKind::kName: {
        if (field.format == kNameDos && !IsDosName(text)) {
          return FieldError("No DOS-style filename (line %d)!", lineNumber);
        }
        current = FindAreaEntry(state.area, text);
        if (!current) {
          current = AddAreaEntry(state.area, std::string(text), 0, 0);
          state.area.entries[*current].state = EntryState::kDescribedOnly;
        }
        break;
      }
      case FieldKind::kSize: {
        const std::int64_t size = ParseBbsSize(std::string(text));
        if (size < 0) return FieldError("Syntax error for size field (line %d)!", lineNumber);
        AreaEntry& entry = state.area.entries[*current];
        if (entry.state == EntryState::kDescribedOnly) entry.size = size;
        break;
      }
      case FieldKind::kDate: {
        const std::optional<std::time_t> time = ReadBbsDate(text, field);
        if (!time) return FieldError("Syntax error for date field (line %d)!", lineNumber);
        AreaEntry& entry = state.area.entries[*current];
        if (entry.time == 0) entry.time = *time;
        break;
      }
      case FieldKind::kCounter: {
        const std::optional<std::uint16_t> counter = ReadBbsCounter(text, field);
        if (!counter) return FieldError("Syntax error for counter field (line %d)!", lineNumber);
        state.area.entries[*current].counter = *counter;
        break;
      }
      case FieldKind::kDesc:
        state.area.entries[*current].description.emplace_back(text);
        break;
    }
  }
  return true;
}

std::optional<std::string> ReadDirBbs(const std::string& directory) {
  std::string path;
  File file = OpenFirstOf(directory, kDirBbsNames, path);
  if (!file) {
    LogMessage(kLogError, "Couldn't open neither dir.bbs nor DIR.BBS!");
    return std::nullopt;
  }
  LogMessage(kLogNote, "Reading: %s", path.c_str());
  LineBuffer buffer;
  std::string_view line;
  const LineStatus status = ReadLine(file.get(), buffer, line);
  if (status == LineStatus::kOverflow) {
    LogMessage(kLogError, "Input overflow for %s!", path.c_str());
    return std::nullopt;
  }
  line = WithoutCarriageReturn(line);
  if (status != LineStatus::kLine || line.empty()) return std::nullopt;
  return std::string(line);
}

bool ParseDate(const std::string& year, const std::string& month, const std::string& day,
               std::tm& result) {
  constexpr int kCenturyPivot = 70;  // two-digit years below it are in the 2000s
  result = std::tm{};
  int y = ParseNumber(year.c_str());
  const int m = ParseNumber(month.c_str());
  const int d = ParseNumber(day.c_str());
  if (y >= 0 && y < kCenturyPivot) {
    y += 2000;
  } else if (y >= kCenturyPivot && y <= 99) {
    y += 1900;
  } else if (y < 1000) {
    return false;
  }
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  result.tm_year = y - 1900;
  result.tm_mon = m - 1;
  result.tm_mday = d;
  result.tm_isdst = 0;
  return true;
}

std::int64_t ParseBbsSize(const std::string& text) {
  const std::int64_t size = ParseSize(text.c_str());
  if (size != kInvalidNumber || text.size() < 2) return size;
  const char unit = text.back();
  const bool unitLetter = unit == 'k' || unit == 'M' || unit == 'G';
  if (!unitLetter || !std::isdigit(static_cast<unsigned char>(text[text.size() - 2]))) return size;
  return ParseSize((text + "B").c_str());
}
