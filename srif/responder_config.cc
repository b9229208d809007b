// SPDX-License-Identifier: MIT
#include "srif/responder_config.h"

#include "common/config.h"
#include "common/keyword_table.h"
#include "common/log.h"
#include "common/values.h"
#include "srif/history.h"

namespace {

// Turns the token lists of single configuration lines into fields of ResponderConfig, then checks
// the settings as a whole. A handler looks its words up in the tables below, builds the value in
// locals and stores it as its last step, so a refused line leaves the record as it was; the mode
// bits are the exception. CheckConfig has to run after the last line, because it fills in defaults
// that the handlers would take for settings from the file. PacketPasswordFor reads the finished
// record once the caller's address is known.
constexpr FlagWord kModeWords[] = {{"SetMode", 0},
                                   {"NetMail", kModeNetMail},
                                   {"TextMail", kModeTextMail},
                                   {"RemoveReq", kModeRemoveReq},
                                   {"AnyCase", kModeAnyCase},
                                   {"BinarySearch", kModeBinarySearch},
                                   {"LogRequest", kModeLogRequest}};

// FindKeyword gives the position in this array counted from 1, and 0 for an unknown word. The
// order here must therefore agree with MailTextWord.
constexpr const char* kMailTextWords[] = {"MailHeader", "MailFooter"};
enum MailTextWord { kMailHeader = 1, kMailFooter = 2 };

// A MailHeader or MailFooter line whose first keyword is `first`: the
// keywords of the pairs after the first are looked up here.
bool HandleMailText(ResponderConfig& config, MailTextWord first, TokenList& tokens,
                    const ConfigLine& at) {
  // The keyword counts as a token, so whole pairs give an even number: "MailHeader a MailFooter b"
  // has 4, while "MailFooter a b" has 3 and is refused.
  if (tokens.size() < 2 || tokens.size() % 2 != 0) return SyntaxError(at);
  std::uint16_t last = first;
  for (std::size_t i = 2; i < tokens.size(); i += 2) {
    last = FindKeyword(kMailTextWords, tokens[i].text);
    if (last == 0) return UnknownWordError(at, tokens[i].text, kMailTextWords);
  }
  // The count is even, so the last token is the text of the last pair. In "MailHeader a MailFooter
  // b" that is b, and last is kMailFooter by now.
  std::string text = TakeText(tokens.back());
  (last == kMailHeader ? config.mailHeader : config.mailFooter).push_back(std::move(text));
  return true;
}

// What a word of a Limit line stands for.
enum class LimitPart { kPattern, kFiles, kBytes, kListed, kProtected, kDay, kWeek };
struct LimitWord {
  const char* keyword;
  LimitPart part;
};
// Limit has a row of its own because the loop in HandleLimit starts at the keyword: it reads
// "Limit 2:*" as a word with its value, just like "Files 10".
constexpr LimitWord kLimitWords[] = {{"Limit", LimitPart::kPattern},
                                     {"Files", LimitPart::kFiles},
                                     {"Bytes", LimitPart::kBytes},
                                     {"Listed", LimitPart::kListed},
                                     {"Protected", LimitPart::kProtected},
                                     {"Day", LimitPart::kDay},
                                     {"Week", LimitPart::kWeek}};

// The words of an Index line: the keyword, which the base path follows, and
// the conditions.
constexpr FlagWord kIndexWords[] = {
    {"Index", 0}, {"Protected", kIndexProtectedOnly}, {"Listed", kIndexListedOnly}};

const char* kDefaultMailDir = "/var/tmp";
// These two apply only to a file without Limit lines. A Limit line that leaves out Files or Bytes
// gets kUnlimited there instead.
constexpr std::int32_t kDefaultFileLimit = 20;
constexpr std::int64_t kDefaultByteLimit = 2000000;

}  // namespace

bool HandleSetMode(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  // The keyword itself is in the token list and matches the SetMode row, whose 0 adds no bit. Bits
  // of the words before an unknown one stay set although the line is refused.
  return SetFlagWords(config.modeFlags, tokens, kModeWords, at);
}

