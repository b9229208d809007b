// SPDX-License-Identifier: MIT
#include "list/layout.h"

#include "common/config.h"
#include "common/log.h"
#include "common/values.h"
#include "list/lister_state.h"

namespace {

constexpr int kMinBbsNameWidth = 10, kMaxNameWidth = 60;
constexpr int kMinListNameWidth = 12;
constexpr int kMinSizeWidth = 4, kMaxSizeWidth = 12;
constexpr int kMinDescWidth = 18, kMaxDescWidth = 80;
constexpr std::uint16_t kBbsSizeWidth = 8;
constexpr std::uint16_t kUsDateWidth = 8, kIsoDateWidth = 10;
constexpr std::uint16_t kListDateWidth = 10;  // a US date also reserves ten columns in a list
constexpr std::uint16_t kDosBaseLength = 8, kDosExtensionLength = 3;

constexpr const char* kBbsKeywords[] = {"files.bbs",     "NameWidth", "NameFormat", "SizePos",
                                        "SizeFormat",    "DatePos",   "DateFormat", "CounterPos",
                                        "CounterFormat", "DescPos"};
enum BbsKeyword {
  kBbsNameWidth = 2,
  kBbsNameFormat,
  kBbsSizePos,
  kBbsSizeFormat,
  kBbsDatePos,
  kBbsDateFormat,
  kBbsCounterPos,
  kBbsCounterFormat,
  kBbsDescPos
};

constexpr const char* kListKeywords[] = {
    "filelist", "NamePos",    "NameWidth",  "NameFormat",    "SizePos", "SizeWidth", "SizeFormat",
    "DatePos",  "DateFormat", "CounterPos", "CounterFormat", "DescPos", "DescWidth"};
enum ListKeyword {
  kListNamePos = 2,
  kListNameWidth,
  kListNameFormat,
  kListSizePos,
  kListSizeWidth,
  kListSizeFormat,
  kListDatePos,
  kListDateFormat,
  kListCounterPos,
  kListCounterFormat,
  kListDescPos,
  kListDescWidth
};

constexpr const char* kNameFormats[] = {"DOS", "Long"};
constexpr const char* kBbsSizeFormats[] = {"Bytes-8", "Unit-8"};
constexpr const char* kListSizeFormats[] = {"Bytes", "Unit"};
constexpr const char* kDateFormats[] = {"US", "ISO"};
constexpr const char* kCounterFormats[] = {"Square-2", "Square-3", "Square-4"};
constexpr std::uint16_t kCounterWidths[] = {4, 5, 6};

enum class ParseEnd { kDone, kFault, kValueMissing };

// Walks the keywords of a Define line, from its subject word on. `apply`
// takes a keyword's position and its value and says whether the value fits.
template <typename Apply>
ParseEnd ParseKeywords(std::span<const char* const> table, std::span<const Token> tokens,
                       Apply apply) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::uint16_t keyword = FindKeyword(table, tokens[i].text);
    if (keyword == 0) return ParseEnd::kFault;
    if (keyword == 1) continue;  // the subject word takes no value
    if (i + 1 == tokens.size()) return ParseEnd::kValueMissing;
    if (!apply(keyword, tokens[++i].text)) return ParseEnd::kFault;
  }
  return ParseEnd::kDone;
}

bool ParseColumn(const std::string& text, std::uint16_t& column) {
  return ParseBounded(text, column, 1, kMaxFieldColumn);
}

