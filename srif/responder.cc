// SPDX-License-Identifier: MIT
#include "srif/responder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/check.h"
#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/values.h"
#include "format/index_generation.h"
#include "srif/address_choice.h"
#include "srif/binkd_check.h"
#include "srif/ftn_address.h"
#include "srif/history.h"
#include "srif/index_search.h"
#include "srif/limits.h"
#include "srif/mail_dir.h"
#include "srif/packet.h"
#include "srif/report.h"
#include "srif/request_list.h"
#include "srif/request_log.h"
#include "srif/responder_config.h"
#include "srif/response_list.h"
#include "srif/srif_reader.h"
#include "srif/stats.h"
#include "srif/stats_svg.h"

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
void WarnOfAreasUnderHome(ResponderState& state, const IndexSetting& index) {
  File file(std::fopen(IndexFileName(index.base, IndexFile::kAlias).c_str(), "r"));
  if (!file) return;
  LineReader lines(file.get());
  std::string_view line;
  while (lines.Next(line) == LineStatus::kLine) {
    if (WarnIfUnderHome(state, std::string(line), "file area of the index")) return;
  }
}

// The packet passwords are the links' secrets: the file that holds them is
// for the mailer's group only (srif.cfg belongs to root, group ftn, mode 0640).
void WarnOfReadablePasswords(ResponderState& state) {
  struct stat status {};
  if (state.config.packetPasswords.empty() || stat(state.configPath.c_str(), &status) != 0) return;
  if ((status.st_mode & S_IROTH) == 0) return;
  CheckWarning(state,
               "configuration file (%s) holds packet passwords and can be read by every user "
               "(mode %04o); make it 0640, group ftn.",
               state.configPath.c_str(), static_cast<unsigned>(status.st_mode & 07777));
}

// -t: the generation file of an index, and whether the four files are the
// ones it describes. Files of two generations (a rebuild running, or one
// killed on the way) or a broken generation file fail.
void CheckGeneration(ResponderState& state, const IndexSetting& index) {
  const std::string path = GenerationFileName(index.base);
  const GenerationRead generation = ReadGenerationFile(path);
  if (generation.status == GenerationStatus::kNone) return;  // an older indexer's index
  if (generation.status == GenerationStatus::kUnusable) {
    CheckFinding(state, false, "index generation file %s cannot be read (%s): run tulix-index.",
                 EscapeControls(path).c_str(),
                 generation.error != 0 ? std::strerror(generation.error) : "not in its format");
    return;
  }
  bool whole = true;
  for (std::size_t i = 0; i < kGenerationFiles; ++i) {
    struct stat status {};
    whole = whole && stat(IndexFileName(index.base, kIndexFiles[i].file).c_str(), &status) == 0 &&
            SameIdentity(generation.generation.files[i], status);
  }
  CheckFinding(state, whole, "index files of %s %s.", EscapeControls(index.base).c_str(),
               whole ? "are the generation their generation file describes"
                     : "do not match their generation file: run tulix-index");
  if (!generation.generation.areasRecorded) {
    CheckWarning(state,
                 "index %s records no file areas, links below them are not refused: run "
                 "tulix-index.",
                 EscapeControls(index.base).c_str());
  }
}

// -t: what the configuration names instead of an answer. Every finding is
// printed; the frame sums them up.
bool CheckResponder(ResponderState& state) {
  const bool configured = CheckConfig(state);
  CheckFinding(state, configured, "required settings (Address, Index) %s.",
               configured ? "are set" : "are missing");
  for (const IndexSetting& index : state.config.indexes) {
    WarnIfUnderHome(state, index.base, "index");
    for (const auto& kind : kIndexFiles) {
      CheckReadableFile(state, IndexFileName(index.base, kind.file), kind.what);
    }
    CheckGeneration(state, index);
    WarnOfAreasUnderHome(state, index);
  }
  if (configured) {
    CheckWritableDirectory(state, *state.config.mailDir, "mail directory");
    if (OthersCanWrite(*state.config.mailDir)) {
      CheckFinding(state, false,
                   "mail directory (%s) can be written by other users, who can take report "
                   "names ahead.",
                   state.config.mailDir->c_str());
    }
    WarnIfUnderHome(state, *state.config.mailDir, "mail directory");
  }
  if (!state.logPath.empty()) WarnIfUnderHome(state, state.logPath, "log file");
  if (state.config.historyPath) CheckHistory(state, *state.config.historyPath);
  WarnOfReadablePasswords(state);
  const bool named = !state.options.binkdConfig.empty();
  CheckBinkdConfig(state, named ? state.options.binkdConfig : kDefaultBinkdConfig, named);
  return true;
}

// The limit and Totals lines that end every answer.
void LogTotals(const ResponderState& state) {
  if (state.tally.limitStatus & kFoundFileLimit) {
    LogMessage(kLogNote, "file limit exceeded");
  } else if (state.tally.limitStatus & kFoundByteLimit) {
    LogMessage(kLogNote, "byte limit exceeded");
  } else if (state.tally.limitStatus & kFoundTimeLimit) {
    LogMessage(kLogNote, "session time exceeded");
  }
  const std::string size = FormatSize(state.tally.byteCount);
  if (!size.empty()) {
    LogMessage(kLogNote, "Totals: %ld files / %sytes", static_cast<long>(state.tally.fileCount),
               size.c_str());
  }
}

