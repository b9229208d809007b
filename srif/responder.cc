#include "srif/responder.h"

#include <unistd.h>

#include "common/log.h"
#include "common/values.h"
#include "srif/index_search.h"
#include "srif/packet.h"
#include "srif/report.h"
#include "srif/request_list.h"
#include "srif/responder_config.h"
#include "srif/response_list.h"
#include "srif/srif_reader.h"

bool RunResponder(ResponderState& state) {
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
  if (state.modeFlags & kModeNetMail) ok = WriteNetmail(state) && ok;
  if (state.modeFlags & kModeTextMail) ok = WriteTextmail(state) && ok;
  if (state.modeFlags & kModeLogRequest) LogRequests(state);
  ok = WriteResponseList(state) && ok;

  if (state.limitStatus & kFoundFileLimit) {
    LogMessage(kLogNote, "file limit exceeded");
  } else if (state.limitStatus & kFoundByteLimit) {
    LogMessage(kLogNote, "byte limit exceeded");
  }
  const std::string size = FormatSize(state.byteCount);
  if (!size.empty()) {
    LogMessage(kLogNote, "Totals: %ld files / %sytes", static_cast<long>(state.fileCount),
               size.c_str());
  }
  return ok;
}
