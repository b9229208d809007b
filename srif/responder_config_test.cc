// SPDX-License-Identifier: MIT
// The settings of srif.cfg as their handlers see single lines, and the
// defaults that CheckConfig adds.
#include "srif/responder_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

using Handler = bool (*)(ResponderConfig&, TokenList&, const ConfigLine&);

// One configuration line, the handler it goes to and what should come of it. The handler is called
// directly, so the keyword at the front of the line does not select it; a new row must name the
// matching one.
struct LineCase {
  const char* line;
  Handler handler;
  bool accepted;
  const char* message;  // nullptr: nothing logged
  // Left empty where the result and the message say enough. It also runs for refused lines, to
  // show what they left in the configuration.
  std::function<void(const ResponderConfig&)> check;
};

// Runs every row of the table through the same steps: split the line, call the handler, then
// compare the result, the log and the filled record.
TEST(ResponderSettings, EachLineIsAcceptedOrRefusedWithItsMessage) {
  // The 7 comes from LoneLine(7) in the loop below; the two must change together.
  const char* kSyntax = "Syntax error in cfg file, line 7!";
  // The mode cases compare against plain numbers, so a changed bit value shows up here. The
  // refused line proves that NetMail is 0x08; the other three words of the 0x5C case add 0x54, and
  // its second SetMode adds nothing.
  const LineCase kCases[] = {
      {"setmode anycase binarysearch", HandleSetMode, true, nullptr,
       [](const ResponderConfig& s) { EXPECT_EQ(0x21, s.modeFlags); }},
      {"SetMode NetMail TextMail RemoveReq LogRequest SetMode", HandleSetMode, true, nullptr,
       [](const ResponderConfig& s) { EXPECT_EQ(0x5C, s.modeFlags); }},
      {"SetMode NetMail Bogus AnyCase", HandleSetMode, false, kSyntax,
       [](const ResponderConfig& s) { EXPECT_EQ(0x08, s.modeFlags); }},  // bits before stay
      {"Address 2:240/1234@fidonet", HandleAddress, true, nullptr,
       [](const ResponderConfig& s) { EXPECT_EQ("2:240/1234.0@fidonet", s.ourAddresses[0].text); }},
      {"Address 2:240", HandleAddress, false, kSyntax, {}},
      {"Address", HandleAddress, false, kSyntax, {}},
      {"Index a b", HandleIndex, false, kSyntax, {}},
      {"Index a Index b", HandleIndex, true, nullptr,
       [](const ResponderConfig& s) {
         // One entry is expected, because the second pair overwrites the path of the same index.
         // The ASSERT leaves the lambda before an element that does not exist is read.
         ASSERT_EQ(1u, s.indexes.size());
         EXPECT_EQ("b", s.indexes[0].base);
         EXPECT_EQ(0, s.indexes[0].flags);
       }},
      {"Index a Address b", HandleIndex, false, kSyntax, {}},
      {"Index", HandleIndex, false, kSyntax, {}},
      {"Index \"/srv/private area\" protected", HandleIndex, true, nullptr,
       [](const ResponderConfig& s) {
         // The quotes keep the blank inside one token, and the small letters of "protected" still
         // match the table's word.
         EXPECT_EQ("/srv/private area", s.indexes[0].base);
         EXPECT_EQ(kIndexProtectedOnly, s.indexes[0].flags);
       }},
      {"Index a LISTED", HandleIndex, true, nullptr,
       [](const ResponderConfig& s) { EXPECT_EQ(kIndexListedOnly, s.indexes[0].flags); }},
      {"Index Protected", HandleIndex, true, nullptr,  // the word after Index is the path
       [](const ResponderConfig& s) {
         EXPECT_EQ("Protected", s.indexes[0].base);
         // The path was consumed without a lookup, so the word sets no condition although the
         // table knows it.
         EXPECT_EQ(0, s.indexes[0].flags);
       }},
      {"Index a Protected Secret", HandleIndex, false, kSyntax,
       [](const ResponderConfig& s) { EXPECT_TRUE(s.indexes.empty()); }},
      {"MaxRequests 5", HandleMaxRequests, true, nullptr,
       [](const ResponderConfig& s) { EXPECT_EQ(5, s.maxRequests); }},
      {"maxrequests 0", HandleMaxRequests, true, nullptr,
       [](const ResponderConfig& s) { EXPECT_EQ(0, s.maxRequests); }},
      {"MaxRequests -1", HandleMaxRequests, false, kSyntax,
       [](const ResponderConfig& s) { EXPECT_EQ(kDefaultMaxRequests, s.maxRequests); }},
      {"MaxRequests many", HandleMaxRequests, false, kSyntax, {}},
      {"MaxRequests", HandleMaxRequests, false, kSyntax, {}},
      {"MaxRequests 5 6", HandleMaxRequests, false, kSyntax, {}},
      {"MailDir \"/var/spool/my mail\"", HandleMailDir, true, nullptr,
       [](const ResponderConfig& s) { EXPECT_EQ("/var/spool/my mail", *s.mailDir); }},
      {"MailHeader \"Hello, sysop\"", HandleMailHeader, true, nullptr,
       [](const ResponderConfig& s) {
         EXPECT_EQ(std::vector<std::string>{"Hello, sysop"}, s.mailHeader);
         // With a single pair, the handler's own keyword decides where the text goes.
         EXPECT_TRUE(s.mailFooter.empty());
       }},
      {"MailHeader a MailFooter b", HandleMailHeader, true, nullptr,  // the last keyword decides
       [](const ResponderConfig& s) { EXPECT_EQ(std::vector<std::string>{"b"}, s.mailFooter); }},
      {"MailFooter a b", HandleMailFooter, false, kSyntax, {}},
      {"Limit 2:* Files 10", HandleLimit, true, nullptr,
       [](const ResponderConfig& s) {
         EXPECT_EQ("2:*", s.limitRules[0].pattern);
         EXPECT_EQ(10, s.limitRules[0].fileLimit);
         // -1 is kUnlimited: a left-out Bytes does not get the 2000000 that CheckConfig gives a
         // file without rules.
         EXPECT_EQ(-1, s.limitRules[0].byteLimit);
       }},
      {"limit * bytes 10MB files 0", HandleLimit, true, nullptr,
       [](const ResponderConfig& s) {
         // 0 is a limit of its own and must stay distinct from the -1 of no limit.
         EXPECT_EQ(0, s.limitRules[0].fileLimit);
         EXPECT_EQ(10485760, s.limitRules[0].byteLimit);
       }},
      {"Limit * Bytes \"10 MB\" Bytes 5", HandleLimit, false, kSyntax, {}},  // repeated
      {"Limit 2:* Files 20 Bytes 10MB Day Files 100 Bytes 50MB Week Bytes 200MB", HandleLimit, true,
       nullptr,
       [](const ResponderConfig& s) {
         const LimitRule& r = s.limitRules[0];
         // Files 20 and Bytes 10MB stand before Day and so belong to the rule itself.
         EXPECT_EQ(20, r.fileLimit);
         EXPECT_EQ(10485760, r.byteLimit);
         EXPECT_EQ(100, r.dayFiles);
         // 50 * 1048576, stored apart from the rule's own 10MB although both come from the word
         // Bytes.
         EXPECT_EQ(52428800, r.dayBytes);
         // Week was given only Bytes, and the 100 files of Day do not carry over to it.
         EXPECT_EQ(-1, r.weekFiles);
         EXPECT_EQ(209715200, r.weekBytes);
       }},
      {"limit * week files 9 protected day bytes 1kB files 2", HandleLimit, true, nullptr,
       [](const ResponderConfig& s) {
         const LimitRule& r = s.limitRules[0];
         EXPECT_EQ(-1, r.fileLimit);  // Files after Day belongs to Day
         EXPECT_EQ(2, r.dayFiles);
         EXPECT_EQ(1024, r.dayBytes);
         // Week may come before Day, and the Files 2 that follows Day leaves this 9 alone.
         EXPECT_EQ(9, r.weekFiles);
         // A condition word that stands after Week still applies to the whole rule.
         EXPECT_EQ(kRuleProtectedOnly, r.flags);
       }},
      {"Limit * Files 1 Day Files 2 Files 3", HandleLimit, false, kSyntax, {}},  // repeated in Day
      {"Limit * Day Files 1 Week Files 2 Day Bytes 3", HandleLimit, false, kSyntax, {}},
      {"Limit * Day Files", HandleLimit, false, kSyntax, {}},
      {"Limit * Week Bytes -5", HandleLimit, false, kSyntax, {}},
      {"History /var/lib/tulix/history.db", HandleHistory, true, nullptr,
       [](const ResponderConfig& s) { EXPECT_EQ("/var/lib/tulix/history.db", *s.historyPath); }},
      {"History", HandleHistory, false, kSyntax, {}},
      {"HistoryKeep 30", HandleHistoryKeep, true, nullptr,
       [](const ResponderConfig& s) { EXPECT_EQ(30, s.historyKeep); }},
      {"HistoryKeep 0", HandleHistoryKeep, false, kSyntax,
       [](const ResponderConfig& s) { EXPECT_EQ(365, s.historyKeep); }},
      {"Limit *", HandleLimit, true, nullptr,
       [](const ResponderConfig& s) {
         EXPECT_EQ(-1, s.limitRules[0].fileLimit);
         EXPECT_EQ(-1, s.limitRules[0].byteLimit);
       }},
      {"Limit Files 10", HandleLimit, false, kSyntax, {}},  // Files is the pattern, 10 a word
      {"Limit * Files -1", HandleLimit, false, kSyntax, {}},
      {"Limit * Files", HandleLimit, false, kSyntax, {}},
      {"Limit * Bytes 10 MB", HandleLimit, false, kSyntax, {}},
      {"Limit * Bytes 10KB", HandleLimit, false, kSyntax, {}},
      {"Limit * Bytes 10mb", HandleLimit, false, kSyntax, {}},
      {"Limit", HandleLimit, false, kSyntax, {}},
      {"Limit 2:* Listed Files 5 protected", HandleLimit, true, nullptr,
       [](const ResponderConfig& s) {
         EXPECT_EQ("2:*", s.limitRules[0].pattern);
         EXPECT_EQ(5, s.limitRules[0].fileLimit);
         // The two condition words stand on either side of Files 5, and their bits add up.
         EXPECT_EQ(kRuleListedOnly | kRuleProtectedOnly, s.limitRules[0].flags);
       }},
      {"Limit * Bytes 1MB Protected", HandleLimit, true, nullptr,
       [](const ResponderConfig& s) {
         EXPECT_EQ(1048576, s.limitRules[0].byteLimit);
         EXPECT_EQ(kRuleProtectedOnly, s.limitRules[0].flags);
       }},
      {"Limit Listed", HandleLimit, true, nullptr,  // the word after Limit is the pattern
       [](const ResponderConfig& s) {
         // The word was taken as the value of Limit, so it is not looked up and the flags stay 0.
         EXPECT_EQ("Listed", s.limitRules[0].pattern);
         EXPECT_EQ(0, s.limitRules[0].flags);
       }},
      {"Limit * Files Listed", HandleLimit, false, kSyntax, {}},  // Listed is no number
      {"Limit * Unlisted", HandleLimit, false, kSyntax, {}},
      {"PacketPassword 2:5020/2.0* Secret8", HandlePacketPassword, true, nullptr,
       [](const ResponderConfig& s) {
         ASSERT_EQ(1u, s.packetPasswords.size());
         // The pattern is kept as written; it is not parsed as an address.
         EXPECT_EQ("2:5020/2.0*", s.packetPasswords[0].pattern);
         EXPECT_EQ("Secret8", s.packetPasswords[0].password);
       }},
      // Refused without showing the password.
      {"PacketPassword 2:* NineChars", HandlePacketPassword, false, kSyntax,
       [](const ResponderConfig& s) { EXPECT_TRUE(s.packetPasswords.empty()); }},
      {"PacketPassword 2:*", HandlePacketPassword, false, kSyntax, {}},
      {"PacketPassword 2:* pw extra", HandlePacketPassword, false, kSyntax, {}},
      {"PacketPassword 2:* \"\"", HandlePacketPassword, false, kSyntax, {}},
  };
  for (const LineCase& c : kCases) {
    // All rows share the expectations below, so the trace is what names the failing line.
    SCOPED_TRACE(c.line);
    // A fresh capture and a fresh configuration for each row keep messages and settings from
    // leaking into the next one.
    LogCapture log;
    ResponderConfig config;
    // The handlers take the list by non-const reference, since they may take texts out of it, so
    // it needs a variable of its own.
    TokenList tokens = SplitTokens(c.line);
    EXPECT_EQ(c.accepted, c.handler(config, tokens, LoneLine(7)));
    // A row without a message expects an empty log, so an unexpected line fails an accepted case
    // as well.
    EXPECT_EQ(c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{},
              log.Lines());
    // Calling an empty std::function throws, hence the test for the rows that end in {}.
    if (c.check) c.check(config);
  }
}

