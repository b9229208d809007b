// SPDX-License-Identifier: MIT
#include "srif/tally.h"

#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/log.h"
#include "srif/srif_reader.h"

namespace {

// Decides for each found file whether it is sent, by the session's limits on files, bytes and time
// and by the caller's daily and weekly quotas. TallyFile decides while requests are processed and
// keeps its running totals in state.tally. Quotas are counted only when the first file needs them,
// and SettleQuotas later checks those decisions against a newer count, making them again if
// needed. WithholdQuotas instead treats the quotas as used up. Apart from SessionByteBudget, code
// that charges files relies on state.limitRule being set.
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kBitsPerByte = 10;  // a byte on the line with its start and stop bits
// Both quota bits, so that an old decision can be cleared or tested for at once.
constexpr std::uint16_t kFoundQuota = kFoundDayQuota | kFoundWeekQuota;

// A negative limit means none, and reaching the limit exactly is allowed: with 60 of 100 used, 40
// more fit and 41 do not.
bool Over(std::int64_t limit, std::int64_t used, std::int64_t more) {
  return limit >= 0 && used + more > limit;
}

// What a file counts against the quotas.
std::int64_t QuotaSize(const FoundFile& file) { return file.size < 0 ? 0 : file.size; }

// The quota a file of `size` would exceed after `used` (the day's first), or
// 0 when it fits: then `used` counts it.
std::uint16_t Charge(const LimitRule& rule, QuotaUse& used, std::int64_t size) {
  // All four limits are tested before anything is added, so a refused file uses up nothing and a
  // smaller one after it may still fit.
  if (Over(rule.dayFiles, used.dayFiles, 1) || Over(rule.dayBytes, used.dayBytes, size)) {
    return kFoundDayQuota;
  }
  if (Over(rule.weekFiles, used.weekFiles, 1) || Over(rule.weekBytes, used.weekBytes, size)) {
    return kFoundWeekQuota;
  }
  used.dayFiles += 1;
  used.dayBytes += size;
  used.weekFiles += 1;
  used.weekBytes += size;
  return 0;
}

// Compares all four counts, as a change in any one of them can alter a decision.
bool SameUse(const QuotaUse& a, const QuotaUse& b) {
  return a.dayFiles == b.dayFiles && a.dayBytes == b.dayBytes && a.weekFiles == b.weekFiles &&
         a.weekBytes == b.weekBytes;
}

// The quota that refuses a file of `size` taken for `request`, or 0; the
// caller's quotas are counted first when they were not yet.
std::uint16_t DecideQuota(ResponderState& state, const RequestEntry& request, std::int64_t size) {
  Tally& tally = state.tally;
  const LimitRule& rule = *state.limitRule;
  // Counted once and then kept: quotaBase stays as the starting point for SettleQuotas to compare,
  // while quotaUsed grows with each charged file.
  if (!tally.quotaBase) {
    const std::optional<QuotaUse> counted = tally.countQuotas();
    // If the history cannot be counted, the limits themselves are taken as used, so files are
    // refused rather than sent without a check.
    tally.quotaBase = counted ? *counted : UsedUp(rule);  // settled again by the history step
    tally.quotaUsed = *tally.quotaBase;
  }
  // Requests are compared by address, which gives their order as long as they are elements of one
  // vector that does not move. A file charged for an earlier request after a later one means that
  // the quota was not used in request order, so the flag makes SettleQuotas decide again.
  // std::less is used because it orders any two pointers.
  if (tally.lastQuotaRequest != nullptr &&
      std::less<const RequestEntry*>{}(&request, tally.lastQuotaRequest)) {
    tally.quotaOutOfOrder = true;
  } else {
    tally.lastQuotaRequest = &request;
  }
  return Charge(rule, tally.quotaUsed, size);
}

// Files the quotas refused (by path): a later line that matched one does not
// have it "already sent above", it is refused there too, for the same
// reason. Logs which quotas refused any.
void ReportQuotaRefusals(ResponderState& state,
                         const std::unordered_map<std::string_view, FoundFile>& refused) {
  if (refused.empty()) return;
  bool overDay = false, overWeek = false;
  for (const auto& [path, file] : refused) {
    // One quota may have refused some files and the other the rest, so both messages are possible.
    overDay = overDay || (file.flags & kFoundDayQuota) != 0;
    overWeek = overWeek || (file.flags & kFoundWeekQuota) != 0;
  }
  for (RequestEntry& request : state.requests) {
    std::vector<std::string> stillSent;
    for (std::string& path : request.sentAbove) {
      const auto file = refused.find(path);
      if (file == refused.end()) {
        stillSent.push_back(std::move(path));
      } else {
        // The later request gets its own copy of the refused record, flags included, in place of
        // the note that the file was sent above.
        request.found.push_back(file->second);
      }
    }
    request.sentAbove = std::move(stillSent);
  }
  if (overDay) LogMessage(kLogNote, "daily quota exceeded");
  if (overWeek) LogMessage(kLogNote, "weekly quota exceeded");
}

}  // namespace

