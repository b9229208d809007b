// SPDX-License-Identifier: MIT
#include "srif/srif_reader.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/tokens.h"
#include "common/values.h"

namespace {

// The enumerators below number these words from 1 in the same order: "Baud" stands third and kBaud
// is 3. 0 is left to mean that no keyword matched, so a word added or moved here needs the same
// change there.
constexpr const char* kSrifKeywords[] = {
    "Sysop",        "AKA",          "Baud",         "Time",   "RequestList",
    "ResponseList", "RemoteStatus", "SystemStatus", "OurAKA", "CallerID"};
enum SrifKeyword {
  kSysop = 1,
  kAka,
  kBaud,
  kTime,
  kRequestList,
  kResponseList,
  kRemoteStatus,
  kSystemStatus,
  kOurAka,
  kCallerId
};

constexpr LineFormat kSrifLines = {"SRIF file", LineEnds::kLineFeedOrCrLf, LineWords::kWhole,
                                   kLogError};

// The sysop name shown when the SRIF names none.
constexpr const char* kNamelessSysop = "Sysop";

// The length is compared first because a view need not end in a NUL, and so that only the whole
// word matches, in either case of letters.
bool WordIs(std::string_view word, const char* expected) {
  return word.size() == std::strlen(expected) &&
         strncasecmp(word.data(), expected, word.size()) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// binkd writes a byte of the caller's name that it will not put into the
// SRIF as "\xHH" (a backslash among them: "Jo\e" arrives as "Jo\x5ce");
// every such escape is read back to its byte, anything else stays as it is.
std::string DecodeBinkdEscapes(std::string_view value) {
  std::string decoded;
  decoded.reserve(value.size());
  for (std::size_t at = 0; at < value.size(); ++at) {
    // Both digits must lie inside the value: with "\x5" at the very end, at + 3 is past the last
    // byte and the text is copied as it stands.
    if (value[at] == '\\' && at + 3 < value.size() && value[at + 1] == 'x') {
      const int high = HexDigit(value[at + 2]);
      const int low = HexDigit(value[at + 3]);
      if (high >= 0 && low >= 0) {
        // For "\x5c" the digits are 5 and 12, and 5 * 16 + 12 = 92 is the backslash.
        decoded.push_back(static_cast<char>(high * 16 + low));
        // With the loop's own step this passes all four characters. The decoded byte is not looked
        // at again, so "\x5cx41" becomes the text "\x41" and not "A".
        at += 3;
        continue;
      }
    }
    decoded.push_back(value[at]);
  }
  return decoded;
}

// A repeated keyword replaces the earlier value, except that AKA lines add to the list in file
// order and the status words gather bits.
void ApplyValue(SrifSession& session, std::uint16_t keyword, std::string_view value) {
  // Only Sysop may be empty: binkd writes "Sysop " for a caller without a name.
  if (value.empty() && keyword != kSysop) return;
  const std::string text(value);
  switch (keyword) {
    case kSysop:
      session.sysop = DecodeBinkdEscapes(text);
      break;
    case kAka:
      if (std::optional<FtnAddress> address = ParseFtnAddress(text)) {
        session.remoteAkas.push_back(std::move(*address));
      }
      break;
    case kBaud:
      session.srifBaud = ParseNumber(text.c_str());
      break;
    case kTime:
      session.srifTime = ParseNumber(text.c_str());
      break;
    case kRequestList:
      session.requestListPath = text;
      break;
    case kResponseList:
      session.responseListPath = text;
      break;
    case kRemoteStatus:
      if (WordIs(text, "UNPROTECTED")) session.remoteStatus |= kStatusUnprotected;
      if (WordIs(text, "PROTECTED")) session.remoteStatus |= kStatusProtected;
      break;
    case kSystemStatus:
      if (WordIs(text, "UNLISTED")) session.remoteStatus |= kStatusUnlisted;
      if (WordIs(text, "LISTED")) session.remoteStatus |= kStatusListed;
      break;
    case kOurAka:
      session.ourAka = ParseFtnAddress(text);
      break;
    case kCallerId:
      session.callerId = text;
      break;
  }
}

}  // namespace

// Splits at the first run of blanks after the keyword; blanks at the end of the value stay in it.
// An unknown keyword still returns true, so it counts as a line with a word for ReadSrif.
bool HandleSrifLine(SrifSession& session, std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at == line.size()) return false;
  const std::size_t keywordStart = at;
  while (at < line.size() && !IsBlank(line[at])) ++at;
  const std::string_view keyword = line.substr(keywordStart, at - keywordStart);
  while (at < line.size() && IsBlank(line[at])) ++at;
  const std::uint16_t found = FindKeyword(kSrifKeywords, keyword);
  // For a keyword alone on its line `at` equals the line's size, and substr then gives an empty
  // value instead of throwing.
  if (found != 0) ApplyValue(session, found, line.substr(at));
  return true;
}

bool ReadSrif(const std::string& path, SrifSession& session) {
  File file(std::fopen(path.c_str(), "r"));
  if (!file) {
    LogMessage(kLogError, "Couldn't open SRIF file (%s)! (%s)", path.c_str(), std::strerror(errno));
    LogMessage(kLogError, "Couldn't read SRIF!");
    return false;
  }
  // One line with a word is enough here; whether the needed settings came is left to CheckSrif.
  bool handled = false;
  ReadLines(file.get(), kSrifLines, [&session, &handled](const TextLine& line) {
    if (HandleSrifLine(session, line.text)) handled = true;
    return true;
  });
  if (!handled) LogMessage(kLogError, "Couldn't read SRIF!");
  return handled;
}

std::string SysopName(const SrifSession& session) {
  // An unset and an empty name look the same from here on, but CheckSrif tells them apart: it
  // refuses only the unset one.
  if (!session.sysop || session.sysop->empty()) return kNamelessSysop;
  return *session.sysop;
}

std::string ShownSysop(const SrifSession& session) { return EscapeControls(SysopName(session)); }

// Text that parses as an address is converted to binary and printed again, so different spellings
// of one IPv6 address give the same key.
std::string CallerKey(std::string_view callerId) {
  std::string text(callerId);
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  // An IPv6 address may come in brackets, as in a URL.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    char shown[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &v4, shown, sizeof shown) ? std::string(shown) : text;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    char shown[INET6_ADDRSTRLEN];
    // This must come before the cut to /64: the first eight bytes of a mapped address are all
    // zero, so the cut would count all such IPv4 callers as one.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {  // an IPv4 caller on an IPv6 socket
      // The last four of the sixteen bytes are the IPv4 address, in network order as in_addr holds
      // it, so no swap is needed.
      std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
      return inet_ntop(AF_INET, &v4, shown, sizeof shown) ? std::string(shown) : text;
    }
    // One site, one /64: its hosts are one caller.
    std::memset(&v6.s6_addr[8], 0, 8);
    return inet_ntop(AF_INET6, &v6, shown, sizeof shown) ? std::string(shown) + "/64" : text;
  }
  return text;  // not an address: kept as the mailer wrote it
}

bool CheckSrif(const SrifSession& session) {
  if (!session.requestListPath || !session.responseListPath || !session.sysop ||
      session.remoteAkas.empty()) {
    LogMessage(kLogError, "Required settings are missing in SRI file!");
    return false;
  }
  return true;
}
