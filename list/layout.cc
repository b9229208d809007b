// SPDX-License-Identifier: MIT
#include "list/layout.h"

#include "common/config.h"
#include "common/keyword_table.h"
#include "common/log.h"
#include "common/values.h"

namespace {

// Turns the words of a Define line into a chain of column fields. A keyword table with one setter
// per word fills a plain record, the record is checked as a whole, and the fields that were given
// are then inserted in order while their neighbours are tested for overlap. The files.bbs layout
// and the file list layout take this same path with their own tables, records and checks. Both
// clear the layout first and end in one function that clears it again on failure, so neither an
// earlier nor a half-built layout survives a bad line.
constexpr int kMinBbsNameWidth = 10, kMaxNameWidth = 60;
constexpr int kMinListNameWidth = 12;
constexpr int kMinSizeWidth = 4, kMaxSizeWidth = 12;
constexpr int kMinDescWidth = 18, kMaxDescWidth = 80;
constexpr std::uint16_t kBbsSizeWidth = 8;
constexpr std::uint16_t kUsDateWidth = 8, kIsoDateWidth = 10;
constexpr std::uint16_t kListDateWidth = 10;  // a US date also reserves ten columns in a list
constexpr std::uint16_t kDosBaseLength = 8, kDosExtensionLength = 3;

// Order matters in these lists: the result of FindKeyword is compared with the format codes of the
// header, and 0 means no match. A word must stand where its position, counted from 1, equals its
// code.
constexpr const char* kNameFormats[] = {"DOS", "Long"};
constexpr const char* kBbsSizeFormats[] = {"Bytes-8", "Unit-8"};
constexpr const char* kListSizeFormats[] = {"Bytes", "Unit"};
constexpr const char* kDateFormats[] = {"US", "ISO"};
constexpr const char* kCounterFormats[] = {"Square-2", "Square-3", "Square-4"};
// Runs parallel to kCounterFormats, indexed by format - 1: the digits plus two brackets, so
// Square-3 takes 5 columns.
constexpr std::uint16_t kCounterWidths[] = {4, 5, 6};

// One word of a Define line and what its value sets in the line's record
// `Define`; false when the value does not fit. The subject word
// ("files.bbs", "Filelist") has no setter: it takes no value.
template <typename Define>
struct DefineWord {
  const char* keyword;
  // A plain function pointer: lambdas without captures convert to it, which lets the tables be
  // constexpr.
  bool (*set)(Define& define, const std::string& value);
};

// A missing value is kept apart from a fault because the checks still run and log after it, while
// a fault skips them.
enum class ParseEnd { kDone, kFault, kValueMissing };

// Walks the words of a Define line, from its subject word on, handing each
// value to its word's setter.
template <typename Define>
ParseEnd ReadDefineWords(std::span<const DefineWord<Define>> table, std::span<const Token> tokens,
                         Define& define) {
  // Words may come in any order, and a repeated one overwrites what it set before. In "files.bbs
  // DescPos 14" the subject is passed over, then DescPos takes "14" and the index moves past it.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const DefineWord<Define>* row = FindRow(table, tokens[i].text);
    if (row == nullptr) return ParseEnd::kFault;
    if (row->set == nullptr) continue;
    // Must come before the increment below, which would otherwise read past the last token.
    if (i + 1 == tokens.size()) return ParseEnd::kValueMissing;
    if (!row->set(define, tokens[++i].text)) return ParseEnd::kFault;
  }
  return ParseEnd::kDone;
}

// Refuses 0, which leaves 0 free to mean "not given" in the records.
bool ParseColumn(const std::string& text, std::uint16_t& column) {
  return ParseBounded(text, column, 1, kMaxFieldColumn);
}