// Ends a Define line: the syntax error after any specific message.
bool FinishDefine(Layout& layout, bool accepted, int lineNumber) {
  if (accepted) return true;
  layout.clear();
  return SyntaxError(lineNumber);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool AddField(Layout& layout, const FieldDef& field) {
  auto at = layout.begin();
  while (at != layout.end() &&
         (at->line < field.line || (at->line == field.line && at->column < field.column))) {
    ++at;
  }
  at = layout.insert(at, field);
  bool overlaps = false;
  if (at != layout.begin()) {
    const FieldDef& before = *(at - 1);
    overlaps = before.line == field.line && field.column <= before.column + before.width;
  }
  if (at + 1 != layout.end()) {
    const FieldDef& after = *(at + 1);
    overlaps = overlaps || (after.line == field.line && after.column <= field.column + field.width);
  }
  if (overlaps) LogMessage(kLogError, "Overlapping data fields!");
  return !overlaps;
}

bool ParseBounded(const std::string& text, std::uint16_t& value, int minimum, int maximum) {
  const std::int32_t number = ParseNumber(text.c_str());
  if (number <= 0 || number < minimum || number > maximum) return false;
  value = static_cast<std::uint16_t>(number);
  return true;
}

bool ParseFieldPlace(const std::string& text, std::uint16_t& line, std::uint16_t& column,
                     int minColumn, int maxColumn) {
  const std::size_t mark = text.find_first_of(".-");
  std::int32_t lineNumber = 1;
  std::int32_t columnNumber = 0;
  if (mark == std::string::npos) {
    columnNumber = ParseNumber(text.c_str());
  } else {
    if (text.find_first_of(".-", mark + 1) != std::string::npos) return false;
    lineNumber = ParseNumber(text.substr(0, mark).c_str());
    columnNumber = ParseNumber(text.c_str() + mark + 1);
  }
  if (lineNumber < 1 || lineNumber > kMaxFieldLine) return false;
  if (columnNumber < minColumn || columnNumber > maxColumn) return false;
  line = static_cast<std::uint16_t>(lineNumber);
  column = static_cast<std::uint16_t>(columnNumber);
  return true;
}

bool IsDosName(std::string_view name) {
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsBlank(name[i])) return false;
    if (name[i] == '.') {
      if (dot != std::string_view::npos) return false;
      dot = i;
    }
  }
  if (dot == std::string_view::npos) return !name.empty() && name.size() <= kDosBaseLength;
  const std::size_t extension = name.size() - dot - 1;
  return dot >= 1 && dot <= kDosBaseLength && extension >= 1 && extension <= kDosExtensionLength;
}

bool IsFreeLayout(const Layout& layout) {
  return !layout.empty() && layout.front().kind == FieldKind::kName &&
         layout.front().format == kNameFree;
}

bool DefineLayout(ListerState& state, TokenList& tokens, int lineNumber) {
  constexpr const char* kSubjects[] = {"files.bbs", "Filelist"};
  const std::uint16_t subject = tokens.size() < 2 ? 0 : FindKeyword(kSubjects, tokens[1].text);
  const std::span<const Token> rest = std::span<const Token>(tokens).subspan(subject == 0 ? 0 : 1);
  switch (subject) {
    case 1:
      return DefineBbsLayout(state.bbsLayout, rest, lineNumber);
    case 2:
      return DefineListLayout(state.listLayout, rest, lineNumber);
    default:
      return SyntaxError(lineNumber);
  }
}

