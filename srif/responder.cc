#include "srif/responder.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/check.h"
#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/values.h"
#include "srif/history.h"
#include "srif/index_search.h"
#include "srif/limits.h"
#include "srif/packet.h"
#include "srif/report.h"
#include "srif/request_list.h"
#include "srif/responder_config.h"
#include "srif/response_list.h"
#include "srif/srif_reader.h"

namespace {

constexpr struct {
  IndexFile file;
  const char* what;
} kIndexFiles[] = {{IndexFile::kData, "index data file"},
                   {IndexFile::kLookup, "index lookup file"},
                   {IndexFile::kAlias, "index alias file"},
                   {IndexFile::kOffset, "index offset file"}};

// The directories an index sends files from are the lines of its alias file;
// one under /home is named once per index.
void WarnOfAreasUnderHome(ResponderState& state, const IndexSpec& index) {
  File file(std::fopen(IndexFileName(index.base, IndexFile::kAlias).c_str(), "r"));
  if (!file) return;
  LineBuffer buffer;
  std::string_view line;
  while (ReadLine(file.get(), buffer, line) == LineStatus::kLine) {
    if (WarnIfUnderHome(state, std::string(line), "file area of the index")) return;
  }
}

// -t: what the configuration names instead of an answer. Every finding is
// printed; the frame sums them up.
bool CheckResponder(ResponderState& state) {
  const bool configured = CheckConfig(state);
  CheckFinding(state, configured, "required settings (Address, Index) %s.",
               configured ? "are set" : "are missing");
  for (const IndexSpec& index : state.indexes) {
    WarnIfUnderHome(state, index.base, "index");
    for (const auto& kind : kIndexFiles) {
      CheckReadableFile(state, IndexFileName(index.base, kind.file), kind.what);
    }
    WarnOfAreasUnderHome(state, index);
  }
  if (configured) {
    CheckWritableDirectory(state, *state.mailDir, "mail directory");
    WarnIfUnderHome(state, *state.mailDir, "mail directory");
  }
  if (!state.logPath.empty()) WarnIfUnderHome(state, state.logPath, "log file");
  if (state.historyPath) {
    // Read only: a missing history is fine, it is created at the first answer.
    CheckFinding(state, OpenHistory(*state.historyPath, HistoryAccess::kRead).has_value(),
                 "history (%s) can be read.", state.historyPath->c_str());
    CheckWritablePath(state, *state.historyPath, "history", WriteWay::kReplace);
  }
  return true;
}

}  // namespace

bool RunResponder(ResponderState& state) {
  if (state.checkOnly) return CheckResponder(state);
  if (!CheckConfig(state) || !ReadSrif(state) || !CheckSrif(state) || !ChooseAddresses(state)) {
    return false;
  }
  LogMessage(kLogNote, "Request from %s %s", ShownSysop(state).c_str(),
             state.remoteAddress->text.c_str());
  ChooseLimitRule(state);
  if (!ReadRequestList(state)) return false;

  bool ok = true;
  if (state.modeFlags & kModeRemoveReq) unlink(state.requestListPath->c_str());
  ok = SearchIndexes(state) && ok;
  ok = ApplyHistory(state, HistoryWrite::kRecord) && ok;  // trims the answer to the quotas
  if (state.modeFlags & kModeNetMail) ok = WriteNetmail(state) && ok;
  if (state.modeFlags & kModeTextMail) ok = WriteTextmail(state) && ok;
  if (state.modeFlags & kModeLogRequest) LogRequests(state);
  ok = WriteResponseList(state) && ok;

  if (state.limitStatus & kFoundFileLimit) {
    LogMessage(kLogNote, "file limit exceeded");
  } else if (state.limitStatus & kFoundByteLimit) {
    LogMessage(kLogNote, "byte limit exceeded");
  } else if (state.limitStatus & kFoundTimeLimit) {
    LogMessage(kLogNote, "session time exceeded");
  }
  const std::string size = FormatSize(state.byteCount);
  if (!size.empty()) {
    LogMessage(kLogNote, "Totals: %ld files / %sytes", static_cast<long>(state.fileCount),
               size.c_str());
  }
  return ok;
}
