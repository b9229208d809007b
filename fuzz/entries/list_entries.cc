// SPDX-License-Identifier: MIT
// Fuzz entries of tulix-list: a whole script run in a sandbox, the files.bbs
// line parser under the layout of a Define line, and the Define parser.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/file.h"
#include "common/frame.h"
#include "common/line_reader.h"
#include "fuzz/entries/fuzz_entries.h"
#include "fuzz/entries/sandbox.h"
#include "list/file_list.h"
#include "list/files_bbs.h"
#include "list/layout.h"
#include "list/list_settings.h"
#include "list/lister_state.h"
#include "list/program.h"

namespace {

class Run {
 public:
  explicit Run(ListerState& state) { SetUpRun(state, kListProgramInfo); }
  ~Run() { TearDownRun(); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
};

// An accepted layout: sorted by line and column, one name and one
// description, the description last, at most one field of each kind, one
// free column between neighbours on a line, places within the bounds.
void CheckLayout(const Layout& layout, bool bbs) {
  if (layout.empty()) return;
  int counts[6] = {};
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const FieldDef& field = layout[i];
    const int kind = static_cast<int>(field.kind);
    FuzzCheck(kind >= 1 && kind <= 5, "a known field kind");
    ++counts[kind];
    FuzzCheck(field.line >= 1 && field.line <= kMaxFieldLine, "line within 1..5");
    FuzzCheck(!bbs || field.line == 1, "a files.bbs layout has one line");
    FuzzCheck(field.column >= 1 && field.column <= kMaxFieldColumn, "column within 1..120");
    if (i == 0) continue;
    const FieldDef& before = layout[i - 1];
    FuzzCheck(before.line < field.line ||
                  (before.line == field.line && before.column + before.width < field.column),
              "fields sorted, with a free column between neighbours");
  }
  FuzzCheck(counts[static_cast<int>(FieldKind::kName)] == 1, "exactly one name field");
  FuzzCheck(layout.back().kind == FieldKind::kDesc, "the description comes last");
  for (int count : counts) FuzzCheck(count <= 1, "at most one field of each kind");
}

std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The lines of a files.bbs as its reader hands them out: reading stops at a
// line that holds a NUL byte or has 4095 characters without a line feed.
std::vector<std::string_view> ReaderLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : SplitAt(text, "\n")) {
    if (line.size() >= kMaxLineLength || line.find('\0') != std::string_view::npos) break;
    lines.push_back(line);
  }
  return lines;
}

// Update mode writes an entry with the files.bbs layout; what it writes must
// read back, under Strict, as the same name, description and counter.
void CheckReadsBack(const ListerState& state, const AreaEntry& entry) {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* stream = open_memstream(&buffer, &length);
  FuzzCheck(stream != nullptr, "open_memstream");
  const bool written =
      WriteEntry(stream, entry, state.bbsLayout, kBbsLineLimit, EntryTarget::kFilesBbs);
  std::fclose(stream);
  const std::string text(buffer, length);
  std::free(buffer);
  if (!written || text.empty()) return;

  ListerState back;
  back.bbsLayout = state.bbsLayout;
  back.infoModes = kModeFilesBbs | kModeStrict;
  BbsCursor cursor;
  int lineNumber = 0;
  for (std::string_view line : SplitAt(text, "\n")) {
    ++lineNumber;
    if (line.empty()) continue;
    FuzzCheck(line.find('\0') == std::string_view::npos, "a written line holds no NUL");
    FuzzCheck(ParseBbsLine(back, WithoutCarriageReturn(line), line, lineNumber, cursor),
              "a written files.bbs line reads back");
  }
  FuzzCheck(back.area.entries.size() == 1, "one written entry reads back as one");
  const AreaEntry& again = back.area.entries.front();
  FuzzCheck(again.name == entry.name, "the name reads back");
  // The description as it reads back: the writer leaves out the carriage
  // returns at the ends of its lines, and lines left empty by that.
  std::vector<std::string> description = entry.description.Lines();
  for (std::string& line : description) {
    while (line.ends_with('\r')) line.pop_back();
  }
  std::erase_if(description, [](const std::string& line) { return line.empty(); });
  if (description.empty()) description.emplace_back("n/a");
  FuzzCheck(again.description == description, "the description reads back");
  for (const FieldDef& field : state.bbsLayout) {
    // A count wider than its field (two entries of one file summed) shows
    // what fits.
    if (field.kind == FieldKind::kCounter) {
      FuzzCheck(again.counter == ClampDigits(entry.counter, field.width - 2),
                "the counter reads back");
    }
  }
}

// The directory of a FileArea line: the value after its last Path word.
std::optional<std::string> AreaPath(const TokenList& tokens) {
  const char* const fileArea[] = {"FileArea"};
  const char* const pathWord[] = {"Path"};
  if (tokens.empty() || FindKeyword(fileArea, tokens.front().text) == 0) return std::nullopt;
  std::optional<std::string> path;
  for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
    if (FindKeyword(pathWord, tokens[i].text) != 0) path = tokens[i + 1].text;
  }
  return path;
}

// The text of the files.bbs the lister reads in `directory`; empty when none.
std::string FilesBbsText(const std::string& directory) {
  std::string path;
  File file = OpenFilesBbs(directory, path);
  std::string text;
  if (!file) return text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    text.append(buffer, got);
  }
  return text;
}

// The files a script opened as its file lists, by device and inode: a list
// may lie in an area, under a name like a temporary's or as its files.bbs.
using ListFiles = std::set<std::pair<dev_t, ino_t>>;