// The refusal depends only on mailDir being set already, not on whether the paths differ. The
// message carries the number of the second line.
TEST(ResponderSettings, SecondMailDirIsRefusedEvenWithTheSamePath) {
  LogCapture log;
  ResponderConfig config;
  TokenList first = SplitTokens("MailDir /m");
  // A second list is split because the first handler call may have moved the path out of its own.
  TokenList second = SplitTokens("MailDir /m");
  EXPECT_TRUE(HandleMailDir(config, first, LoneLine(1)));
  EXPECT_FALSE(HandleMailDir(config, second, LoneLine(2)));
  EXPECT_EQ(std::vector<std::string>{"MailDir already set in cfg file, line 2!"}, log.Lines());
}

TEST(CheckConfig, RequiresAddressAndIndexAndFillsDefaults) {
  {
    // The inner block ends this capture before the next one starts, so the message of the refused
    // check cannot show up in the second half.
    LogCapture log;
    ResponderState state;
    // Only Address is missing here; one of the two required settings is enough to fail.
    state.config.indexes = {{"i"}};
    EXPECT_FALSE(CheckConfig(state));
    EXPECT_EQ(std::vector<std::string>{"Required settings are missing in cfg file!"}, log.Lines());
  }
  LogCapture log;
  ResponderState state;
  state.config.indexes = {{"i"}};
  state.config.ourAddresses = {*ParseFtnAddress("2:2/2")};
  // An ASSERT, because the lines below dereference mailDir, which has a value only after a
  // successful check.
  ASSERT_TRUE(CheckConfig(state));
  EXPECT_EQ("/var/tmp", *state.config.mailDir);
  ASSERT_EQ(1u, state.config.limitRules.size());
  EXPECT_EQ("*", state.config.limitRules[0].pattern);
  // The limits are written out because the constants are local to responder_config.cc. A change of
  // a default there has to be repeated here.
  EXPECT_EQ(20, state.config.limitRules[0].fileLimit);
  EXPECT_EQ(2000000, state.config.limitRules[0].byteLimit);
  // Filling in defaults is no event for the log.
  EXPECT_TRUE(log.Lines().empty());
}

TEST(CheckConfig, AQuotaNeedsAHistory) {
  ResponderState state;
  state.config.indexes = {{"i"}};
  state.config.ourAddresses = {*ParseFtnAddress("2:2/2")};
  state.config.limitRules = {{"2:*", 5, -1}, {"*", -1, -1}};
  // Only the second rule gets a quota, so a check that looked at the first rule alone would miss
  // it.
  state.config.limitRules[1].weekBytes = 1000;
  {
    LogCapture log;
    EXPECT_FALSE(CheckConfig(state));
    EXPECT_EQ(std::vector<std::string>{"Day and Week quotas of Limit need a History in cfg file!"},
              log.Lines());
  }
  LogCapture log;
  // CheckConfig asks only whether a path is set and does not open it, so no database has to exist.
  // The same state can be checked again because the refusal changed nothing in it.
  state.config.historyPath = "h.db";
  EXPECT_TRUE(CheckConfig(state));
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
