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

// A program's dispatcher, or one setting's handler: the whole token list of a
// line (its first word is the keyword as written) and the 1-based physical
// line number. False stops the reading of the file.
using SettingHandler = std::function<bool(TokenList& tokens, int lineNumber)>;

// Reads the run's `configPath`, line by line, and passes every line that holds
// words to `handleSetting`. Lines end at LF or CR LF. Lines that give a
// quoting error are skipped. Returns the result of the last handled line:
// false on the first failing handler, an over-long line, an unopenable file,
// or a file without settings ("Empty configuration file (%s)!" when it holds
// no line but blanks and comments).
[[nodiscard]] bool ReadConfig(const SettingHandler& handleSetting);

// The one-value template: words taken in pairs, keyword then value; the pair
// may repeat and the last value counts. On a fault logs "Syntax error in cfg
// file, line %d!" with the word at fault and returns none. Takes the value's
// text over.
std::optional<std::string> TakeOneValue(TokenList& tokens, int lineNumber);

// Where the configuration line being handled stands, for the messages of
// faults found while it runs (an area that cannot be read):
//   "cfg file /etc/fido/tulix/index.cfg line 7, FileArea"
// with the keyword as written; empty while no line is being handled.
std::string CurrentConfigPlace();

// Every configuration error names the file after the message's own text:
//   "Syntax error in cfg file, line 3! (srif.cfg: bad \"Limit\" line)"
// with the keyword of the line being read; the second form says what is wrong:
//   SyntaxError(3, "bad address \"%s\"", value)
//   "Syntax error in cfg file, line 3! (srif.cfg: bad address \"2:5020\")"
// Always false, for `return SyntaxError(n);`.
bool SyntaxError(int lineNumber);
bool SyntaxError(int lineNumber, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A word of a line that is in no entry of the table it was looked up in,
// with the nearest entry when one is near:
//   "Syntax error in cfg file, line 3! (srif.cfg: unknown word \"AnyCas\"; did
//   you mean \"AnyCase\"?)"
// Always false.
bool UnknownWordError(int lineNumber, std::string_view word, std::span<const char* const> table);

// "Required settings are missing in cfg file! (srif.cfg: Address, Index)";
// `names` lists the missing keywords.
void MissingSettings(const std::string& names);

// The `LogFile` setting, first keyword of every program's table. A log named
// with -l wins: the line is then only checked for its form. A second LogFile
// line is refused.
bool HandleLogFile(TokenList& tokens, int lineNumber);

// A second line of a one-time setting:
//   "MailDir already set in cfg file, line 9! (srif.cfg: first set on line 4)"
// (without the first line when `firstLine` is 0). Always false.
bool AlreadySet(int lineNumber, const char* keyword, int firstLine = 0);

// Looks through the whole configuration file for its RunAs line before the
// reading proper: fills `runAs` and `runAsLine` of the run. False, with the
// message, on a bad or second RunAs line or an unknown user; a file that
// can't be read is left to ReadConfig. ReadConfig itself takes RunAs lines
// for every program, passing over the line found here.
[[nodiscard]] bool FindRunAs();

// The dispatcher's message for a first word that is in no entry of its
// keyword table: "Unknown setting in cfg file line %d (%s)!" ("Unknown
// command ..." for the indexer, whose configuration is a script), then the
// file and the nearest keyword when one is near:
//   "Unknown setting in cfg file line 4 (Adress)! (srif.cfg: did you mean \"Address\"?)"
// Always false.
bool UnknownKeyword(int lineNumber, const std::string& word, std::span<const char* const> table);