std::int64_t SessionByteBudget(const ResponderState& state) {
  // A time of 0 is a real limit and gives a budget of 0; only a negative time means that none was
  // named.
  if (state.session.srifTime < 0 || state.session.srifBaud <= 0) return kUnlimited;
  const std::int64_t seconds =
      static_cast<std::int64_t>(state.session.srifTime) * kSecondsPerMinute;
  const std::int64_t baud = state.session.srifBaud;
  // The caller writes both numbers: a product beyond 64 bits limits nothing.
  if (seconds > 0 && baud > std::numeric_limits<std::int64_t>::max() / seconds) return kUnlimited;
  // 33600 baud for 10 minutes give 33600 * 600 / 10 = 2016000 bytes.
  return baud * seconds / kBitsPerByte;
}

// False without a rule. It looks at files taken, not sent, so those refused by a quota use up the
// file limit too.
bool CanSendMore(const ResponderState& state) {
  return state.limitRule &&
         (state.limitRule->fileLimit < 0 || state.tally.takenFiles < state.limitRule->fileLimit);
}

bool TallyFile(ResponderState& state, const RequestEntry& request, FoundFile& file) {
  const LimitRule& rule = *state.limitRule;
  Tally& tally = state.tally;
  const std::int32_t files = tally.takenFiles + 1;
  const std::int64_t bytes = tally.takenBytes + file.size;
  const std::int64_t budget = SessionByteBudget(state);
  // The three limits are tested independently, so a file can carry several reasons at once.
  if (rule.fileLimit >= 0 && files > rule.fileLimit) file.flags |= kFoundFileLimit;
  if (rule.byteLimit >= 0 && bytes > rule.byteLimit) file.flags |= kFoundByteLimit;
  if (budget >= 0 && bytes > budget) file.flags |= kFoundTimeLimit;
  // A file over a session limit changes no count, and false tells the caller so. A quota refusal
  // below returns true instead, because the file was taken and only its sending is refused.
  if (file.flags & (kFoundFileLimit | kFoundByteLimit | kFoundTimeLimit)) {
    tally.limitStatus = file.flags;
    return false;
  }
  tally.takenFiles = files;
  tally.takenBytes = bytes;
  // Keeps the address of the request, which therefore has to stay where it is for as long as the
  // record is used.
  FileRecord(state.fileAccess, file.path).takenBy = &request;
  // Without a way to count the quotas they are not applied here at all.
  const std::uint16_t refused =
      HasQuota(rule) && tally.countQuotas ? DecideQuota(state, request, QuotaSize(file)) : 0;
  if (refused != 0) {
    file.flags |= refused;
    return true;
  }
  file.flags |= kFoundSend;
  tally.fileCount += 1;
  tally.byteCount += file.size;
  return true;
}

bool KeepRefusal(ResponderState& state) {
  Tally& tally = state.tally;
  // Bounds how many refused files are kept for the report. The first one beyond the bound logs a
  // note, and refusedUnkept keeps later ones from repeating it.
  if (tally.refusedKept < kMaxRefusedMatches) {
    ++tally.refusedKept;
    return true;
  }
  if (!tally.refusedUnkept) {
    LogMessage(kLogNote, "Too many refused files, not all are reported.");
    tally.refusedUnkept = true;
  }
  return false;
}

