// SPDX-License-Identifier: MIT
#include "list/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "common/config.h"
#include "common/line_reader.h"
#include "common/lock.h"
#include "common/log.h"
#include "common/values.h"
#include "list/counters.h"
#include "list/diz.h"
#include "list/files_bbs.h"

namespace {

constexpr std::size_t kMaxCutRoom = 4094;  // a description is cut only to 2..4094 characters
constexpr std::size_t kBbsMaxLine = kMaxLineLength - 1;  // 4094 and a line feed read back whole
constexpr std::size_t kColumnTextRoom = 32;              // one size, date or counter column
constexpr char kUnitLetters[] = "kMGTPE";                // one per division by 1024

// The description lines after the first, for a range-for.
struct FurtherLines {
  explicit FurtherLines(const DescriptionLines& lines)
      : first(lines.empty() ? lines.end() : std::next(lines.begin())), last(lines.end()) {}
  DescriptionLines::Iterator begin() const { return first; }
  DescriptionLines::Iterator end() const { return last; }
  DescriptionLines::Iterator first;
  DescriptionLines::Iterator last;
};

// A description shown in a list stops one column before the line limit,
// its last character replaced by '~'.
void CutDescription(std::string& text, int lineLimit, int column) {
  const int room = lineLimit - column;
  if (room > 1 && static_cast<std::size_t>(room) <= kMaxCutRoom &&
      text.size() > static_cast<std::size_t>(room)) {
    text.resize(static_cast<std::size_t>(room));
    text.back() = '~';
  }
}

// The number right-aligned in `width` columns, as "%*lld" writes it.
std::string RightAligned(long long value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

// Appends up to `count` characters `c`, never beyond the record room.
void FillChars(std::string& record, char c, std::size_t count) {
  const std::size_t room = kRecordRoom - std::min(record.size(), kRecordRoom);
  record.append(std::min(count, room), c);
}

void AppendCut(std::string& record, std::string_view text) {
  const std::size_t room = kRecordRoom - std::min(record.size(), kRecordRoom);
  record.append(text.substr(0, room));
}

// The text of one field; empty when the field shows nothing for this entry.
std::string FieldText(const AreaEntry& entry, const FieldDef& field, int lineLimit,
                      EntryTarget target, bool& printable) {
  char text[kColumnTextRoom];
  switch (field.kind) {
    case FieldKind::kName: {
      std::string name = entry.name.substr(0, field.width);
      if (entry.name.size() > field.width) {
        // A cut name can never be matched again, so files.bbs leaves it out.
        if (target == EntryTarget::kFilesBbs) printable = false;
        if (!name.empty()) name.back() = '*';
      } else if (field.format == kNameDos && !IsDosName(entry.name)) {
        printable = false;
      } else if (target == EntryTarget::kFilesBbs &&
                 (name.starts_with(' ') || name.ends_with(' '))) {
        // Read back, a leading blank makes a continuation line and trailing
        // blanks before the next field are cut: the name would not match.
        printable = false;
      }
      return name;
    }
    case FieldKind::kSize:
      // Both formats show the byte count while it fits its columns, and a
      // unit letter once it does not: a capped count would be a wrong size.
      if (!FormatSizeColumn(entry.size, field.width, text, sizeof text)) return {};
      return text;
    case FieldKind::kDate: {
      std::tm local{};
      if (localtime_r(&entry.time, &local) == nullptr) return {};
      const bool us = field.format == kDateUs;
      const std::size_t room = us ? 9 : 11;  // 8 or 10 characters and the terminator
      if (std::strftime(text, room, us ? "%m-%d-%y" : "%Y-%m-%d", &local) == 0) return {};
      return text;
    }
    case FieldKind::kCounter: {
      const int digits = field.width - 2;
      std::string counter = "[";
      counter.append(RightAligned(ClampDigits(entry.counter, digits), digits)).push_back(']');
      return counter;
    }
    case FieldKind::kDesc: {
      std::string desc(entry.description.empty() ? "n/a" : entry.description.front());
      if (target == EntryTarget::kFileList) CutDescription(desc, lineLimit, field.column);
      return desc;
    }
  }
  return {};
}

// Writes `text` and a line feed; for files.bbs only a line that reads back whole.
bool WriteLine(std::FILE* stream, const std::string& text, EntryTarget target) {
  if (target == EntryTarget::kFilesBbs && text.size() > kBbsMaxLine) return false;
  return std::fputs(text.c_str(), stream) >= 0 && std::fputc('\n', stream) != EOF;
}

// A write error on the list ends the line that was writing.
bool ListWritten(ListerState& state) {
  std::FILE* list = state.listFile.get();
  if (std::fflush(list) == 0 && !std::ferror(list)) return true;
  if (!state.listWriteError) {
    LogMessage(kLogError, "Write error for filelist (%s)! (%s)",
               EscapeControls(state.listPath).c_str(), std::strerror(errno));
  }
  state.listWriteError = true;
  return false;
}

bool WriteAreaBlock(ListerState& state, const std::string& title,
                    const std::optional<std::string>& infoLine,
                    const std::vector<AreaEntry>& listed) {
  std::FILE* list = state.listFile.get();
  const int lineLimit = LineLimit(state.listLayout);
  const std::string dashes(std::min<std::size_t>(lineLimit, kMaxLineLength), '-');
  std::fprintf(list, "\n%s\n%s\n", dashes.c_str(), title.c_str());
  if (infoLine) std::fprintf(list, "%s\n", infoLine->c_str());
  std::fprintf(list, "%s\n", dashes.c_str());
  for (const AreaEntry& entry : listed) {
    if (!WriteEntry(list, entry, state.listLayout, lineLimit, EntryTarget::kFileList)) break;
  }
  return ListWritten(state);
}

// The lines of a file in a free-form files.bbs, as Update mode adds it: the
// name, blanks up to the description column (one at least), the counter when
// it has one, the description ("n/a" without one); further description lines
// start at the description column. None for a name that would not read back.
std::optional<std::string> FreeRecord(const AreaEntry& entry, std::string_view lineEnd) {
  const std::string& name = entry.name;
  if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos || name.front() == '+' ||
      name.front() == '|') {
    return std::nullopt;
  }
  const std::size_t descIndex = kFreeDescColumn - 1u;
  std::string record = name;
  record.append(name.size() < descIndex ? descIndex - name.size() : 1, ' ');
  const std::string_view first = entry.description.empty() ? "n/a" : entry.description.front();
  // A description that begins with '[' would be read as the counter.
  if (entry.counter != 0 || first.starts_with('[')) {
    record += "[" + std::to_string(entry.counter) + "] ";
  }
  record.append(first).append(lineEnd);
  for (std::string_view line : FurtherLines(entry.description)) {
    record.append(descIndex, ' ').append(line).append(lineEnd);
  }
  return record;
}

// Whether every line of `text` reads back whole.
bool LinesReadBack(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end - start > kBbsMaxLine) return false;
    start = end + 1;
  }
  return true;
}

