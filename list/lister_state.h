// SPDX-License-Identifier: MIT
// The run state of tulix-list. Its configuration is a script: every setting
// changes this record as its line is read, and FileArea lines write from it.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/file.h"
#include "common/frame.h"
#include "common/values.h"
#include "history/downloads.h"
#include "list/description_lines.h"
#include "list/layout.h"

// Info modes, set by InfoMode and cleared by Reset InfoMode.
constexpr std::uint16_t kModeUpdate = 0x01;    // rewrite files.bbs (with kModeFilesBbs only)
constexpr std::uint16_t kModeStrict = 0x02;    // every files.bbs field at its column
constexpr std::uint16_t kModeSkips = 0x04;     // files.bbs lines may end before a field
constexpr std::uint16_t kModeDiz = 0x08;       // descriptions from FILE_ID.DIZ inside archives
constexpr std::uint16_t kModeDirBbs = 0x20;    // area title line from dir.bbs
constexpr std::uint16_t kModeFilesBbs = 0x40;  // descriptions and counters from files.bbs

enum class EntryState : std::uint16_t {
  kNone = 0,
  kListed = 1,         // in the directory, not excluded
  kDescribedOnly = 2,  // named in files.bbs, no such file
  kExcluded = 4,       // in the directory, matches an exclude pattern
};

// An owned value copied with its holder; it holds nothing until first edited,
// and reads as a default value until then.
template <typename T>
class CopiedBox {
 public:
  CopiedBox() = default;
  CopiedBox(const CopiedBox& other)
      : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  CopiedBox& operator=(const CopiedBox& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  CopiedBox(CopiedBox&&) noexcept = default;
  CopiedBox& operator=(CopiedBox&&) noexcept = default;
  ~CopiedBox() = default;

  const T& operator*() const { return value_ ? *value_ : kEmpty; }
  const T* operator->() const { return &**this; }
  T& Edit() {
    if (!value_) value_ = std::make_unique<T>();
    return *value_;
  }

 private:
  static inline const T kEmpty{};
  std::unique_ptr<T> value_;
};

// What few files of an area have: kept apart, so that the entry of every
// other file stays small.
struct EntryExtras {
  // Where the description lines of each further entry line of this file
  // begin: Update mode writes every entry line of it back, the first with
  // the count, the others with 0.
  std::vector<std::size_t> duplicateAt;
  std::string keptLines;  // its files.bbs lines that did not fit, as read (line ends too)
};

// One file of the area being processed.
struct AreaEntry {
  std::string name;              // as in the directory, or as written in files.bbs
  std::int64_t size = 0;         // from the file system; from files.bbs for a described-only entry
  std::time_t time = 0;          // modification time; 0 stands for none
  std::int64_t counter = 0;      // download counter: the one lists and Update mode write
  std::int64_t bbsCounter = 0;   // the counter as files.bbs had it (all its entries)
  DescriptionLines description;  // entry line text first, then continuation lines
  EntryState state = EntryState::kNone;
  bool described = false;  // an entry line of it fitted the files.bbs layout
  CopiedBox<EntryExtras> extras;
};
// Areas of many files sort and grow their entries by moving them.
static_assert(std::is_nothrow_move_constructible_v<AreaEntry> &&
              std::is_nothrow_move_assignable_v<AreaEntry>);

// A piece of a free-form files.bbs as it was read, so that Update mode writes
// an unchanged area back byte for byte: the entry line of one file with the
// continuation and empty lines after it, or the lines before the first entry.
struct BbsBlock {
  std::string name;   // the entry line's file name; empty for the lines before the first entry
  std::string lines;  // as read, line ends included
  std::size_t nameEnd = 0;                    // end of the name in the entry line
  std::size_t textAt = 0;                     // start of its counter or description
  std::size_t counterAt = std::string::npos;  // the counter ("[5]"), when the line has one
  std::size_t counterLength = 0;
  std::int64_t counter = 0;  // the counter it holds; 0 without one
};

// The files of one area, in scan order, with a name index so that a files.bbs
// of any length is matched without a search per line. The index is open
// addressing over entry positions (one slot and one entry touched per
// lookup, which matters in areas of a hundred thousand files); it maps a
// name to the first entry of that name.
struct AreaEntries {
  std::vector<AreaEntry> entries;
  std::vector<std::uint64_t> byName;  // hash tag | entry position + 1; 0 is free; size a power of 2
  std::size_t indexed = 0;            // slots in use
  std::vector<BbsBlock> blocks;       // a free-form files.bbs, in its order
  bool bbsReadToEnd = true;           // false: files.bbs stopped early and must not be rewritten
  std::string leadingLines;           // a fixed-layout files.bbs: its lines before the first entry
  std::string bbsPath;                // the files.bbs that was read; empty when none was
  bool bbsRewritable = false;         // it is a regular file, locked in `bbsHeld` for Update mode
};

// An area as the web page of its list shows it.
struct PageArea {
  std::string title;
  std::optional<std::string> info;  // the Info text, else the first line of dir.bbs
  std::vector<AreaEntry> files;     // by name
};

// What is written beside the open list once it is closed (list/list_outputs.h).
struct ListOutputs {
  std::optional<std::string> zipName;   // Zip [NAME]: the name, empty for the default
  std::optional<std::string> htmlPath;  // HtmlList PATH
  std::vector<PageArea> pageAreas;      // the areas listed since the HtmlList line
  bool areaWritten = false;             // a FileArea line wrote into the list
};

struct ListerState : RunHead {
  File listFile;                // the file list being written: a temporary file beside it
  File listLock;                // the list at `listPath`, locked while the list is written
  std::string listTemporary;    // replaces the list once written to its end; empty: in place
  bool listCreated = false;     // the run made the file at `listPath` (to hold the lock)
  std::string listPath;         // from the FileList line
  bool listWriteError = false;  // a write error on the list was logged already
  std::uint16_t infoModes = 0;
  ExcludeList excludes;
  AreaEntries area;            // only while a FileArea line runs
  Layout listLayout;           // from the last Define Filelist
  Layout bbsLayout;            // from the last Define files.bbs
  std::int32_t fileCount = 0;  // regular files scanned since the list was opened
  std::int64_t byteCount = 0;  // their sizes
  // A files.bbs line did not fit, a files.bbs was not read to its end or a
  // subdirectory could not be read: the areas are still listed, and the run
  // ends with error.
  bool areaFaults = false;
  bool listChecked = false;  // -t: a FileList line was checked; FileArea lines check their areas
  std::optional<std::string> historyPath;  // History: the request history of the counters
  std::optional<History> history;          // open from the first area that counts
  // The files.bbs that Update mode rewrites, open and locked from its
  // reading until the history remembers what the new one counted, so that
  // two runs never count the same downloads.
  File bbsHeld;
  std::optional<Downloads> downloads;  // read once, at the first area
  std::optional<int> newerDays;        // FileList ... Newer: only files of the last days
  ListOutputs outputs;                 // Zip and HtmlList of the open list
  std::optional<std::string> charset;  // Charset: of descriptions on web pages
};