// Ends a Define line: the syntax error after any specific message.
bool FinishDefine(Layout& layout, bool accepted, const ConfigLine& at) {
  if (accepted) return true;
  // The fields may already have been added at this point, and an empty layout is what marks it as
  // undefined.
  layout.clear();
  return SyntaxError(at);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool AddField(Layout& layout, const FieldDef& field) {
  auto at = layout.begin();
  // Stops at the first field that is not before the new one. A field at the very same place thus
  // ends up behind it, and the overlap test below catches the pair.
  while (at != layout.end() &&
         (at->line < field.line || (at->line == field.line && at->column < field.column))) {
    ++at;
  }
  at = layout.insert(at, field);
  bool overlaps = false;
  if (at != layout.begin()) {
    const FieldDef& before = *(at - 1);
    // A name at column 1 of width 12 fills columns 1 to 12. A field at 13 gives 13 <= 1 + 12 and
    // is refused; 14 leaves the free column.
    overlaps = before.line == field.line && field.column <= before.column + before.width;
  }
  if (at + 1 != layout.end()) {
    const FieldDef& after = *(at + 1);
    // Direct neighbours are enough: in a sorted line whose adjacent fields are apart, no other two
    // can meet.
    overlaps = overlaps || (after.line == field.line && after.column <= field.column + field.width);
  }
  if (overlaps) LogMessage(kLogError, "Overlapping data fields!");
  return !overlaps;
}

bool ParseBounded(const std::string& text, std::uint16_t& value, int minimum, int maximum) {
  const std::int32_t number = ParseNumber(text.c_str());
  // On failure `value` keeps what it held. `maximum` must fit 16 bits, or the cast below would cut
  // the number.
  if (number <= 0 || number < minimum || number > maximum) return false;
  value = static_cast<std::uint16_t>(number);
  return true;
}

bool ParseFieldPlace(const std::string& text, std::uint16_t& line, std::uint16_t& column,
                     int minColumn, int maxColumn) {
  // A leading "-" is a separator too, not a sign: "-5" is read like ".5", a place whose line part
  // is empty.
  const std::size_t mark = text.find_first_of(".-");
  std::int32_t lineNumber = 1;
  std::int32_t columnNumber = 0;
  if (mark == std::string::npos) {
    columnNumber = ParseNumber(text.c_str());
  } else {
    // Refuses a second separator of either kind, as in "1.2-3".
    if (text.find_first_of(".-", mark + 1) != std::string::npos) return false;
    // The substring needs a copy to end at the mark; the temporary lives until the call returns.
    // The column part runs to the end of `text` and can be read in place.
    lineNumber = ParseNumber(text.substr(0, mark).c_str());
    columnNumber = ParseNumber(text.c_str() + mark + 1);
  }
  if (lineNumber < 1 || lineNumber > kMaxFieldLine) return false;
  if (columnNumber < minColumn || columnNumber > maxColumn) return false;
  // Both results are written only after both ranges hold, so a refused place changes neither.
  line = static_cast<std::uint16_t>(lineNumber);
  column = static_cast<std::uint16_t>(columnNumber);
  return true;
}

bool IsDosName(std::string_view name) {
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsBlank(name[i])) return false;
    if (name[i] == '.') {
      // A second dot refuses the name at once, so `dot` is the only one when the loop ends.
      if (dot != std::string_view::npos) return false;
      dot = i;
    }
  }
  if (dot == std::string_view::npos) return !name.empty() && name.size() <= kDosBaseLength;
  // For "FILE." this is 5 - 4 - 1 = 0 and the name is refused; ".ZIP" fails on dot >= 1 because
  // its base is empty.
  const std::size_t extension = name.size() - dot - 1;
  return dot >= 1 && dot <= kDosBaseLength && extension >= 1 && extension <= kDosExtensionLength;
}

bool IsFreeLayout(const Layout& layout) {
  // Looking at the first field is enough, as the free-form name is put there. No NameFormat word
  // yields kNameFree, so a layout built from columns cannot be taken for a free one.
  return !layout.empty() && layout.front().kind == FieldKind::kName &&
         layout.front().format == kNameFree;
}