bool DefineBbsLayout(Layout& layout, std::span<const Token> tokens, int lineNumber) {
  layout.clear();
  constexpr const char* kFreeWord[] = {"Free"};
  if (tokens.size() == 2 && FindKeyword(kFreeWord, tokens[1].text) != 0) {
    layout.push_back({FieldKind::kName, 1, 1, 0, Alignment::kLeft, kNameFree});
    layout.push_back({FieldKind::kDesc, 1, kFreeDescColumn, 0, Alignment::kLeft, kDescAllLines});
    return true;
  }
  std::uint16_t nameFormat = 0, nameWidth = 0;
  bool nameWidthGiven = false;
  std::uint16_t sizePos = 0, sizeFormat = 0;
  std::uint16_t datePos = 0, dateFormat = 0, dateWidth = 0;
  std::uint16_t counterPos = 0, counterFormat = 0, counterWidth = 0;
  std::uint16_t descPos = 0;

  const ParseEnd end =
      ParseKeywords(kBbsKeywords, tokens, [&](int keyword, const std::string& value) {
        switch (keyword) {
          case kBbsNameWidth:
            nameWidthGiven = true;
            return ParseBounded(value, nameWidth, kMinBbsNameWidth, kMaxNameWidth);
          case kBbsNameFormat:
            nameFormat = FindKeyword(kNameFormats, value);
            if (nameFormat == kNameDos) nameWidth = kDosNameWidth;
            return nameFormat != 0;
          case kBbsSizePos:
            return ParseColumn(value, sizePos);
          case kBbsSizeFormat:
            sizeFormat = FindKeyword(kBbsSizeFormats, value);
            return sizeFormat != 0;
          case kBbsDatePos:
            return ParseColumn(value, datePos);
          case kBbsDateFormat:
            dateFormat = FindKeyword(kDateFormats, value);
            dateWidth = dateFormat == kDateUs ? kUsDateWidth : kIsoDateWidth;
            return dateFormat != 0;
          case kBbsCounterPos:
            return ParseColumn(value, counterPos);
          case kBbsCounterFormat:
            counterFormat = FindKeyword(kCounterFormats, value);
            if (counterFormat != 0) counterWidth = kCounterWidths[counterFormat - 1];
            return counterFormat != 0;
          case kBbsDescPos:
            return ParseColumn(value, descPos);
          default:
            return false;
        }
      });
  if (end == ParseEnd::kFault) return FinishDefine(layout, false, lineNumber);

  bool accepted = end == ParseEnd::kDone;
  bool checked = true;
  if (nameFormat == 0) {
    LogMessage(kLogError, "NameFormat argument required!");
    checked = false;
  }
  if (nameFormat == kNameDos && nameWidth != kDosNameWidth) {
    LogMessage(kLogError, "Wrong NameWidth!");
    checked = false;
  }
  if (nameFormat == kNameLong && !nameWidthGiven) {
    LogMessage(kLogError, "NameWidth argument required!");
    checked = false;
  }
  if ((sizePos == 0) != (sizeFormat == 0) || (datePos == 0) != (dateFormat == 0) ||
      (counterPos == 0) != (counterFormat == 0)) {
    LogMessage(kLogError, "Missing argument (Pos and Format)!");
    checked = false;
  }
  if (descPos == 0) {
    LogMessage(kLogError, "DescPos argument required!");
    checked = false;
  } else if (descPos <= sizePos || descPos <= datePos || descPos <= counterPos) {
    LogMessage(kLogError, "Description must be at the end of the line!");
    checked = false;
  }
  if (!checked) return FinishDefine(layout, false, lineNumber);

  const std::uint16_t nameColumn = 1;
  accepted = AddField(layout,
                      {FieldKind::kName, 1, nameColumn, nameWidth, Alignment::kLeft, nameFormat}) &&
             accepted;
  if (sizePos != 0) {
    accepted = AddField(layout, {FieldKind::kSize, 1, sizePos, kBbsSizeWidth, Alignment::kRight,
                                 sizeFormat}) &&
               accepted;
  }
  if (datePos != 0) {
    accepted =
        AddField(layout, {FieldKind::kDate, 1, datePos, dateWidth, Alignment::kLeft, dateFormat}) &&
        accepted;
  }
  if (counterPos != 0) {
    accepted = AddField(layout, {FieldKind::kCounter, 1, counterPos, counterWidth, Alignment::kLeft,
                                 kCounterSquare}) &&
               accepted;
  }
  accepted = AddField(layout, {FieldKind::kDesc, 1, descPos, 0, Alignment::kLeft, kDescAllLines}) &&
             accepted;
  return FinishDefine(layout, accepted, lineNumber);
}

