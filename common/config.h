// The configuration reader: one line loop for the three programs, handing each
// word-bearing line to the program's dispatcher.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/tokens.h"

// A program's dispatcher, or one setting's handler: the whole token list of a
// line (its first word is the keyword as written) and the 1-based physical
// line number. False stops the reading of the file.
using SettingHandler = std::function<bool(TokenList& tokens, int lineNumber)>;

// Reads the run's `configPath`, line by line, and passes every line that holds
// words to `handleSetting`. Lines that give a quoting error are skipped.
// Returns the result of the last handled line: false on the first failing
// handler, an over-long line, an unopenable file, or a file without settings.
[[nodiscard]] bool ReadConfig(const SettingHandler& handleSetting);

// The one-value template: words taken in pairs, keyword then value; the pair
// may repeat and the last value counts. On a fault logs "Syntax error in cfg
// file, line %d!" and returns none. Takes the value's text over.
std::optional<std::string> TakeOneValue(TokenList& tokens, int lineNumber);

// "Syntax error in cfg file, line %d!"; always false, for `return SyntaxError(n);`.
bool SyntaxError(int lineNumber);

// The `LogFile` setting, first keyword of every program's table.
bool HandleLogFile(TokenList& tokens, int lineNumber);

// The dispatcher's message for a first word that is in no table entry:
// "Unknown setting in cfg file line %d (%s)!" ("Unknown command ..." for the
// indexer, whose configuration is a script). Always false.
bool UnknownKeyword(int lineNumber, const std::string& word);