namespace {

// What the words of a "Define files.bbs" line say; a place of 0 was not given.
struct BbsDefine {
  std::uint16_t nameFormat = 0, nameWidth = 0;
  // The width alone cannot tell this, since NameFormat DOS sets it too: after "NameFormat DOS
  // NameFormat Long" it is 12, yet no NameWidth was given.
  bool nameWidthGiven = false;
  std::uint16_t sizePos = 0, sizeFormat = 0;
  std::uint16_t datePos = 0, dateFormat = 0, dateWidth = 0;
  std::uint16_t counterPos = 0, counterFormat = 0, counterWidth = 0;
  std::uint16_t descPos = 0;
};

// A word that is absent here is a fault. There is no NamePos because the name is fixed at column
// 1, and no SizeWidth because both size formats take 8 columns.
constexpr DefineWord<BbsDefine> kBbsWords[] = {
    {"files.bbs", nullptr},
    {"NameWidth",
     [](BbsDefine& d, const std::string& value) {
       d.nameWidthGiven = true;
       return ParseBounded(value, d.nameWidth, kMinBbsNameWidth, kMaxNameWidth);
     }},
    {"NameFormat",
     [](BbsDefine& d, const std::string& value) {
       d.nameFormat = FindKeyword(kNameFormats, value);
       // The width is set on the spot, so word order counts: "NameWidth 15 NameFormat DOS" ends at
       // 12 and passes, while "NameFormat DOS NameWidth 15" ends at 15 and fails CheckBbsDefine.
       if (d.nameFormat == kNameDos) d.nameWidth = kDosNameWidth;
       return d.nameFormat != 0;
     }},
    {"SizePos",
     [](BbsDefine& d, const std::string& value) { return ParseColumn(value, d.sizePos); }},
    {"SizeFormat",
     [](BbsDefine& d, const std::string& value) {
       d.sizeFormat = FindKeyword(kBbsSizeFormats, value);
       return d.sizeFormat != 0;
     }},
    {"DatePos",
     [](BbsDefine& d, const std::string& value) { return ParseColumn(value, d.datePos); }},
    {"DateFormat",
     [](BbsDefine& d, const std::string& value) {
       d.dateFormat = FindKeyword(kDateFormats, value);
       // An unknown word gets the ISO width here, without effect, because the return below ends
       // the parse.
       d.dateWidth = d.dateFormat == kDateUs ? kUsDateWidth : kIsoDateWidth;
       return d.dateFormat != 0;
     }},
    {"CounterPos",
     [](BbsDefine& d, const std::string& value) { return ParseColumn(value, d.counterPos); }},
    {"CounterFormat",
     [](BbsDefine& d, const std::string& value) {
       d.counterFormat = FindKeyword(kCounterFormats, value);
       // The test keeps an unknown word, format 0, from indexing before the array.
       if (d.counterFormat != 0) d.counterWidth = kCounterWidths[d.counterFormat - 1];
       return d.counterFormat != 0;
     }},
    {"DescPos",
     [](BbsDefine& d, const std::string& value) { return ParseColumn(value, d.descPos); }},
};

// "Define files.bbs Free".
bool IsFreeDefine(std::span<const Token> tokens) {
  // Exactly two words: with more, "Free" goes to the keyword table, which lacks it, and the line
  // is a fault.
  return tokens.size() == 2 && IsKeyword("Free", tokens[1].text);
}

void SetFreeLayout(Layout& layout) {
  // Both widths are 0 because blanks, not columns, end a free-form name. The two places are
  // already in order and need no sorted insertion.
  layout.push_back({FieldKind::kName, 1, 1, 0, Alignment::kLeft, kNameFree});
  layout.push_back({FieldKind::kDesc, 1, kFreeDescColumn, 0, Alignment::kLeft, kDescAllLines});
}

// Logs every fault of the whole files.bbs layout; false when there was one.
bool CheckBbsDefine(const BbsDefine& d) {
  bool checked = true;
  auto fail = [&checked](const char* message) {
    LogMessage(kLogError, "%s", message);
    checked = false;
  };
  if (d.nameFormat == 0) fail("NameFormat argument required!");
  if (d.nameFormat == kNameDos && d.nameWidth != kDosNameWidth) fail("Wrong NameWidth!");
  if (d.nameFormat == kNameLong && !d.nameWidthGiven) fail("NameWidth argument required!");
  // Position and format must both be given or both be absent. The three pairs share one message,
  // logged once however many are incomplete.
  if ((d.sizePos == 0) != (d.sizeFormat == 0) || (d.datePos == 0) != (d.dateFormat == 0) ||
      (d.counterPos == 0) != (d.counterFormat == 0)) {
    fail("Missing argument (Pos and Format)!");
  }
  // The two branches exclude each other: a missing position is 0, which is <= the other positions
  // and would log the order message as well. Fields that were not given hold 0 and so pass the
  // order test.
  if (d.descPos == 0) {
    fail("DescPos argument required!");
  } else if (d.descPos <= d.sizePos || d.descPos <= d.datePos || d.descPos <= d.counterPos) {
    fail("Description must be at the end of the line!");
  }
  return checked;
}

// Adds the fields that were given, in their places; false when two overlap
// (every field is still added).
bool AddBbsFields(Layout& layout, const BbsDefine& d) {
  const std::uint16_t nameColumn = 1;
  bool added = AddField(
      layout, {FieldKind::kName, 1, nameColumn, d.nameWidth, Alignment::kLeft, d.nameFormat});
  if (d.sizePos != 0) {
    // AddField stands left of && so that it runs even after an earlier overlap. The other way
    // round, the field would be dropped and its own overlap not logged.
    added = AddField(layout, {FieldKind::kSize, 1, d.sizePos, kBbsSizeWidth, Alignment::kRight,
                              d.sizeFormat}) &&
            added;
  }
  if (d.datePos != 0) {
    added = AddField(layout, {FieldKind::kDate, 1, d.datePos, d.dateWidth, Alignment::kLeft,
                              d.dateFormat}) &&
            added;
  }
  if (d.counterPos != 0) {
    // The format code is the same for the three counter words; only the width carries the number
    // of digits.
    added = AddField(layout, {FieldKind::kCounter, 1, d.counterPos, d.counterWidth,
                              Alignment::kLeft, kCounterSquare}) &&
            added;
  }
  // Its width of 0 is harmless to the overlap test, since CheckBbsDefine has made sure that no
  // field follows it.
  return AddField(layout, {FieldKind::kDesc, 1, d.descPos, 0, Alignment::kLeft, kDescAllLines}) &&
         added;
}

}  // namespace

