// SPDX-License-Identifier: MIT
// The run-state record of tulix-srif: everything one answered request needs,
// from the configuration through the SRIF and the request list to the files
// found and the reports made. One record per process; it owns every string
// and list in it, kept in reading order.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/frame.h"
#include "format/index_format.h"
#include "history/answers.h"
#include "history/history.h"
#include "srif/file_access.h"
#include "srif/ftn_address.h"

// Bits of `modeFlags`, each set by the SetMode word of the same name and never cleared.
inline constexpr std::uint16_t kModeBinarySearch = 0x01;  // bisect through the offset file
inline constexpr std::uint16_t kModeRemoveReq = 0x04;     // delete the request list once read
inline constexpr std::uint16_t kModeNetMail = 0x08;       // report as a netmail packet
inline constexpr std::uint16_t kModeTextMail = 0x10;      // report as a plain text file
inline constexpr std::uint16_t kModeAnyCase = 0x20;       // compare names in upper case
inline constexpr std::uint16_t kModeLogRequest = 0x40;    // log every request and file sent

// Bits of `remoteStatus`, from the SRIF status words.
inline constexpr std::uint16_t kStatusProtected = 0x01;
inline constexpr std::uint16_t kStatusUnprotected = 0x02;
inline constexpr std::uint16_t kStatusListed = 0x04;
inline constexpr std::uint16_t kStatusUnlisted = 0x08;

// Bits of `FoundFile::flags`: the outcome of one index entry that matched.
inline constexpr std::uint16_t kFoundSend = 0x01;           // accepted within the limits
inline constexpr std::uint16_t kFoundFileLimit = 0x10;      // would exceed the file limit
inline constexpr std::uint16_t kFoundByteLimit = 0x20;      // would exceed the byte limit
inline constexpr std::uint16_t kFoundPasswordError = 0x40;  // password did not fit
inline constexpr std::uint16_t kFoundNotAvailable = 0x80;   // no readable regular file, or a path
                                                            // the mailer cannot carry
inline constexpr std::uint16_t kFoundNotNewer = 0x100;      // "+t" update word: not newer than t
inline constexpr std::uint16_t kFoundNewer = 0x200;         // "-t" update word: newer than t
inline constexpr std::uint16_t kFoundTimeLimit = 0x400;     // beyond the session's time (Time/Baud)
inline constexpr std::uint16_t kFoundDayQuota = 0x800;      // beyond the caller's daily quota
inline constexpr std::uint16_t kFoundWeekQuota = 0x1000;    // beyond the caller's weekly quota

// `limitStatus` before any file hit a limit: neither limit bit set.
inline constexpr std::uint16_t kLimitStatusStart = 0x01;

// Flags of a LimitRule: the rule applies only to a system the mailer reports
// as listed (word `Listed`), or as protected (word `Protected`).
inline constexpr std::uint16_t kRuleListedOnly = 0x04;
inline constexpr std::uint16_t kRuleProtectedOnly = 0x08;

// Flags of an `Index` line: the index is searched only for such callers.
inline constexpr std::uint16_t kIndexProtectedOnly = 0x01;
inline constexpr std::uint16_t kIndexListedOnly = 0x02;

// Default of `MailKeep`: days a report of ours stays in MailDir; 0 keeps them all.
inline constexpr std::int32_t kDefaultMailKeep = 7;

// Default of `MaxRequests`: request lines searched at most; 0 = no ceiling.
inline constexpr std::int32_t kDefaultMaxRequests = 100;

inline constexpr std::int32_t kUnlimited = -1;

// Most matches that are not sent (password error, not available, over a
// limit, no rule) one run keeps as FoundFile records and logs. The remote
// system writes the request list: a few lines of "*" against a large area
// whose files are protected or gone would otherwise keep a record, and may
// log a line, for every entry of the index on every line. A real request is
// refused a few dozen files at most; 1000 records are under 5 MB even with
// paths of the longest kind, and 1000 refusal lines add about 50 kB to the
// report. Files that are sent are always kept. When nothing more can be sent
// or kept, the later requests are not scanned, but the one survey of the
// index that passing them over costs still reads its data file whole and
// reports it when damaged (log lines and exit status).
inline constexpr std::int32_t kMaxRefusedMatches = 1000;