// --try: the request lines of the command line answered for a caller who is
// protected and listed and has no time limit, with the real configuration
// and indexes. The response list and the report text go to standard output;
// nothing is written to disk, and the messages go to standard error.
bool TryRequest(ResponderState& state) {
  if (!CheckConfig(state)) return false;
  const std::string& addressText = state.options.tryArgs.front();
  std::optional<FtnAddress> caller = ParseFtnAddress(addressText);
  if (!caller) {
    LogMessage(kLogError, "Bad address (%s)!", EscapeControls(addressText).c_str());
    return false;
  }
  state.session.remoteAkas = {*caller};
  state.session.remoteStatus = kStatusProtected | kStatusListed;
  state.session.srifTime = -1;
  if (!ChooseAddresses(state)) return false;
  LogMessage(kLogNote, "Request from %s %s", ShownSysop(state.session).c_str(),
             EscapeControls(state.remoteAddress->text).c_str());
  ChooseLimitRule(state);
  for (std::size_t i = 1; i < state.options.tryArgs.size(); ++i) {
    const std::string_view text = state.options.tryArgs[i];
    AddRequestLine(state, TextLine{text, SplitBlanks(text), static_cast<int>(i)});
  }

  AnswerHistory history;
  history.write = HistoryWrite::kReadOnly;  // the quotas, nothing recorded
  ConnectHistory(state, history);
  bool ok = SearchIndexes(state);
  ok = ApplyHistory(state, history) && ok;
  for (const RequestEntry& request : state.requests) {
    for (const FoundFile& found : request.found) {
      if (found.flags & kFoundSend) {
        std::printf("+%.*s\n", static_cast<int>(found.path.size()), found.path.data());
      }
    }
  }
  WriteReportText(stdout, state);
  std::fflush(stdout);
  if (state.config.modeFlags & kModeLogRequest) LogRequests(state);
  LogTotals(state);
  return ok;
}

// --stats, --stats-csv: the statistics of the history on standard output;
// --stats-svg: as a chart in a file.
bool ShowStats(ResponderState& state) {
  if (!CheckConfig(state)) return false;
  if (!state.config.historyPath) {
    LogMessage(kLogError, "No History in cfg file!");
    return false;
  }
  if (!state.options.statsSvgPath.empty()) {
    const std::time_t now = std::time(nullptr);
    const std::optional<StatsTables> tables =
        ReadStats(*state.config.historyPath, state.options.statsDays, now);
    return tables &&
           WriteStatsSvg(state.options.statsSvgPath, *tables, state.options.statsDays, now);
  }
  return PrintStats(*state.config.historyPath, state.options.statsDays,
                    state.options.statsCsv ? StatsFormat::kCsv : StatsFormat::kText, stdout,
                    std::time(nullptr));
}

}  // namespace

namespace {

// The time the answer began, which its reports carry.
bool NoteStartTime(ResponderState& state) {
  state.startTime = std::time(nullptr);
  return state.startTime != static_cast<std::time_t>(-1) &&
         localtime_r(&state.startTime, &state.startTm) != nullptr;
}

}  // namespace

bool RunResponder(ResponderState& state) {
  if (!NoteStartTime(state)) return false;
  if (state.checkOnly) return CheckResponder(state);
  if (state.options.tryMode) return TryRequest(state);
  if (state.options.statsDays > 0) return ShowStats(state);
  if (!CheckConfig(state) || !ReadSrif(state.options.srifPath, state.session) ||
      !CheckSrif(state.session) || !ChooseAddresses(state)) {
    return false;
  }
  LogMessage(kLogNote, "Request from %s %s", ShownSysop(state.session).c_str(),
             EscapeControls(state.remoteAddress->text).c_str());
  ChooseLimitRule(state);
  if (!ReadRequestList(state)) return false;

  bool ok = true;
  if (state.config.modeFlags & kModeRemoveReq) unlink(state.session.requestListPath->c_str());
  AnswerHistory history;
  ConnectHistory(state, history);
  ok = SearchIndexes(state) && ok;
  ok = ApplyHistory(state, history) && ok;  // settles the quotas, records the answer
  // Reports are made only in these modes, and only then is MailDir ours to
  // tidy; before this run's reports exist.
  if (state.config.modeFlags & (kModeNetMail | kModeTextMail)) {
    if (OthersCanWrite(*state.config.mailDir)) {
      LogMessage(kLogNote, "Warning: mail directory (%s) can be written by other users.",
                 state.config.mailDir->c_str());
    }
    ok = RemoveOldReports(state.config) && ok;
  }
  if (state.config.modeFlags & kModeNetMail) ok = WriteNetmail(state) && ok;
  if (state.config.modeFlags & kModeTextMail) ok = WriteTextmail(state) && ok;
  if (state.config.modeFlags & kModeLogRequest) LogRequests(state);
  ok = WriteResponseList(state) && ok;
  LogTotals(state);
  return ok;
}
