// SPDX-License-Identifier: MIT
#include "srif/program.h"

#include "common/check.h"
#include "common/config.h"
#include "common/keyword_table.h"
#include "common/log.h"
#include "common/values.h"
#include "srif/options.h"
#include "srif/responder_config.h"

// Names the program for the frame and turns lines of srif.cfg into settings. HandleSrifSetting
// looks up a line's first word in kSettings and lets the row's handler fill the configuration. For
// a row that names a path it then reads the stored path back from the state and hands it to
// WarnOfRelativePath, which remembers in SrifReading what it has reported.
const ProgramInfo kSrifProgramInfo = {
    "tulix-srif",
    "Usage: tulix-srif [options] -s <SRIF file>\n"
    "       tulix-srif [options] --try <address> <request line> ...",
    "/etc/fido/tulix/srif.cfg",
    kSrifOptionHelp,
    LogLocking::kPlain,
    UnknownWord::kSetting,
    LogFailure::kConsole,
    "tulix-srif(1), srif.cfg(5)"};

namespace {

// One setting of srif.cfg: its handler and, for a setting that names a path,
// the path it took, which is warned of when it is relative.
struct SrifSetting {
  const char* keyword;
  bool (*handle)(ResponderConfig& config, TokenList& tokens, const ConfigLine& at);
  // Read only after `handle` has succeeded; nullptr for a setting without a path.
  const std::string& (*path)(const ResponderState& state);
};

// Drops the configuration, which HandleLogFile does not take, to fit the signature of the table.
bool HandleSrifLogFile(ResponderConfig&, TokenList& tokens, const ConfigLine& at) {
  return HandleLogFile(tokens, at);
}

// The lambdas capture nothing and so convert to plain function pointers. Those for Index, MailDir
// and History need a value to be there already: back() of an empty list or * of an empty optional
// is undefined.
constexpr SrifSetting kSettings[] = {
    {"LogFile", HandleSrifLogFile,
     [](const ResponderState& s) -> const std::string& { return s.logPath; }},
    {"SetMode", HandleSetMode, nullptr},
    {"Address", HandleAddress, nullptr},
    {"Index", HandleIndex,
     [](const ResponderState& s) -> const std::string& { return s.config.indexes.back().base; }},
    {"MailDir", HandleMailDir,
     [](const ResponderState& s) -> const std::string& { return *s.config.mailDir; }},
    {"MailHeader", HandleMailHeader, nullptr},
    {"MailFooter", HandleMailFooter, nullptr},
    {"Limit", HandleLimit, nullptr},
    {"MaxRequests", HandleMaxRequests, nullptr},
    {"History", HandleHistory,
     [](const ResponderState& s) -> const std::string& { return *s.config.historyPath; }},
    {"HistoryKeep", HandleHistoryKeep, nullptr},
    {"MailKeep", HandleMailKeep, nullptr},
    {"PacketPassword", HandlePacketPassword, nullptr},
};

}  // namespace

bool HandleSrifSetting(ResponderState& state, SrifReading& reading, TokenList& tokens,
                       const ConfigLine& at) {
  const std::string& word = tokens.front().text;
  const SrifSetting* setting = FindRow<SrifSetting>(kSettings, word);
  if (setting == nullptr) return UnknownKeyword(at, word, KeywordsOf<SrifSetting>(kSettings));
  // A failed handler ends here, before the path getter could reach for a value that was not
  // stored.
  if (!setting->handle(state.config, tokens, at)) return false;
  return setting->path == nullptr || WarnOfRelativePath(state, reading, setting->path(state), at);
}

bool WarnOfRelativePath(ResponderState& state, SrifReading& reading, const std::string& path,
                        const ConfigLine& at) {
  // An empty path and an absolute one do not depend on the working directory.
  if (path.empty() || path.starts_with('/')) return true;
  // Paths are compared as written, so "mail" and "./mail" are reported separately, while the same
  // text under two settings is reported once, with the line number of the first.
  for (const std::string& warned : reading.relativePaths) {
    if (warned == path) return true;
  }
  reading.relativePaths.push_back(path);
  const std::string used = PathFromWorkDir(state.workDir, path);
  if (state.checkOnly) {
    CheckWarning(state,
                 "relative path in cfg file line %d (%s) is used as %s here; the mailer starts "
                 "tulix-srif in a directory of its own.",
                 at.number, path.c_str(), used.c_str());
  } else {
    LogMessage(kLogNote,
               "Relative path in cfg file line %d (%s) is used as %s; the mailer starts "
               "tulix-srif in a directory of its own.",
               at.number, path.c_str(), used.c_str());
  }
  return true;
}