bool DefineListLayout(Layout& layout, std::span<const Token> tokens, int lineNumber) {
  layout.clear();
  // Places: column 0 means the field was not given.
  FieldDef name{FieldKind::kName, 1, 1, 0, Alignment::kLeft, 0};
  FieldDef size{FieldKind::kSize, 1, 0, 0, Alignment::kRight, 0};
  FieldDef date{FieldKind::kDate, 1, 0, 0, Alignment::kLeft, 0};
  FieldDef counter{FieldKind::kCounter, 1, 0, 0, Alignment::kLeft, 0};
  FieldDef desc{FieldKind::kDesc, 1, 0, 0, Alignment::kLeft, kDescAllLines};
  bool nameWidthGiven = false;

  auto place = [](const std::string& value, FieldDef& field) {
    return ParseFieldPlace(value, field.line, field.column, 1, kMaxFieldColumn);
  };
  const ParseEnd end =
      ParseKeywords(kListKeywords, tokens, [&](int keyword, const std::string& value) {
        switch (keyword) {
          case kListNamePos:
            return place(value, name);
          case kListNameWidth:
            nameWidthGiven = true;
            return ParseBounded(value, name.width, kMinListNameWidth, kMaxNameWidth);
          case kListNameFormat:
            name.format = FindKeyword(kNameFormats, value);
            if (name.format == kNameDos) name.width = kDosNameWidth;
            return name.format != 0;
          case kListSizePos:
            return place(value, size);
          case kListSizeWidth:
            return ParseBounded(value, size.width, kMinSizeWidth, kMaxSizeWidth);
          case kListSizeFormat:
            size.format = FindKeyword(kListSizeFormats, value);
            return size.format != 0;
          case kListDatePos:
            return place(value, date);
          case kListDateFormat:
            date.format = FindKeyword(kDateFormats, value);
            date.width = kListDateWidth;
            return date.format != 0;
          case kListCounterPos:
            return place(value, counter);
          case kListCounterFormat:
            counter.format = FindKeyword(kCounterFormats, value);
            if (counter.format != 0) counter.width = kCounterWidths[counter.format - 1];
            counter.format = counter.format != 0 ? kCounterSquare : 0;
            return counter.format != 0;
          case kListDescPos:
            return place(value, desc);
          case kListDescWidth:
            return ParseBounded(value, desc.width, kMinDescWidth, kMaxDescWidth);
          default:
            return false;
        }
      });
  if (end == ParseEnd::kFault) return FinishDefine(layout, false, lineNumber);

  bool accepted = end == ParseEnd::kDone;
  bool checked = true;
  auto fail = [&checked](const char* message) {
    LogMessage(kLogError, "%s", message);
    checked = false;
  };
  if (name.format == 0) fail("NameFormat argument required!");
  if (name.format == kNameDos && name.width != kDosNameWidth) fail("Wrong NameWidth!");
  if (name.format == kNameLong && !nameWidthGiven) fail("NameWidth argument required!");
  const int sizeParts = (size.column != 0) + (size.width != 0) + (size.format != 0);
  if (sizeParts != 0 && sizeParts != 3) fail("Missing argument for size field!");
  if ((date.column == 0) != (date.format == 0)) fail("Missing argument for date field!");
  if ((counter.column == 0) != (counter.format == 0)) fail("Missing argument for counter field!");
  if (desc.column == 0 || desc.width == 0) fail("DescPos/DescWidth argument required!");
  if (desc.column != 0) {
    const FieldDef* others[] = {&name, &size, &date, &counter};
    std::uint16_t lastLine = 0;
    for (const FieldDef* field : others) {
      if (field->column != 0 && field->line > lastLine) lastLine = field->line;
    }
    bool atEnd = desc.line >= lastLine;
    for (const FieldDef* field : others) {
      if (field->column != 0 && field->line == desc.line && field->column >= desc.column) {
        atEnd = false;
      }
    }
    if (!atEnd) fail("Description must be at the end of the (last) line!");
  }
  if (!checked) return FinishDefine(layout, false, lineNumber);

  accepted = AddField(layout, name) && accepted;
  for (const FieldDef* field : {&size, &date, &counter}) {
    if (field->column != 0) accepted = AddField(layout, *field) && accepted;
  }
  accepted = AddField(layout, desc) && accepted;
  return FinishDefine(layout, accepted, lineNumber);
}