// The lines of a block whose file's counter changed: the counter put into
// its entry line, the rest as it was.
std::string WithCounter(const BbsBlock& block, std::int64_t counter) {
  std::string lines = block.lines;
  const std::string mark = "[" + std::to_string(counter) + "]";
  const std::size_t lineEnd = std::min(lines.find('\n'), lines.size());
  const std::size_t textEnd = lineEnd > 0 && lines[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
  if (block.counterAt != std::string::npos) {
    lines.replace(block.counterAt, block.counterLength, mark);
  } else if (block.textAt < textEnd) {
    lines.insert(block.textAt, mark + " ");
  } else {
    lines.insert(block.nameEnd, " " + mark);
  }
  return lines;
}

// A free-form files.bbs as Update mode writes it: every block as it was read,
// then the files that it did not name yet, by name, with the line end the
// file uses. Nothing is taken out: a line whose first word names no file may
// as well be the sysop's heading as the entry of a file that is gone. Of two
// entries of one file the first carries its count, the others 0.
bool WriteFreeFilesBbs(std::FILE* out, const AreaEntries& area) {
  std::string_view lineEnd = "\n";
  for (const BbsBlock& block : area.blocks) {
    const std::size_t feed = block.lines.find('\n');
    if (feed == std::string::npos) continue;
    if (feed > 0 && block.lines[feed - 1] == '\r') lineEnd = "\r\n";
    break;
  }
  std::string text;
  std::vector<bool> written(area.entries.size(), false);
  for (const BbsBlock& block : area.blocks) {
    const std::optional<std::size_t> index =
        block.name.empty() ? std::nullopt : FindAreaEntry(area, block.name);
    if (!index) {
      text += block.lines;
      continue;
    }
    const std::int64_t counter = written[*index] ? 0 : area.entries[*index].counter;
    written[*index] = true;
    text += block.counter == counter ? block.lines : WithCounter(block, counter);
  }
  std::vector<const AreaEntry*> added;
  for (const AreaEntry& entry : area.entries) {
    if (entry.state == EntryState::kListed && !entry.described) added.push_back(&entry);
  }
  std::stable_sort(added.begin(), added.end(),
                   [](const AreaEntry* a, const AreaEntry* b) { return a->name < b->name; });
  for (const AreaEntry* entry : added) {
    const std::optional<std::string> record = FreeRecord(*entry, lineEnd);
    if (!record) continue;
    if (!text.empty() && !text.ends_with('\n')) text += lineEnd;
    text += *record;
  }
  return LinesReadBack(text) && std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// Writes a listed file into a fixed-layout files.bbs: once for each entry
// line it had, the first with its count and the first entry's description
// lines, the others with 0 and their own.
bool WriteFixedEntry(std::FILE* out, const AreaEntry& entry, const Layout& layout) {
  const std::vector<std::size_t>& duplicateAt = entry.extras->duplicateAt;
  if (duplicateAt.empty()) {
    return WriteEntry(out, entry, layout, kBbsLineLimit, EntryTarget::kFilesBbs);
  }
  AreaEntry part = entry;
  auto line = entry.description.begin();
  std::size_t at = 0;  // the index of `line`
  for (std::size_t i = 0; i <= duplicateAt.size(); ++i) {
    const std::size_t end = i < duplicateAt.size() ? duplicateAt[i] : entry.description.size();
    part.description.clear();
    for (; at < end; ++at, ++line) part.description.push_back(*line);
    part.counter = i == 0 ? entry.counter : 0;
    if (!WriteEntry(out, part, layout, kBbsLineLimit, EntryTarget::kFilesBbs)) return false;
  }
  return true;
}

// A fixed-layout files.bbs as Update mode writes it: the lines before its
// first entry as they were read, then by name every listed file laid out
// anew, and the lines that did not fit as they were read.
bool WriteFixedFilesBbs(std::FILE* out, const AreaEntries& area, const Layout& layout) {
  if (std::fwrite(area.leadingLines.data(), 1, area.leadingLines.size(), out) !=
      area.leadingLines.size()) {
    return false;
  }
  if (!area.leadingLines.empty() && !area.leadingLines.ends_with('\n') &&
      std::fputc('\n', out) == EOF) {
    return false;
  }
  for (const AreaEntry& entry : area.entries) {
    const bool listed = entry.state == EntryState::kListed;
    const std::string& keptLines = entry.extras->keptLines;
    if (listed && (entry.described || keptLines.empty()) && !WriteFixedEntry(out, entry, layout)) {
      return false;
    }
    // Kept: the lines of a listed file, and those of no file found (a line
    // that did not fit may name no file at all). A deleted file's go with it.
    if ((listed || !entry.described) && !keptLines.empty()) {
      if (std::fwrite(keptLines.data(), 1, keptLines.size(), out) != keptLines.size()) {
        return false;
      }
      if (!keptLines.ends_with('\n') && std::fputc('\n', out) == EOF) return false;
    }
  }
  return true;
}

// A name's first eight bytes as a number that orders as the bytes do (a
// shorter name padded with zeros, which no name holds).
std::uint64_t NamePrefix(const std::string& name) {
  constexpr std::size_t kPrefixBytes = sizeof(std::uint64_t);
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < kPrefixBytes; ++i) {
    prefix = prefix << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  }
  return prefix;
}

// The place of an entry in the order by name: sorted as small keys that
// mostly decide by their prefix alone, the entries moved once afterwards.
struct SortKey {
  std::uint64_t prefix;
  std::uint32_t index;  // where the entry stands before sorting
};

// Orders the entries by name, bytes compared, entries of one name in the
// order they had.
void SortByName(std::vector<AreaEntry>& entries) {
  const auto byName = [](const AreaEntry& a, const AreaEntry& b) { return a.name < b.name; };
  if (std::is_sorted(entries.begin(), entries.end(), byName)) return;
  std::vector<SortKey> keys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keys[i] = {NamePrefix(entries[i].name), static_cast<std::uint32_t>(i)};
  }
  std::sort(keys.begin(), keys.end(), [&entries](const SortKey& a, const SortKey& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int order = entries[a.index].name.compare(entries[b.index].name);
    return order != 0 ? order < 0 : a.index < b.index;
  });
  // Position `to` takes the entry at keys[to].index; each cycle of moves
  // ends where it began.
  for (std::size_t start = 0; start < keys.size(); ++start) {
    if (keys[start].index == start) continue;
    AreaEntry held = std::move(entries[start]);
    std::size_t to = start;
    for (std::size_t from = keys[to].index; from != start; from = keys[to].index) {
      entries[to] = std::move(entries[from]);
      keys[to].index = static_cast<std::uint32_t>(to);
      to = from;
    }
    entries[to] = std::move(held);
    keys[to].index = static_cast<std::uint32_t>(to);
  }
}

