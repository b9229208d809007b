// SPDX-License-Identifier: MIT
#include "srif/tally.h"

#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/log.h"
#include "srif/srif_reader.h"

namespace {

constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kBitsPerByte = 10;  // a byte on the line with its start and stop bits

bool Over(std::int64_t limit, std::int64_t used, std::int64_t more) {
  return limit >= 0 && used + more > limit;
}

}  // namespace

std::int64_t SessionByteBudget(const ResponderState& state) {
  if (state.srifTime < 0 || state.srifBaud <= 0) return kUnlimited;
  const std::int64_t seconds = static_cast<std::int64_t>(state.srifTime) * kSecondsPerMinute;
  const std::int64_t baud = state.srifBaud;
  // The caller writes both numbers: a product beyond 64 bits limits nothing.
  if (seconds > 0 && baud > std::numeric_limits<std::int64_t>::max() / seconds) return kUnlimited;
  return baud * seconds / kBitsPerByte;
}

bool CanSendMore(const ResponderState& state) {
  return state.limitRule &&
         (state.limitRule->fileLimit < 0 || state.fileCount < state.limitRule->fileLimit);
}

bool TallyFile(ResponderState& state, const RequestEntry& request, FoundFile& file) {
  const LimitRule& rule = *state.limitRule;
  const std::int32_t files = state.fileCount + 1;
  const std::int64_t bytes = state.byteCount + file.size;
  const std::int64_t budget = SessionByteBudget(state);
  if (rule.fileLimit >= 0 && files > rule.fileLimit) file.flags |= kFoundFileLimit;
  if (rule.byteLimit >= 0 && bytes > rule.byteLimit) file.flags |= kFoundByteLimit;
  if (budget >= 0 && bytes > budget) file.flags |= kFoundTimeLimit;
  if (file.flags & (kFoundFileLimit | kFoundByteLimit | kFoundTimeLimit)) {
    state.limitStatus = file.flags;
    return false;
  }
  file.flags |= kFoundSend;
  state.fileCount = files;
  state.byteCount = bytes;
  state.sentFiles.emplace(file.path, &request);
  return true;
}

bool HasQuota(const LimitRule& rule) {
  return rule.dayFiles >= 0 || rule.dayBytes >= 0 || rule.weekFiles >= 0 || rule.weekBytes >= 0;
}

QuotaScope QuotaScopeOf(const ResponderState& state) {
  QuotaScope scope;
  scope.nodes.reserve(state.remoteAkas.size());
  for (const FtnAddress& aka : state.remoteAkas) {
    scope.nodes.push_back(NodeKey(aka.zone, aka.net, aka.node, aka.point));
  }
  scope.protectedOnly = (state.remoteStatus & kStatusProtected) != 0;
  if (state.callerId) scope.callerKey = CallerKey(*state.callerId);
  return scope;
}

QuotaUse UsedUp(const LimitRule& rule) {
  return {rule.dayFiles, rule.dayBytes, rule.weekFiles, rule.weekBytes};
}

void TrimToQuotas(ResponderState& state, const LimitRule& rule, const QuotaUse& use) {
  QuotaUse used = use;
  bool overDay = false, overWeek = false;
  std::unordered_map<std::string, FoundFile> refusedFiles;  // by path
  for (RequestEntry& request : state.requests) {
    for (FoundFile& file : request.found) {
      if (!(file.flags & kFoundSend)) continue;
      const std::int64_t size = file.size < 0 ? 0 : file.size;
      std::uint16_t refused = 0;
      if (Over(rule.dayFiles, used.dayFiles, 1) || Over(rule.dayBytes, used.dayBytes, size)) {
        refused = kFoundDayQuota;
        overDay = true;
      } else if (Over(rule.weekFiles, used.weekFiles, 1) ||
                 Over(rule.weekBytes, used.weekBytes, size)) {
        refused = kFoundWeekQuota;
        overWeek = true;
      }
      if (refused == 0) {
        used.dayFiles += 1;
        used.dayBytes += size;
        used.weekFiles += 1;
        used.weekBytes += size;
        continue;
      }
      file.flags = static_cast<std::uint16_t>((file.flags & ~kFoundSend) | refused);
      state.fileCount -= 1;
      state.byteCount -= size;
      state.sentFiles.erase(file.path);
      refusedFiles.emplace(file.path, file);
    }
  }
  // A later line that matched a refused file does not have it "already
  // sent above": the file is refused there too, for the same reason.
  if (!refusedFiles.empty()) {
    for (RequestEntry& request : state.requests) {
      std::vector<std::string> stillSent;
      for (std::string& path : request.sentAbove) {
        const auto refused = refusedFiles.find(path);
        if (refused == refusedFiles.end()) {
          stillSent.push_back(std::move(path));
        } else {
          request.found.push_back(refused->second);
        }
      }
      request.sentAbove = std::move(stillSent);
    }
  }
  if (overDay) LogMessage(kLogNote, "daily quota exceeded");
  if (overWeek) LogMessage(kLogNote, "weekly quota exceeded");
}
