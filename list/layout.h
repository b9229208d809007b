// SPDX-License-Identifier: MIT
// Column layouts of tulix-list: where the fields of a files.bbs line stand
// (Define files.bbs ...) and how one file is shown in a file list (Define
// Filelist ...). Both are a chain of fields sorted by line and column.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/tokens.h"

enum class FieldKind : std::uint16_t { kName = 1, kSize = 2, kDate = 3, kCounter = 4, kDesc = 5 };
enum class Alignment : std::uint16_t { kLeft = 1, kRight = 2 };

// Format codes, by kind.
constexpr std::uint16_t kNameDos = 1;        // 8.3 names only (IsDosName)
constexpr std::uint16_t kNameLong = 2;       // any name
constexpr std::uint16_t kNameFree = 3;       // free-form files.bbs: the name up to the first blank
constexpr std::uint16_t kSizeBytes = 1;      // a plain byte count
constexpr std::uint16_t kSizeUnit = 2;       // a unit letter when the count does not fit
constexpr std::uint16_t kDateUs = 1;         // "%m-%d-%y"
constexpr std::uint16_t kDateIso = 2;        // "%Y-%m-%d"
constexpr std::uint16_t kCounterSquare = 1;  // "[  5]": the width counts both brackets
constexpr std::uint16_t kDescAllLines = 2;   // further description lines are written too

constexpr std::uint16_t kDosNameWidth = 12;  // "FILENAME.EXT"
constexpr std::uint16_t kMaxFieldLine = 5;   // a listed file spans at most five lines
constexpr std::uint16_t kMaxFieldColumn = 120;
constexpr std::uint16_t kFreeDescColumn = 14;  // where Update starts a new free-form description

// One field of a layout.
struct FieldDef {
  FieldKind kind = FieldKind::kName;
  std::uint16_t line = 1;                  // 1..5; always 1 in the files.bbs layout
  std::uint16_t column = 1;                // first column, from 1
  std::uint16_t width = 0;                 // 0: the files.bbs description, to the end of the line
  Alignment alignment = Alignment::kLeft;  // only the size is right-aligned
  std::uint16_t format = 0;
};

// Sorted by line, then column. An accepted layout holds a name and a
// description and at most one field of each kind; an empty one is undefined.
using Layout = std::vector<FieldDef>;

// Inserts `field` at its place. False, with "Overlapping data fields!", when
// it touches a neighbour on its line (the field stays inserted): two fields
// need one free column between them.
[[nodiscard]] bool AddField(Layout& layout, const FieldDef& field);

// A number > 0 within minimum..maximum.
[[nodiscard]] bool ParseBounded(const std::string& text, std::uint16_t& value, int minimum,
                                int maximum);

// The place of a list field: "7" (line 1, column 7), "2.5" or "2-5" (line 2,
// column 5). The line is 1..5, the column within the bounds.
[[nodiscard]] bool ParseFieldPlace(const std::string& text, std::uint16_t& line,
                                   std::uint16_t& column, int minColumn, int maxColumn);

// 1 to 8 characters, optionally a dot and 1 to 3 more; no second dot and no
// blank. Letter case is not looked at.
bool IsDosName(std::string_view name);

// The free-form files.bbs layout of "Define files.bbs Free": a name (no blank
// in it), blanks, an optional counter in square brackets ("[5]"), the
// description; further description lines begin with a blank, a tab, "+" or
// "|". Held as a name field of format kNameFree and a description field.
bool IsFreeLayout(const Layout& layout);

// The layouts of the Define setting (list_settings.h): "files.bbs ..." and
// "Filelist ...", `tokens` from the subject on. Each logs the specific faults,
// then "Syntax error in cfg file, line %d!", and leaves its layout empty on
// failure.
bool DefineBbsLayout(Layout& layout, std::span<const Token> tokens, const ConfigLine& at);
bool DefineListLayout(Layout& layout, std::span<const Token> tokens, const ConfigLine& at);