// One directory of an area: its files, its files.bbs, and in Update mode its
// files.bbs written anew; its files to list go to `listed`. Subdirectories
// follow, `depth` levels down; one that fails is a fault of the run, not of
// the area.
bool ProcessDirectory(ListerState& state, const std::string& directory, int depth,
                      std::vector<AreaEntry>& listed) {
  state.area = AreaEntries{};
  std::vector<std::string> subdirectories;
  if (!ScanAreaFiles(state, directory, depth > 0 ? &subdirectories : nullptr)) return false;
  const bool filesBbs = (state.infoModes & kModeFilesBbs) != 0;
  if (filesBbs && !ReadFilesBbs(state, directory)) state.areaFaults = true;
  if ((state.infoModes & kModeDiz) != 0) AddArchiveDescriptions(state, directory);
  SortAreaEntries(state.area);
  const bool update = filesBbs && (state.infoModes & kModeUpdate) != 0;
  std::vector<CountedFile> counted;
  const bool countsKept = CountAreaDownloads(state, directory, update, counted);
  if (update) {
    // The new files.bbs replaces the old one before the history remembers
    // what it counted; a run that stops between the two is recognised by
    // the next one (history/downloads.h), so no download counts twice.
    if (!countsKept) {
      LogMessage(kLogError, "Kept %s as it was: the history cannot be written!",
                 EscapeControls(state.area.bbsPath).c_str());
      state.areaFaults = true;
    } else if (RewriteFilesBbs(state, directory)) {
      static_cast<void>(RememberCounted(state, counted));  // the list is written either way
    }
    state.bbsHeld.reset();  // its lock with it
  }
  // The first directory's entries become the list's, so that a large area
  // is never held twice.
  std::vector<AreaEntry>& entries = state.area.entries;
  if (listed.empty()) {
    listed = std::move(entries);
    std::erase_if(listed,
                  [](const AreaEntry& entry) { return entry.state != EntryState::kListed; });
  } else {
    for (AreaEntry& entry : entries) {
      if (entry.state == EntryState::kListed) listed.push_back(std::move(entry));
    }
  }
  state.area = AreaEntries{};
  std::sort(subdirectories.begin(), subdirectories.end());
  for (const std::string& name : subdirectories) {
    const std::string path = BuildPath(directory, name);
    LogMessage(kLogNote, "Processing path: %s", EscapeControls(path).c_str());
    if (!ProcessDirectory(state, path, depth - 1, listed)) state.areaFaults = true;
  }
  return true;
}