bool DefineBbsLayout(Layout& layout, std::span<const Token> tokens, const ConfigLine& at) {
  layout.clear();
  if (IsFreeDefine(tokens)) {
    SetFreeLayout(layout);
    return true;
  }
  BbsDefine define;
  const ParseEnd end = ReadDefineWords<BbsDefine>(kBbsWords, tokens, define);
  // A fault skips the checks, as the record is only partly filled and would cause misleading
  // messages.
  if (end == ParseEnd::kFault || !CheckBbsDefine(define)) {
    return FinishDefine(layout, false, at);
  }
  const bool added = AddBbsFields(layout, define);
  // After "NameFormat DOS DescPos 14 SizePos" the fields are added without overlap, but the
  // missing value still rejects the line and empties the layout.
  return FinishDefine(layout, added && end == ParseEnd::kDone, at);
}

namespace {

// What the words of a "Define Filelist" line say: the fields, a column of 0
// for one that was not given.
struct ListDefine {
  FieldDef name{FieldKind::kName, 1, 1, 0, Alignment::kLeft, 0};
  FieldDef size{FieldKind::kSize, 1, 0, 0, Alignment::kRight, 0};
  FieldDef date{FieldKind::kDate, 1, 0, 0, Alignment::kLeft, 0};
  FieldDef counter{FieldKind::kCounter, 1, 0, 0, Alignment::kLeft, 0};
  FieldDef desc{FieldKind::kDesc, 1, 0, 0, Alignment::kLeft, kDescAllLines};
  bool nameWidthGiven = false;
};

bool ParseListPlace(const std::string& value, FieldDef& field) {
  return ParseFieldPlace(value, field.line, field.column, 1, kMaxFieldColumn);
}

constexpr DefineWord<ListDefine> kListWords[] = {
    {"filelist", nullptr},
    {"NamePos",
     [](ListDefine& d, const std::string& value) { return ParseListPlace(value, d.name); }},
    {"NameWidth",
     [](ListDefine& d, const std::string& value) {
       d.nameWidthGiven = true;
       return ParseBounded(value, d.name.width, kMinListNameWidth, kMaxNameWidth);
     }},
    {"NameFormat",
     [](ListDefine& d, const std::string& value) {
       d.name.format = FindKeyword(kNameFormats, value);
       if (d.name.format == kNameDos) d.name.width = kDosNameWidth;
       return d.name.format != 0;
     }},
    {"SizePos",
     [](ListDefine& d, const std::string& value) { return ParseListPlace(value, d.size); }},
    {"SizeWidth",
     [](ListDefine& d, const std::string& value) {
       return ParseBounded(value, d.size.width, kMinSizeWidth, kMaxSizeWidth);
     }},
    {"SizeFormat",
     [](ListDefine& d, const std::string& value) {
       d.size.format = FindKeyword(kListSizeFormats, value);
       return d.size.format != 0;
     }},
    {"DatePos",
     [](ListDefine& d, const std::string& value) { return ParseListPlace(value, d.date); }},
    {"DateFormat",
     [](ListDefine& d, const std::string& value) {
       d.date.format = FindKeyword(kDateFormats, value);
       d.date.width = kListDateWidth;
       return d.date.format != 0;
     }},
    {"CounterPos",
     [](ListDefine& d, const std::string& value) { return ParseListPlace(value, d.counter); }},
    {"CounterFormat",
     [](ListDefine& d, const std::string& value) {
       const std::uint16_t format = FindKeyword(kCounterFormats, value);
       if (format != 0) d.counter.width = kCounterWidths[format - 1];
       // The counter words collapse into one code, while 0 is kept for an unknown word so that the
       // pair test in CheckListDefine works.
       d.counter.format = format != 0 ? kCounterSquare : 0;
       return d.counter.format != 0;
     }},
    {"DescPos",
     [](ListDefine& d, const std::string& value) { return ParseListPlace(value, d.desc); }},
    {"DescWidth",
     [](ListDefine& d, const std::string& value) {
       return ParseBounded(value, d.desc.width, kMinDescWidth, kMaxDescWidth);
     }},
};

// Whether the description stands last: on the last line that holds a field,
// after every other field of its line.
bool DescriptionAtEnd(const ListDefine& d) {
  const FieldDef* others[] = {&d.name, &d.size, &d.date, &d.counter};
  std::uint16_t lastLine = 0;
  for (const FieldDef* field : others) {
    if (field->column != 0 && field->line > lastLine) lastLine = field->line;
  }
  // With the date at 2.1 and the description at 1.40 the last line is 2, and 1 >= 2 fails.
  bool atEnd = d.desc.line >= lastLine;
  for (const FieldDef* field : others) {
    // Columns matter only on the description's own line; on a line below the other fields it may
    // start anywhere. An equal column counts as not last.
    if (field->column != 0 && field->line == d.desc.line && field->column >= d.desc.column) {
      atEnd = false;
    }
  }
  return atEnd;
}

// Logs every fault of the whole list layout; false when there was one.
bool CheckListDefine(const ListDefine& d) {
  bool checked = true;
  auto fail = [&checked](const char* message) {
    LogMessage(kLogError, "%s", message);
    checked = false;
  };
  if (d.name.format == 0) fail("NameFormat argument required!");
  if (d.name.format == kNameDos && d.name.width != kDosNameWidth) fail("Wrong NameWidth!");
  if (d.name.format == kNameLong && !d.nameWidthGiven) fail("NameWidth argument required!");
  // Counts the parts that were given: 0 means no size field and 3 a whole one. "SizePos 14
  // SizeFormat Unit" gives 2 and fails. Date and counter have no width word, so a pair test is
  // enough for them.
  const int sizeParts = (d.size.column != 0) + (d.size.width != 0) + (d.size.format != 0);
  if (sizeParts != 0 && sizeParts != 3) fail("Missing argument for size field!");
  if ((d.date.column == 0) != (d.date.format == 0)) fail("Missing argument for date field!");
  if ((d.counter.column == 0) != (d.counter.format == 0)) {
    fail("Missing argument for counter field!");
  }
  if (d.desc.column == 0 || d.desc.width == 0) fail("DescPos/DescWidth argument required!");
  // Skipped without a column, which is already reported: a column of 0 would stand before the name
  // and log a second message.
  if (d.desc.column != 0 && !DescriptionAtEnd(d)) {
    fail("Description must be at the end of the (last) line!");
  }
  return checked;
}

// Adds the fields that were given; false when two overlap (every field is
// still added).
bool AddListFields(Layout& layout, const ListDefine& d) {
  bool added = AddField(layout, d.name);
  for (const FieldDef* field : {&d.size, &d.date, &d.counter}) {
    // As in AddBbsFields, the call comes first so that each given field is inserted and each
    // overlap logged.
    if (field->column != 0) added = AddField(layout, *field) && added;
  }
  return AddField(layout, d.desc) && added;
}

}  // namespace

bool DefineListLayout(Layout& layout, std::span<const Token> tokens, const ConfigLine& at) {
  layout.clear();
  ListDefine define;
  const ParseEnd end = ReadDefineWords<ListDefine>(kListWords, tokens, define);
  // Same order as in DefineBbsLayout: a fault skips the checks, a missing last value does not.
  if (end == ParseEnd::kFault || !CheckListDefine(define)) {
    return FinishDefine(layout, false, at);
  }
  const bool added = AddListFields(layout, define);
  return FinishDefine(layout, added && end == ParseEnd::kDone, at);
}