bool IsListFile(const ListFiles& lists, const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && lists.contains({status.st_dev, status.st_ino});
}

// A files.bbs that a FileArea line rewrote (Update mode) reads back whole
// under the layout and modes it was written with, and no temporary is left.
void CheckRewrite(const ListerState& state, const std::string& directory, const std::string& before,
                  const ListFiles& lists) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (IsListFile(lists, entry.path().string())) continue;
    // A page or a ZIP may be named like one; only the rewrite's own name is.
    FuzzCheck(!IsBbsTemporary(name), "no temporary files.bbs is left behind");
  }
  std::string bbsPath;
  if (OpenFilesBbs(directory, bbsPath) && IsListFile(lists, bbsPath)) return;
  const std::string after = FilesBbsText(directory);
  if (after == before || after.empty()) return;
  ListerState back;
  back.bbsLayout = state.bbsLayout;
  back.infoModes = state.infoModes;
  static_cast<void>(ReadFilesBbs(back, directory));
  FuzzCheck(back.area.bbsReadToEnd, "a rewritten files.bbs reads to its end");
  // What does not fit when read back are lines kept as they were read.
  for (const AreaEntry& entry : back.area.entries) {
    for (std::string_view line : SplitAt(entry.extras->keptLines, "\n")) {
      FuzzCheck(before.find(line) != std::string::npos, "only lines that were there do not fit");
    }
  }
}

}  // namespace

void FuzzListScript(const std::uint8_t* data, std::size_t size) {
  Sandbox sandbox;
  ListerState state;
  Run run(state);
  state.configPath = sandbox / ".cfg/list.cfg";
  state.workDir = sandbox.path();
  WriteBytes(state.configPath, AsText(data, size));
  ListFiles lists;
  static_cast<void>(ReadRunConfig([&state, &lists](TokenList& tokens, const ConfigLine& at) {
    NeutralizePaths(tokens);
    const std::optional<std::string> area = AreaPath(tokens);
    const std::string before = area ? FilesBbsText(*area) : std::string();
    const bool result = HandleListSetting(state, tokens, at);
    for (const File* list : {&state.listFile, &state.listLock}) {
      struct stat status {};
      if (*list && fstat(fileno(list->get()), &status) == 0) {
        lists.insert({status.st_dev, status.st_ino});
      }
    }
    if (area) CheckRewrite(state, *area, before, lists);
    return result;
  }));
  static_cast<void>(FinishFileList(state, ListEnd::kComplete));
}

void FuzzBbsLine(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> lines = ReaderLines(AsText(data, size));
  if (lines.empty()) return;
  ListerState state;
  Run run(state);
  TokenList define = SplitTokens(lines.front());
  if (define.empty() || !DefineLayout(state, define, LoneLine(1)) || state.bbsLayout.empty())
    return;
  CheckLayout(state.bbsLayout, true);
  std::size_t next = 1;
  if (next < lines.size() && lines[next].starts_with("InfoMode")) {
    TokenList modes = SplitTokens(lines[next]);
    if (!modes.empty()) static_cast<void>(HandleInfoMode(state, modes, LoneLine(2)));
    ++next;
  }
  // The area as a scan leaves it: two files in the directory.
  AddAreaEntry(state.area, "a.txt", 12, 0);
  AddAreaEntry(state.area, "b.zip", 4096, 86400);
  for (AreaEntry& entry : state.area.entries) entry.state = EntryState::kListed;

  BbsCursor cursor;
  std::string raw;
  for (; next < lines.size(); ++next) {
    const std::string_view line = WithoutCarriageReturn(lines[next]);
    raw.assign(lines[next]).append("\n");
    // Every line is parsed, also after one that did not fit.
    static_cast<void>(ParseBbsLine(state, line, raw, static_cast<int>(next + 1), cursor));
    FuzzCheck(!cursor.current || *cursor.current < state.area.entries.size(),
              "the current entry exists");
  }
  for (const AreaEntry& entry : state.area.entries) {
    for (std::string_view text : entry.description) {
      FuzzCheck(!text.starts_with(' '), "descriptions start after the blanks");
    }
    // A line that did not fit is kept whole, or not at all.
    const std::string& kept = entry.extras->keptLines;
    FuzzCheck(kept.empty() || kept.ends_with('\n'), "kept lines are whole");
    CheckReadsBack(state, entry);
  }
}

void FuzzDefine(const std::uint8_t* data, std::size_t size) {
  ListerState state;
  Run run(state);
  int lineNumber = 0;
  for (std::string_view line : SplitAt(AsText(data, size), "\n")) {
    ++lineNumber;
    TokenList tokens = SplitTokens(line);
    if (tokens.empty()) continue;
    const bool accepted = DefineLayout(state, tokens, LoneLine(lineNumber));
    CheckLayout(state.bbsLayout, true);
    CheckLayout(state.listLayout, false);
    if (!accepted && tokens.size() >= 2) {
      // A refused line leaves the layout it names empty.
      const std::string& subject = tokens[1].text;
      const char* const bbs[] = {"files.bbs"};
      const char* const list[] = {"Filelist"};
      if (FindKeyword(bbs, subject) != 0) FuzzCheck(state.bbsLayout.empty(), "refused: empty");
      if (FindKeyword(list, subject) != 0) FuzzCheck(state.listLayout.empty(), "refused: empty");
    }
  }
}