// The temporary name of a list being written: its path and six characters.
constexpr const char* kTemporarySuffix = ".XXXXXX";
constexpr std::size_t kTemporarySuffixLength = 7;

// The file a new list replaces: the one a symbolic link at `path` points
// to, else `path` itself.
std::string ReplacedList(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? path : real.string();
}

}  // namespace

int LineLimit(const Layout& layout) {
  for (const FieldDef& field : layout) {
    if (field.kind == FieldKind::kDesc && field.width != 0) return field.column + field.width - 1;
  }
  return kDefaultLineLimit;
}

std::int64_t ClampDigits(std::int64_t value, int digits) {
  std::int64_t power = 1;
  for (int i = 0; i < digits; ++i) power *= 10;
  return value < power ? value : power - 1;
}

bool FormatSizeColumn(std::int64_t size, int width, char* buffer, std::size_t bufferSize) {
  constexpr int kMinWidth = 4;
  if (buffer == nullptr || width < kMinWidth || static_cast<std::size_t>(width) >= bufferSize) {
    return false;
  }
  std::int64_t limit = ClampDigits(INT64_MAX, width) + 1;  // 10 to the power width
  std::size_t steps = 0;
  while (size >= limit && steps < sizeof kUnitLetters - 1) {
    size /= 1024;
    ++steps;
    if (steps == 1) limit /= 10;  // the unit letter takes one column
  }
  std::string text = steps > 0 ? RightAligned(size, width - 1) + kUnitLetters[steps - 1]
                               : RightAligned(size, width);
  if (text.size() >= bufferSize) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return !text.empty();
}