bool HandleAddress(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  const std::optional<std::string> value = TakeOneValue(tokens, at);
  if (!value) return false;
  // The stored text is the parser's full form, not the one in the file: "2:240/1234@fidonet"
  // becomes "2:240/1234.0@fidonet". An address without a node, such as "2:240", gives no value.
  std::optional<FtnAddress> address = ParseFtnAddress(*value);
  if (!address) return SyntaxError(at, "bad address \"%s\"", value->c_str());
  config.ourAddresses.push_back(std::move(*address));
  return true;
}

bool HandleIndex(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  IndexSetting index;
  bool haveBase = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const FlagWord* word = FindRow<FlagWord>(kIndexWords, tokens[i].text);
    if (word == nullptr) {
      return UnknownWordError(at, tokens[i].text, KeywordsOf<FlagWord>(kIndexWords));
    }
    // A flag of 0 marks the Index row, the one word here that takes a value.
    if (word->flag != 0) {
      index.flags |= word->flag;
    } else {
      // The word right after the keyword is the base path, whatever it says;
      // a repeated pair keeps the last path.
      if (i + 1 >= tokens.size()) return SyntaxError(at);
      index.base = TakeText(tokens[++i]);
      haveBase = true;
    }
    if (!haveBase) return SyntaxError(at);
  }
  if (!haveBase) return SyntaxError(at);
  config.indexes.push_back(std::move(index));
  return true;
}

bool HandleMaxRequests(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  const std::optional<std::string> value = TakeOneValue(tokens, at);
  if (!value) return false;
  // Text that is no number, such as "many", gives a negative result too, so one test refuses it
  // together with "-1".
  const std::int32_t count = ParseNumber(value->c_str());
  if (count < 0) return SyntaxError(at);
  config.maxRequests = count;
  return true;
}

bool HandleMailDir(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  // This works only while mailDir stays unset until its line is read, which is why the default
  // comes from CheckConfig and not from an initial value.
  if (config.mailDir) return AlreadySet(at, "MailDir");
  std::optional<std::string> value = TakeOneValue(tokens, at);
  if (!value) return false;
  config.mailDir = std::move(*value);
  return true;
}

bool HandleMailHeader(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  return HandleMailText(config, kMailHeader, tokens, at);
}

bool HandleMailFooter(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  return HandleMailText(config, kMailFooter, tokens, at);
}

// Goes through the line once, left to right: condition words set a flag, Day and Week choose where
// later numbers go, and the other words take the next token as their value. The rule joins
// limitRules only after the last word has passed.
bool HandleLimit(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  if (tokens.size() < 2) return SyntaxError(at);
  LimitRule rule;
  // Files and Bytes belong to the last opener: the rule itself, Day or Week.
  LimitPart opener = LimitPart::kPattern;
  bool dayOpened = false, weekOpened = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const LimitWord* found = FindRow<LimitWord>(kLimitWords, tokens[i].text);
    if (found == nullptr) {
      return UnknownWordError(at, tokens[i].text, KeywordsOf<LimitWord>(kLimitWords));
    }
    const LimitPart word = found->part;
    if (word == LimitPart::kDay || word == LimitPart::kWeek) {
      bool& opened = word == LimitPart::kDay ? dayOpened : weekOpened;
      if (opened) return SyntaxError(at);
      opened = true;
      // No word leads back to the rule itself, so its own Files and Bytes must stand before the
      // first Day or Week.
      opener = word;
      continue;
    }
    if (word == LimitPart::kListed) {
      rule.flags |= kRuleListedOnly;
      continue;
    }
    if (word == LimitPart::kProtected) {
      rule.flags |= kRuleProtectedOnly;
      continue;
    }
    // The other words take the next word as their value.
    if (i + 1 >= tokens.size()) return SyntaxError(at);
    // The value is consumed without a lookup. In "Limit Files 10" the pattern is therefore
    // "Files", and 10 is then looked up as a word and refused.
    const std::string& value = tokens[++i].text;
    switch (word) {
      case LimitPart::kPattern:
        rule.pattern = value;
        break;
      case LimitPart::kFiles: {
        // The reference picks the field that the opener names. kUnlimited doubles as "not set
        // yet"; accepted numbers are 0 or more, so a stored value cannot be mistaken for it.
        std::int32_t& files = opener == LimitPart::kDay    ? rule.dayFiles
                              : opener == LimitPart::kWeek ? rule.weekFiles
                                                           : rule.fileLimit;
        if (files != kUnlimited) return SyntaxError(at);  // repeated
        files = ParseNumber(value.c_str());
        if (files < 0) return SyntaxError(at);
        break;
      }
      case LimitPart::kBytes: {
        std::int64_t& bytes = opener == LimitPart::kDay    ? rule.dayBytes
                              : opener == LimitPart::kWeek ? rule.weekBytes
                                                           : rule.byteLimit;
        if (bytes != kUnlimited) return SyntaxError(at);  // repeated
        // Units count in steps of 1024 and their letters' case matters: "10MB" gives 10 * 1024 *
        // 1024 = 10485760, "1kB" gives 1024, while "10KB" and "10mb" give a negative result.
        bytes = ParseSize(value.c_str());
        if (bytes < 0) return SyntaxError(at);
        break;
      }
      // The four words without a value have left this pass by continue, so none of them gets here.
      default:
        return SyntaxError(at);
    }
  }
  config.limitRules.push_back(std::move(rule));
  return true;
}

