// SPDX-License-Identifier: MIT
// The settings of srif.cfg and the check that follows the whole file.
//
// Every handler gets the configuration record it fills, the whole token list
// of a line (its first word is the keyword as written) and the line's place
// (file, number, keyword); false stops the reading of the configuration and
// fails the run. A line that does not fit the setting's grammar logs "Syntax
// error in cfg file, line %d!".
#pragma once

#include "common/config.h"
#include "common/tokens.h"
#include "srif/responder_state.h"

// SetMode word [word ...]: each mode word sets its bit; bits only add up.
bool HandleSetMode(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
// Address address: an own address. A value that is no address is a syntax
// error that names it ("bad address").
bool HandleAddress(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
// Index base-path [Protected] [Listed]: one more index to search, in file
// order; with a condition word it is searched only for a caller the mailer
// reports as protected or listed. Any other word is a syntax error.
bool HandleIndex(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
// MaxRequests n: request lines searched at most, n >= 0 (0: no ceiling).
bool HandleMaxRequests(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
// MailDir directory: where the reports are made; a second one is refused
// with "MailDir already set in cfg file, line N!".
bool HandleMailDir(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
// MailHeader text / MailFooter text: one line around the report. Words go in
// pairs, either keyword then a text; the last pair's keyword says where its
// text goes, and the texts before it are dropped.
bool HandleMailHeader(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
bool HandleMailFooter(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
// Limit pattern [Files n] [Bytes size] [Listed] [Protected]
//       [Day [Files n] [Bytes size]] [Week [Files n] [Bytes size]]: a limit
// rule; left-out limits are unlimited. The condition words may stand anywhere
// after the pattern and restrict the rule to callers reported as listed /
// protected. Day and Week open a quota across sessions, to which the Files
// and Bytes after them belong; a word repeated within the rule itself or
// within one quota is a syntax error.
bool HandleLimit(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
// History path: the request history database.
bool HandleHistory(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
// HistoryKeep days: how long the history keeps an answer, 1 day or more.
bool HandleHistoryKeep(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
// MailKeep days: how long our unsent reports stay in MailDir, 0 days or more
// (0 keeps them all; see mail_dir.h).
bool HandleMailKeep(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);

// PacketPassword pattern password: the packet password for the systems whose
// address text fits the pattern (as in Limit; the first line that fits
// counts), at most 8 characters. A line at fault is a syntax error that
// never shows the password.
bool HandlePacketPassword(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);

// The packet password of the answer's destination: only for a session the
// mailer reports as protected (an unprotected caller may claim any address);
// empty when none applies.
std::string PacketPasswordFor(const ResponderState& state);

// After the whole file: own addresses and indexes are required ("Required
// settings are missing in cfg file!"); MailDir defaults to /var/tmp and a
// file without Limit lines gets the rule "*", 20 files, 2000000 bytes. A
// Day or Week quota without History is refused ("Day and Week quotas of
// Limit need a History in cfg file!").
[[nodiscard]] bool CheckConfig(ResponderState& state);