void SortAreaEntries(AreaEntries& area) {
  std::vector<std::uint64_t>().swap(area.byName);  // freed while the sort keys take its room
  area.indexed = 0;
  SortByName(area.entries);
  IndexAreaEntries(area);  // the positions moved
}

bool WriteEntry(std::FILE* stream, const AreaEntry& entry, const Layout& layout, int lineLimit,
                EntryTarget target) {
  if (stream == nullptr) return false;
  // The reader takes one carriage return from the end of every line, and a
  // files.bbs line may have ended in two (CR CR LF). Description lines go to
  // a files.bbs as they will read back: without carriage returns at their
  // ends, and none that is left empty, which would read back blank.
  const auto unreadable = [](std::string_view line) {
    return line.empty() || line.ends_with('\r');
  };
  if (target == EntryTarget::kFilesBbs &&
      std::any_of(entry.description.begin(), entry.description.end(), unreadable)) {
    AreaEntry readable = entry;
    readable.description.clear();
    for (std::string_view line : entry.description) {
      while (line.ends_with('\r')) line.remove_suffix(1);
      if (!line.empty()) readable.description.push_back(line);
    }
    return WriteEntry(stream, readable, layout, lineLimit, target);
  }
  if (IsFreeLayout(layout)) {
    const std::optional<std::string> record = FreeRecord(entry, "\n");
    if (!record) return true;
    return (target == EntryTarget::kFileList || LinesReadBack(*record)) &&
           std::fputs(record->c_str(), stream) >= 0;
  }
  std::string record;
  int line = 1;
  std::size_t columnCount = 0;  // characters on the current output line
  bool printable = true;
  const FieldDef* descField = nullptr;
  for (const FieldDef& field : layout) {
    if (field.kind == FieldKind::kDesc) descField = &field;
    const std::string text = FieldText(entry, field, lineLimit, target, printable);
    if (text.empty()) {
      // Passed over in a list; a files.bbs line without it would not read back.
      if (target == EntryTarget::kFilesBbs) return false;
      continue;
    }
    for (; line < field.line; ++line) {
      record.push_back('\n');
      columnCount = 0;
    }
    std::size_t blanks = 0;
    if (field.column > columnCount + 1) blanks = field.column - columnCount - 1;
    if (field.alignment == Alignment::kRight && field.width > text.size()) {
      blanks += field.width - text.size();
    }
    const std::size_t before = record.size();
    FillChars(record, ' ', blanks);
    AppendCut(record, text);
    columnCount += record.size() - before;
  }
  if (!printable) return true;
  if (target == EntryTarget::kFilesBbs && record.size() >= kRecordRoom) return false;
  if (!WriteLine(stream, record, target)) return false;
  if (descField == nullptr || (descField->format & kDescAllLines) == 0) return true;
  for (std::string_view line : FurtherLines(entry.description)) {
    std::string desc(line);
    if (target == EntryTarget::kFileList) CutDescription(desc, lineLimit, descField->column);
    std::string more;
    FillChars(more, ' ', descField->column - 1u);
    AppendCut(more, desc);
    if (target == EntryTarget::kFilesBbs && more.size() != descField->column - 1u + desc.size()) {
      return false;
    }
    if (!WriteLine(stream, more, target)) return false;
  }
  return true;
}

