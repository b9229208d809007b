// SPDX-License-Identifier: MIT
#include "srif/request_log.h"

#include <string>

#include "common/log.h"
#include "common/values.h"

// Walks the requests in order and logs each name, then one line for each of its files marked
// kFoundSend, unless its base name or size text is empty.
void LogRequests(const ResponderState& state) {
  for (const RequestEntry& request : state.requests) {
    // Lines beyond MaxRequests are counted in one line of their own.
    if (request.skipped == RequestSkip::kTooMany) continue;
    LogMessage(kLogNote, "Requested: %s", EscapeControls(request.name).c_str());
    for (const FoundFile& found : request.found) {
      if (!(found.flags & kFoundSend)) continue;
      const std::string base(BaseName(found.path));
      if (base.empty()) continue;
      const std::string size = FormatSize(found.size);
      if (size.empty()) continue;
      // The format completes the unit that FormatSize ends with: a size of 1 comes back as "1 B"
      // and is logged as "1 Bytes".
      LogMessage(kLogNote, "Responded: %s (%sytes)", EscapeControls(base).c_str(), size.c_str());
    }
  }
}