// One `Limit` line: which requesting systems it governs and how much one
// request may receive.
struct LimitRule {
  std::string pattern;                  // wildcard over the canonical address text, "2:*"
  std::int32_t fileLimit = kUnlimited;  // most files per request; -1 = unlimited
  std::int64_t byteLimit = kUnlimited;  // most bytes per request; -1 = unlimited
  std::uint16_t flags = 0;              // kRuleListedOnly, kRuleProtectedOnly
  // Quotas across sessions, counted in the request history: -1 = none.
  std::int32_t dayFiles = kUnlimited;
  std::int64_t dayBytes = kUnlimited;
  std::int32_t weekFiles = kUnlimited;
  std::int64_t weekBytes = kUnlimited;
};

// Room of the packet header's password field; a longer password is refused.
inline constexpr std::size_t kPacketPasswordLength = 8;

// One `PacketPassword` line: the password a link's tosser keeps for our
// packets. Never logged nor shown.
struct PacketPassword {
  std::string pattern;   // wildcard over the canonical address text, as in Limit
  std::string password;  // 1..kPacketPasswordLength characters
};

// One `Index` line.
struct IndexSetting {
  std::string base;         // base path of the index files (format/index_format.h)
  std::uint16_t flags = 0;  // kIndexProtectedOnly, kIndexListedOnly
};

// One index entry that matched a request, with the decision about it.
struct FoundFile {
  // The file's full path, as made from the index; its bytes are kept by the
  // answer's `fileAccess` (FileEntry, KeepText) or are a literal. Empty when
  // the path was not made.
  std::string_view path;
  std::int64_t size = -1;   // bytes of the file as opened; -1 until taken or when not available
  std::uint16_t flags = 0;  // kFound* bits; 0 when no limit rule applied
};

// Why a request line was not searched.
enum class RequestSkip : std::uint8_t {
  kNone,         // searched
  kTooMany,      // beyond the MaxRequests ceiling
  kNothingMore,  // its answer could no longer change anything
  kDuplicate,    // the same words as an earlier line, searched there
};

// How the path of a match was made.
enum class MatchPath {
  kMade,        // the path is the file's
  kUnresolved,  // its alias could not be resolved: the index is damaged
  kNotMade,     // not made, as the match would be neither sent nor kept
};

// One line of the request list.
struct RequestEntry {
  std::string name;                       // name or pattern; upper case under AnyCase
  std::optional<std::string> password;    // the text after "!" of a "!pw" word
  std::vector<FoundFile> found;           // in the order the search found them
  std::int64_t unkept = 0;                // refused matches not kept, over kMaxRefusedMatches
  std::int64_t unkeptPasswordErrors = 0;  // of these, password errors (no report line)
  std::vector<std::string> sentAbove{};   // paths of its matches sent under an earlier line
  std::int64_t updateTime = 0;            // the t of an update word, a Unix time
  std::int32_t lineNumber = 0;            // 1-based line in the request list
  char updateSign = 0;                    // '+' or '-' of an update word "+t"/"-t"; 0 = none
  RequestSkip skipped = RequestSkip::kNone;
};