namespace {

// Gives the new files.bbs the old one's owner and group; false when even the
// group cannot be kept (a lister that is no member of it), which would take
// the file away from those who share it. An owner that cannot be kept (a
// lister that is not root) is said, and the new file is the lister's.
bool KeepOwner(int fd, const std::string& path, const struct stat& old) {
  struct stat made {};
  if (fstat(fd, &made) != 0) return false;
  if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return true;
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return true;
  if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    LogMessage(kLogError, "Kept %s as it was: its group (%u) cannot be kept! (%s)",
               EscapeControls(path).c_str(), static_cast<unsigned>(old.st_gid),
               std::strerror(errno));
    return false;
  }
  LogMessage(kLogNote, "Owner of %s (%u) cannot be kept: the new one is %u's, group and mode kept.",
             EscapeControls(path).c_str(), static_cast<unsigned>(old.st_uid),
             static_cast<unsigned>(made.st_uid));
  return true;
}

// Makes the rename of a file in `directory` last through a crash.
void SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  static_cast<void>(fsync(fd));
  close(fd);
}

}  // namespace

bool RewriteFilesBbs(ListerState& state, const std::string& directory) {
  const std::string& path = state.area.bbsPath;
  if (path.empty()) {
    if (!state.area.bbsReadToEnd) return false;  // passed over, logged
    std::string probed;
    if (!OpenFilesBbs(directory, probed) && errno != 0) {
      LogMessage(kLogError, "Couldn't open neither files.bbs nor FILES.BBS! (%s)",
                 std::strerror(errno));
    }
    return false;
  }
  const std::string shown = EscapeControls(path);
  if (!state.area.bbsReadToEnd) {
    LogMessage(kLogError, "Kept %s as it was: it was not read to its end!", shown.c_str());
    return false;
  }
  // A symbolic link is read and left as it is (logged when it was read), and
  // so is a files.bbs that another run holds (logged when it was locked).
  if (!state.area.bbsRewritable || !state.bbsHeld) return false;
  struct stat old {};
  if (fstat(fileno(state.bbsHeld.get()), &old) != 0) {
    LogMessage(kLogError, "Couldn't write %s! (%s)", shown.c_str(), std::strerror(errno));
    return false;
  }
  std::string temporary =
      path + std::string(kBbsTemporaryMark) + std::string(kBbsTemporaryUniqueLength, 'X');
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    LogMessage(kLogError, "Couldn't write %s! (%s)", shown.c_str(), std::strerror(errno));
    state.areaFaults = true;  // a configured Update that could not be done
    return false;
  }
  if (!KeepOwner(fd, path, old)) {
    close(fd);
    unlink(temporary.c_str());
    state.areaFaults = true;  // a configured Update that could not be done
    return false;
  }
  int reason = 0;  // errno of the system call that failed; 0 for a line that would not read back
  File out(fdopen(fd, "w"));
  bool written = out != nullptr && fchmod(fd, old.st_mode & 07777) == 0;
  if (!written) reason = errno;
  if (!out) close(fd);
  if (written) {
    LogMessage(kLogNote, "Writing: %s", shown.c_str());
    written = IsFreeLayout(state.bbsLayout)
                  ? WriteFreeFilesBbs(out.get(), state.area)
                  : WriteFixedFilesBbs(out.get(), state.area, state.bbsLayout);
    if (!written && std::ferror(out.get())) reason = errno;
  }
  if (written && (std::fflush(out.get()) != 0 || std::ferror(out.get()) || fsync(fd) != 0)) {
    written = false;
    reason = errno;
  }
  if (out && !CloseFile(out) && written) {
    written = false;
    reason = errno;
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    reason = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    LogMessage(kLogError, "Couldn't write %s! (%s)", shown.c_str(),
               reason != 0 ? std::strerror(reason) : "a line would not read back whole");
    state.areaFaults = true;  // a configured Update that could not be done
    return false;
  }
  SyncDirectory(directory);
  return true;
}

