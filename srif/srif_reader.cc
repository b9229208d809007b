#include "srif/srif_reader.h"

#include <strings.h>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/values.h"

namespace {

constexpr const char* kSrifKeywords[] = {"Sysop",        "AKA",          "Baud",
                                         "Time",         "RequestList",  "ResponseList",
                                         "RemoteStatus", "SystemStatus", "OurAKA"};
enum SrifKeyword {
  kSysop = 1,
  kAka,
  kBaud,
  kTime,
  kRequestList,
  kResponseList,
  kRemoteStatus,
  kSystemStatus,
  kOurAka
};

bool WordIs(const std::string& word, const char* expected) {
  return strcasecmp(word.c_str(), expected) == 0;
}

void ApplyPair(ResponderState& state, std::uint16_t keyword, const TokenList& tokens,
               std::size_t value) {
  const std::string& text = tokens[value].text;
  switch (keyword) {
    case kSysop:
      state.sysop = JoinTokens(tokens, value);
      break;
    case kAka:
      if (std::optional<FtnAddress> address = ParseFtnAddress(text)) {
        state.remoteAkas.push_back(std::move(*address));
      }
      break;
    case kBaud:
      state.srifBaud = ParseNumber(text.c_str());
      break;
    case kTime:
      state.srifTime = ParseNumber(text.c_str());
      break;
    case kRequestList:
      state.requestListPath = text;
      break;
    case kResponseList:
      state.responseListPath = text;
      break;
    case kRemoteStatus:
      if (WordIs(text, "UNPROTECTED")) state.remoteStatus |= kStatusUnprotected;
      if (WordIs(text, "PROTECTED")) state.remoteStatus |= kStatusProtected;
      break;
    case kSystemStatus:
      if (WordIs(text, "UNLISTED")) state.remoteStatus |= kStatusUnlisted;
      if (WordIs(text, "LISTED")) state.remoteStatus |= kStatusListed;
      break;
    case kOurAka:
      state.ourAka = ParseFtnAddress(text);
      break;
  }
}

}  // namespace

void HandleSrifLine(ResponderState& state, const TokenList& tokens) {
  for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
    const std::uint16_t keyword = FindKeyword(kSrifKeywords, tokens[i].text);
    if (keyword == 0) return;
    ApplyPair(state, keyword, tokens, i + 1);
  }
}

bool ReadSrif(ResponderState& state) {
  File file(std::fopen(state.srifPath.c_str(), "r"));
  if (!file) {
    LogMessage(kLogError, "Couldn't open SRIF file (%s)!", state.srifPath.c_str());
    LogMessage(kLogError, "Couldn't read SRIF!");
    return false;
  }
  bool handled = false;
  LineBuffer buffer;
  std::string_view line;
  for (;;) {
    const LineStatus status = ReadLine(file.get(), buffer, line);
    if (status == LineStatus::kEnd) break;
    if (status == LineStatus::kOverflow) {
      LogMessage(kLogError, "Input overflow for SRIF file!");
      break;
    }
    if (line.empty()) continue;
    const TokenList tokens = SplitTokens(line);
    if (tokens.empty()) continue;
    HandleSrifLine(state, tokens);
    handled = true;
  }
  if (!handled) LogMessage(kLogError, "Couldn't read SRIF!");
  return handled;
}

bool CheckSrif(const ResponderState& state) {
  if (!state.requestListPath || !state.responseListPath || !state.sysop ||
      state.remoteAkas.empty()) {
    LogMessage(kLogError, "Required settings are missing in SRI file!");
    return false;
  }
  return true;
}

bool ChooseAddresses(ResponderState& state) {
  state.ourAddress.reset();
  state.remoteAddress.reset();
  if (state.remoteAkas.empty()) return false;
  if (state.ourAka) {
    state.ourAddress = state.ourAka;
    state.remoteAddress = state.remoteAkas.front();
    for (const FtnAddress& remote : state.remoteAkas) {
      if (SameFtnNetwork(*state.ourAka, remote)) {
        state.remoteAddress = remote;
        break;
      }
    }
    return true;
  }
  if (state.ourAddresses.empty()) return false;
  for (const FtnAddress& own : state.ourAddresses) {
    for (const FtnAddress& remote : state.remoteAkas) {
      if (SameFtnNetwork(own, remote)) {
        state.ourAddress = own;
        state.remoteAddress = remote;
        return true;
      }
    }
  }
  state.ourAddress = state.ourAddresses.front();
  state.remoteAddress = state.remoteAkas.front();
  return true;
}
