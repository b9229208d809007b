// SPDX-License-Identifier: MIT
#include "list/program.h"

#include "common/config.h"
#include "list/counters.h"
#include "list/layout.h"
#include "list/list_outputs.h"
#include "list/list_settings.h"

const ProgramInfo kListProgramInfo = {
    "tulix-list",      "Usage: tulix-list [options]", "/etc/fido/tulix/list.cfg",
    SrifOption::kNone, LogLocking::kLocked,           UnknownWord::kSetting,
    LogFailure::kStop, "tulix-list(1), list.cfg(5)"};

namespace {

constexpr const char* kKeywords[] = {"LogFile",  "Exclude", "InfoMode", "Define",
                                     "FileList", "AddText", "FileArea", "Reset",
                                     "History",  "Zip",     "HtmlList", "Charset"};

}  // namespace

bool HandleListSetting(ListerState& state, TokenList& tokens, int lineNumber) {
  switch (FindKeyword(kKeywords, tokens.front().text)) {
    case 1:
      return HandleLogFile(tokens, lineNumber);
    case 2:
      return HandleExclude(state, tokens, lineNumber);
    case 3:
      return HandleInfoMode(state, tokens, lineNumber);
    case 4:
      return DefineLayout(state, tokens, lineNumber);
    case 5:
      return HandleFileList(state, tokens, lineNumber);
    case 6:
      return HandleAddText(state, tokens, lineNumber);
    case 7:
      return HandleFileArea(state, tokens, lineNumber);
    case 8:
      return HandleReset(state, tokens, lineNumber);
    case 9:
      return HandleListHistory(state, tokens, lineNumber);
    case 10:
      return HandleZip(state, tokens, lineNumber);
    case 11:
      return HandleHtmlList(state, tokens, lineNumber);
    case 12:
      return HandleCharset(state, tokens, lineNumber);
    default:
      return UnknownKeyword(lineNumber, tokens.front().text, kKeywords);
  }
}