bool ProcessArea(ListerState& state, const std::string& title, const std::string& directory,
                 const std::optional<std::string>& info, int depth, const ConfigLine& at) {
  LogMessage(kLogNote, "Processing path: %s", EscapeControls(directory).c_str());
  std::optional<std::string> infoLine = info;
  if (!info && (state.infoModes & kModeDirBbs) != 0) {
    DirBbsRead read = DirBbsRead::kTitle;
    infoLine = ReadDirBbs(directory, &read);
    if (read == DirBbsRead::kMissing) {
      LogMessage(kLogNote, "No dir.bbs in area %s (%s): listed without description (%s).",
                 EscapeControls(title).c_str(), EscapeControls(directory).c_str(),
                 EscapeControls(ConfigPlace(at)).c_str());
    } else if (read == DirBbsRead::kFailed) {
      state.areaFaults = true;  // logged why; the area is listed without description
    }
  }
  std::vector<AreaEntry> listed;
  const std::int32_t filesBefore = state.fileCount;
  const std::int64_t bytesBefore = state.byteCount;
  if (!ProcessDirectory(state, directory, depth, listed)) {
    // An area that cannot be read costs only itself.
    LogMessage(kLogError, "Area %s (%s) left out of the list! (%s)", EscapeControls(title).c_str(),
               EscapeControls(directory).c_str(), EscapeControls(ConfigPlace(at)).c_str());
    state.areaFaults = true;
    state.area = AreaEntries{};
    return true;
  }
  if (state.newerDays) {
    // A list of new files holds, and counts, only the files it lists.
    const std::time_t now = std::time(nullptr);
    const std::time_t since = now - std::time_t{*state.newerDays} * kSecondsPerDay;
    std::erase_if(listed, [since](const AreaEntry& entry) { return entry.time < since; });
    state.fileCount = filesBefore + static_cast<std::int32_t>(listed.size());
    state.byteCount = bytesBefore;
    for (const AreaEntry& entry : listed) state.byteCount += entry.size;
    if (listed.empty()) {
      state.area = AreaEntries{};
      return true;  // an area without new files is left out
    }
  }
  SortByName(listed);  // a single directory's are in order already
  const bool ok = WriteAreaBlock(state, title, infoLine, listed);
  state.outputs.areaWritten = true;
  if (ok && state.outputs.htmlPath) {
    if (!infoLine) infoLine = ReadDirBbs(directory);
    state.outputs.pageAreas.push_back({title, std::move(infoLine), std::move(listed)});
  }
  state.area = AreaEntries{};
  return ok;
}