bool HasQuota(const LimitRule& rule) {
  // A limit of 0 is a quota as well, one that lets nothing through; only negative values mean
  // none.
  return rule.dayFiles >= 0 || rule.dayBytes >= 0 || rule.weekFiles >= 0 || rule.weekBytes >= 0;
}

bool QuotasDecided(const ResponderState& state) { return state.tally.quotaBase.has_value(); }

QuotaScope QuotaScopeOf(const ResponderState& state) {
  QuotaScope scope;
  scope.nodes.reserve(state.session.remoteAkas.size());
  for (const FtnAddress& aka : state.session.remoteAkas) {
    scope.nodes.push_back(NodeKey(aka.zone, aka.net, aka.node, aka.point));
  }
  scope.protectedOnly = (state.session.remoteStatus & kStatusProtected) != 0;
  // Left unset when the mailer gave no caller ID. The key may stand for a whole IPv6 /64.
  if (state.session.callerId) scope.callerKey = CallerKey(*state.session.callerId);
  return scope;
}

QuotaUse UsedUp(const LimitRule& rule) {
  // With the limit as the amount used, one more file is always over it. An unlimited entry stays
  // negative and goes on being ignored.
  return {rule.dayFiles, rule.dayBytes, rule.weekFiles, rule.weekBytes};
}

void SettleQuotas(ResponderState& state, const QuotaUse& use) {
  Tally& tally = state.tally;
  if (!tally.quotaBase) return;  // no file was taken under a quota
  const LimitRule& rule = *state.limitRule;
  std::unordered_map<std::string_view, FoundFile> refused;  // by path
  // The decisions stand only if the new count equals the one they were based on and files were
  // charged in request order.
  const bool decided = SameUse(*tally.quotaBase, use) && !tally.quotaOutOfOrder;
  if (!decided) {
    // Everything is charged again from the new count, so the totals of sent files start from zero
    // too.
    tally.quotaBase = use;
    tally.quotaUsed = use;
    tally.quotaOutOfOrder = false;
    tally.fileCount = 0;
    tally.byteCount = 0;
  }
  for (RequestEntry& request : state.requests) {
    for (FoundFile& file : request.found) {
      if (!Taken(file)) continue;
      if (!decided) {
        const std::uint16_t quota = Charge(rule, tally.quotaUsed, QuotaSize(file));
        // Clears the old decision before setting the new one, so a file ends up either sent or
        // refused, never both; its other flags stay.
        file.flags = static_cast<std::uint16_t>((file.flags & ~(kFoundSend | kFoundQuota)) |
                                                (quota != 0 ? quota : kFoundSend));
        if (quota == 0) {
          tally.fileCount += 1;
          tally.byteCount += file.size;
        }
      }
      // Collected even when the decisions stand, because the later requests that name these files
      // have not been corrected yet.
      if (file.flags & kFoundQuota) refused.emplace(file.path, file);
    }
  }
  ReportQuotaRefusals(state, refused);
}

void WithholdQuotas(ResponderState& state) {
  Tally& tally = state.tally;
  const LimitRule& rule = *state.limitRule;
  // Starts with all limits reached. A file can still pass if it exceeds none, such as an empty one
  // where only bytes are limited.
  QuotaUse used = UsedUp(rule);
  std::unordered_map<std::string_view, FoundFile> refused;  // by path
  for (RequestEntry& request : state.requests) {
    for (FoundFile& file : request.found) {
      if (!(file.flags & kFoundSend)) continue;
      const std::uint16_t quota = Charge(rule, used, QuotaSize(file));
      if (quota == 0) continue;
      file.flags = static_cast<std::uint16_t>((file.flags & ~kFoundSend) | quota);
      // Takes back what was added when the file was marked for sending, so the totals again cover
      // only files that are sent.
      tally.fileCount -= 1;
      tally.byteCount -= file.size;
      refused.emplace(file.path, file);
    }
  }
  ReportQuotaRefusals(state, refused);
}