bool HandlePacketPassword(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  if (tokens.size() != 3) return SyntaxError(at);
  PacketPassword entry{TakeText(tokens[1]), TakeText(tokens[2])};
  // A quoted "" is a token and passes the count above. Refusing it here lets an empty result of
  // PacketPasswordFor mean only that no password applies.
  if (entry.pattern.empty() || entry.password.empty()) return SyntaxError(at);
  if (entry.password.size() > kPacketPasswordLength) {
    return SyntaxError(at, "a packet password has at most %zu characters", kPacketPasswordLength);
  }
  config.packetPasswords.push_back(std::move(entry));
  return true;
}

std::string PacketPasswordFor(const ResponderState& state) {
  if (!state.remoteAddress || (state.session.remoteStatus & kStatusProtected) == 0) return {};
  for (const PacketPassword& entry : state.config.packetPasswords) {
    // The first fit ends the search, so a narrow pattern must stand before a wider one that covers
    // it.
    if (MatchWildcard(state.remoteAddress->text, entry.pattern)) return entry.password;
  }
  return {};
}

bool HandleHistory(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  std::optional<std::string> value = TakeOneValue(tokens, at);
  if (!value) return false;
  // A later History line replaces the path, unlike MailDir, which refuses a second one.
  config.historyPath = std::move(*value);
  return true;
}

bool HandleHistoryKeep(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  const std::optional<std::string> value = TakeOneValue(tokens, at);
  if (!value) return false;
  const std::int32_t days = ParseNumber(value->c_str());
  if (days < 1) return SyntaxError(at);
  config.historyKeep = days;
  return true;
}

bool HandleMailKeep(ResponderConfig& config, TokenList& tokens, const ConfigLine& at) {
  const std::optional<std::string> value = TakeOneValue(tokens, at);
  if (!value) return false;
  const std::int32_t days = ParseNumber(value->c_str());
  if (days < 0) return SyntaxError(at, "bad number of days \"%s\"", value->c_str());
  config.mailKeep = days;
  return true;
}

// The refusals come before the defaults, so a failed check leaves the configuration as it was
// read. After true, mailDir has a value and limitRules is not empty; the responder dereferences
// mailDir on the strength of that.
bool CheckConfig(ResponderState& state) {
  if (state.config.ourAddresses.empty() || state.config.indexes.empty()) {
    MissingSettings(state.configPath,
                    state.config.ourAddresses.empty()
                        ? (state.config.indexes.empty() ? "Address, Index" : "Address")
                        : "Index");
    return false;
  }
  if (!state.config.historyPath) {
    for (const LimitRule& rule : state.config.limitRules) {
      // A quota spans sessions, and without a history nothing tells what earlier ones sent. One
      // such rule is enough to refuse the file, whether or not it would fit the caller.
      if (HasQuota(rule)) {
        LogMessage(kLogError, "Day and Week quotas of Limit need a History in cfg file!");
        return false;
      }
    }
  }
  if (!state.config.mailDir) state.config.mailDir = kDefaultMailDir;
  if (state.config.limitRules.empty()) {
    state.config.limitRules.push_back({"*", kDefaultFileLimit, kDefaultByteLimit, 0});
  }
  return true;
}