bool OpenFileList(ListerState& state) {
  if (state.listPath.empty()) return false;
  const char* path = state.listPath.c_str();
  // The lock is held on the list itself; where there is none yet, on an
  // empty file made for it and removed again when no list replaces it.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  state.listCreated = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    state.listLock.reset(fdopen(fd, "w"));
    if (!state.listLock) close(fd);
  }
  if (!state.listLock) {
    LogMessage(kLogError, "Couldn't open filelist (%s)! (%s)",
               EscapeControls(state.listPath).c_str(), std::strerror(errno));
    return false;
  }
  if (!LockFile(state.listLock.get(), path)) {
    LogMessage(kLogError, "Couldn't lock filelist!");
    LogMessage(kLogError, "Another instance of tulix-list might be running.");
    return false;
  }
  struct stat status {};
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  int out = -1;
  if (regular) {
    // Written beside it and renamed over it once written to its end; beside
    // the file a symbolic link points to, so that the link stays.
    state.listTemporary = ReplacedList(state.listPath) + kTemporarySuffix;
    out = mkstemp(state.listTemporary.data());
    if (out >= 0) {
      mode_t mode = status.st_mode & 07777;
      if (state.listCreated) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
      }
      if (fchmod(out, mode) != 0) {
        close(out);
        out = -1;
      }
      if (out < 0) unlink(state.listTemporary.c_str());
    }
    if (out < 0) state.listTemporary.clear();
  } else {
    out = dup(fd);  // a device or a FIFO takes the list as it is written
  }
  if (out >= 0) {
    state.listFile.reset(fdopen(out, "w"));
    if (!state.listFile) close(out);
  }
  if (!state.listFile) {
    LogMessage(kLogError, "Couldn't open filelist (%s)! (%s)",
               EscapeControls(state.listPath).c_str(), std::strerror(errno));
    if (!state.listTemporary.empty()) unlink(state.listTemporary.c_str());
    state.listTemporary.clear();
    return false;
  }
  return true;
}

bool CloseFileList(ListerState& state, ListEnd end) {
  if (!state.listFile && !state.listLock) return false;
  bool written = !state.listFile || ListWritten(state);
  if (written && state.listFile && !state.listTemporary.empty() &&
      fsync(fileno(state.listFile.get())) != 0) {
    LogMessage(kLogError, "Write error for filelist (%s)! (%s)",
               EscapeControls(state.listPath).c_str(), std::strerror(errno));
    written = false;
  }
  if (state.listFile && !CloseFile(state.listFile) && written) {
    LogMessage(kLogError, "Write error for filelist (%s)! (%s)",
               EscapeControls(state.listPath).c_str(), std::strerror(errno));
    written = false;
  }
  state.listFile.reset();
  if (!state.listTemporary.empty()) {
    const char* temporary = state.listTemporary.c_str();
    bool replaced = false;
    if (written && end == ListEnd::kComplete) {
      const std::string target =
          state.listTemporary.substr(0, state.listTemporary.size() - kTemporarySuffixLength);
      replaced = std::rename(temporary, target.c_str()) == 0;
      if (!replaced) {
        LogMessage(kLogError, "Write error for filelist (%s)! (%s)",
                   EscapeControls(state.listPath).c_str(), std::strerror(errno));
        written = false;
      }
    }
    if (!replaced) {
      unlink(temporary);
      if (state.listCreated) unlink(state.listPath.c_str());
      LogMessage(kLogError, "%s not replaced: the list was not written to its end!",
                 EscapeControls(state.listPath).c_str());
    }
  }
  const std::string_view name = BaseName(state.listPath);
  if (!name.empty()) {
    const std::string size = FormatSize(state.byteCount);
    LogMessage(kLogNote, "Processed %ld files / %sytes for %s.", static_cast<long>(state.fileCount),
               size.c_str(), EscapeControls(name).c_str());
  }
  if (state.listLock) UnlockFile(state.listLock.get());
  state.listLock.reset();
  state.listTemporary.clear();
  state.listCreated = false;
  state.listPath.clear();
  state.listWriteError = false;
  state.fileCount = 0;
  state.byteCount = 0;
  return written;
}

bool WriteListText(ListerState& state, const std::string& text) {
  if (!state.listFile) return false;
  const std::string_view line = std::string_view(text).substr(0, kMaxLineLength);
  std::fwrite(line.data(), 1, line.size(), state.listFile.get());
  std::fputc('\n', state.listFile.get());
  return ListWritten(state);
}
