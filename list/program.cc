// SPDX-License-Identifier: MIT
#include "list/program.h"

#include "common/config.h"
#include "common/keyword_table.h"
#include "list/counters.h"
#include "list/layout.h"
#include "list/list_outputs.h"
#include "list/list_settings.h"

// Gives the frame the program's identity and sends each configuration line to the handler of its
// first word. The handlers share one ListerState, and a row in the table is what ties a keyword to
// its code.
const ProgramInfo kListProgramInfo = {
    "tulix-list",      "Usage: tulix-list [options]", "/etc/fido/tulix/list.cfg",
    nullptr,           LogLocking::kLocked,           UnknownWord::kSetting,
    LogFailure::kStop, "tulix-list(1), list.cfg(5)"};

namespace {

// HandleLogFile takes no state; this wrapper gives it the signature that the rows of kSettings
// share.
bool HandleListLogFile(ListerState&, TokenList& tokens, const ConfigLine& at) {
  return HandleLogFile(tokens, at);
}

constexpr KeywordRow<ListerState> kSettings[] = {
    {"LogFile", HandleListLogFile}, {"Exclude", HandleExclude},
    {"InfoMode", HandleInfoMode},   {"Define", DefineLayout},
    {"FileList", HandleFileList},   {"AddText", HandleAddText},
    {"FileArea", HandleFileArea},   {"Reset", HandleReset},
    {"History", HandleListHistory}, {"Zip", HandleZip},
    {"HtmlList", HandleHtmlList},   {"Charset", HandleCharset},
};

}  // namespace

bool HandleListSetting(ListerState& state, TokenList& tokens, const ConfigLine& at) {
  return DispatchKeyword(kSettings, state, tokens, at);
}