// The totals of an answer and what its quotas were decided by. Only the
// tally (srif/tally.h) changes them, but for `countQuotas`, which the
// history step (srif/history.h) hooks in; the other steps read them.
struct Tally {
  std::int32_t fileCount = 0;  // files marked Send
  std::int64_t byteCount = 0;  // their total size
  std::uint16_t limitStatus = kLimitStatusStart;
  std::int32_t refusedKept = 0;  // FoundFile records kept that were neither sent nor taken
  bool refusedUnkept = false;    // a refused match was not kept (logged once)
  // Files taken within the rule's limits and the session's time: those sent
  // and those the quotas refused, which count against the limits all the
  // same. Which request took a file is kept with its examination (the
  // fileAccess's record of its path, `takenBy`): one record, one hash.
  std::int32_t takenFiles = 0;
  std::int64_t takenBytes = 0;
  // Counts the caller's quotas in the history, the first time a file is
  // taken under a rule with a quota; none when it cannot. Without it
  // (no History) the quotas bound nothing.
  std::function<std::optional<QuotaUse>()> countQuotas;
  std::optional<QuotaUse> quotaBase;  // what the quotas were decided by; none: not needed yet
  QuotaUse quotaUsed;                 // quotaBase and the files granted since
  // The request of the last file taken under a quota, and whether a file
  // was taken for an earlier request after it (an earlier line found it in
  // a later index): then the search's order is not the answer's.
  const RequestEntry* lastQuotaRequest = nullptr;
  bool quotaOutOfOrder = false;
};

// The responder's own command line options (srif/options.h).
struct ResponderOptions {
  std::string srifPath;              // from -s
  std::string binkdConfig;           // --binkd: binkd's configuration that -t reads; empty: default
  bool tryMode = false;              // --try: answer the given lines, write nothing
  std::vector<std::string> tryArgs;  // after --try: the caller's address, then the lines
  int statsDays = 0;                 // --stats [DAYS], --stats-csv [DAYS]; 0: no statistics
  bool statsCsv = false;             // --stats-csv
  std::string statsSvgPath;          // --stats-svg FILE [DAYS]: the chart's file
};

// What srif.cfg sets (srif/responder_config.h); read once, before the SRIF.
struct ResponderConfig {
  std::uint16_t modeFlags = 0;         // kMode* bits
  std::optional<std::string> mailDir;  // "/var/tmp" after the configuration when unset
  std::vector<std::string> mailHeader;
  std::vector<std::string> mailFooter;
  std::vector<FtnAddress> ourAddresses;
  std::vector<IndexSetting> indexes;  // in configuration order, the search order
  std::vector<LimitRule> limitRules;
  std::vector<PacketPassword> packetPasswords;  // in file order; the first match counts
  std::int32_t maxRequests = kDefaultMaxRequests;
  std::optional<std::string> historyPath;    // the request history (History); none: no history
  std::int32_t mailKeep = kDefaultMailKeep;  // days our unsent reports are kept (MailKeep)
  std::int32_t historyKeep = kDefaultHistoryKeepDays;  // days an answer is kept (HistoryKeep)
};

// What the mailer's SRIF tells of the session and the caller (srif/srif_reader.h).
struct SrifSession {
  std::optional<std::string> requestListPath;
  std::optional<std::string> responseListPath;
  std::optional<std::string> sysop;
  std::vector<FtnAddress> remoteAkas;
  std::optional<FtnAddress> ourAka;
  std::int32_t srifBaud = 0;       // line rate in bits per second; with srifTime bounds the bytes
  std::int32_t srifTime = -1;      // minutes left for the session; -1 (and no Time line) = no limit
  std::uint16_t remoteStatus = 0;  // kStatus* bits
  std::optional<std::string> callerId;  // SRIF CallerID: the caller's IP address
};

// The run of one answer: the command line, the configuration and the SRIF,
// each filled by its own reader and read by the later steps, then the answer
// the steps build from them.
struct ResponderState : RunHead {
  ResponderOptions options;
  std::time_t startTime = 0;  // when the answer began: the reports' date
  std::tm startTm{};
  ResponderConfig config;
  SrifSession session;

  // The answer.
  std::vector<RequestEntry> requests;
  std::optional<LimitRule> limitRule;  // the rule that governs this request
  Tally tally;                         // what is sent, and why not (srif/tally.h)
  FileAccess fileAccess;  // the files examined for this answer, and the area directories
  std::optional<FtnAddress> ourAddress;     // own address towards the requester
  std::optional<FtnAddress> remoteAddress;  // requester's address in logs and reports
  std::string netmailPath;                  // empty unless a packet was made for this request
  std::string textmailPath;                 // empty unless a textmail was made
};
