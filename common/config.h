// SPDX-License-Identifier: MIT
// The configuration reader: one line loop for the three programs, handing each
// word-bearing line to the program's dispatcher.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/tokens.h"

// How the messages name a first word that is in no entry of the keyword
// table: a setting, or a command (the indexer, whose configuration is a script).
enum class UnknownWord { kSetting, kCommand };

// What the reader needs to know of the file it reads: its path, which the
// messages of faults found while it is read name too, and what a first word
// of it is. A context with an empty path gives the bare messages.
struct ConfigContext {
  std::string path;
  UnknownWord unknownWord = UnknownWord::kSetting;
};

// The line being handled, for the messages of the faults its handler finds:
// the file it stands in (none outside a reading, e.g. a handler called on
// its own, which gives the bare messages), its keyword as written and its
// 1-based physical number.
struct ConfigLine {
  const ConfigContext* context = nullptr;
  std::string keyword;
  int number = 0;
};

// Line `number` outside a reading, as a handler called on its own gets it.
inline ConfigLine LoneLine(int number) { return {nullptr, {}, number}; }

// A program's dispatcher, or one setting's handler: the whole token list of a
// line (its first word is the keyword as written) and the line's place.
// False stops the reading of the file.
using SettingHandler = std::function<bool(TokenList& tokens, const ConfigLine& at)>;

// Reads the file, line by line, and passes every line that holds words to
// `handleSetting`. Lines end at LF or CR LF. Lines that give a quoting error
// are skipped. Returns the result of the last handled line: false on the
// first failing handler, an over-long line, an unopenable file, or a file
// without settings ("Empty configuration file (%s)!" when it holds no line
// but blanks and comments).
[[nodiscard]] bool ReadConfig(const ConfigContext& context, const SettingHandler& handleSetting);

// Looks through the whole file before the reading proper and passes only
// the lines whose first word is `keyword` (ignoring case) to `handle`; false
// on the first failing handler. Only lines that mention the keyword are
// split into words, so the faults of every other line are reported once,
// by ReadConfig. A file that can't be opened is left to ReadConfig: true.
[[nodiscard]] bool LookAheadConfig(const ConfigContext& context, const char* keyword,
                                   const SettingHandler& handle);

// The one-value template: words taken in pairs, keyword then value; the pair
// may repeat and the last value counts. On a fault logs "Syntax error in cfg
// file, line %d!" with the word at fault and returns none. Takes the value's
// text over.
std::optional<std::string> TakeOneValue(TokenList& tokens, const ConfigLine& at);

// Where the configuration line `at` stands, for the messages of faults found
// while its handler runs (an area that cannot be read):
//   "cfg file /etc/fido/tulix/index.cfg line 7, FileArea"
// with the keyword as written; empty outside a reading.
std::string ConfigPlace(const ConfigLine& at);

// Every configuration error names the file after the message's own text:
//   "Syntax error in cfg file, line 3! (srif.cfg: bad \"Limit\" line)"
// with the keyword of the line; the second form says what is wrong:
//   SyntaxError(at, "bad address \"%s\"", value)
//   "Syntax error in cfg file, line 3! (srif.cfg: bad address \"2:5020\")"
// Always false, for `return SyntaxError(at);`.
bool SyntaxError(const ConfigLine& at);
bool SyntaxError(const ConfigLine& at, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A word of a line that is in no entry of the table it was looked up in,
// with the nearest entry when one is near:
//   "Syntax error in cfg file, line 3! (srif.cfg: unknown word \"AnyCas\"; did
//   you mean \"AnyCase\"?)"
// Always false.
bool UnknownWordError(const ConfigLine& at, std::string_view word,
                      std::span<const char* const> table);

// "Required settings are missing in cfg file! (srif.cfg: Address, Index)";
// `names` lists the missing keywords; an empty `configPath` gives the bare
// message.
void MissingSettings(const std::string& configPath, const std::string& names);

// A second line of a one-time setting:
//   "MailDir already set in cfg file, line 9! (srif.cfg: first set on line 4)"
// (without the first line when `firstLine` is 0). Always false.
bool AlreadySet(const ConfigLine& at, const char* keyword, int firstLine = 0);

// The dispatcher's message for a first word that is in no entry of its
// keyword table: "Unknown setting in cfg file line %d (%s)!" ("Unknown
// command ..." for the indexer, whose configuration is a script), then the
// file and the nearest keyword when one is near:
//   "Unknown setting in cfg file line 4 (Adress)! (srif.cfg: did you mean \"Address\"?)"
// Always false.
bool UnknownKeyword(const ConfigLine& at, const std::string& word,
                    std::span<const char* const> table);
