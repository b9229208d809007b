// SPDX-License-Identifier: MIT
#include "srif/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/log.h"
#include "common/values.h"
#include "srif/mail_dir.h"

namespace {

// One line composed in the room of a report line (a longer one is cut) and written.
void WriteText(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf returns the length the whole text would have had, not what it stored, so the size is
// held to kReportLineRoom - 1, the most that fits before the NUL. `text` must never be smaller
// than that room.
void WriteText(std::FILE* out, const char* format, ...) {
  char text[kTextBufferSize];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, kReportLineRoom, format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  const std::size_t size = std::min(static_cast<std::size_t>(length), kReportLineRoom - 1);
  std::fwrite(text, 1, size, out);
}

// Why a file that matched is not sent, as the report says it; nullptr for a
// file that no limit rule let through, which gets no line.
const char* RefusalText(const RequestEntry& request, std::uint16_t flags) {
  // The first flag that matches gives the reason, so the order of these tests is the priority: a
  // file with both a password error and a byte limit is reported for its password.
  if (flags & kFoundPasswordError) return request.password ? "wrong password" : "password required";
  if (flags & kFoundNotAvailable) return "currently not available";
  if (flags & kFoundNotNewer) return "not newer than your copy";
  if (flags & kFoundNewer) return "newer than asked";
  if (flags & kFoundFileLimit) return "over the file limit";
  if (flags & kFoundByteLimit) return "over the byte limit";
  if (flags & kFoundTimeLimit) return "over the session's time";
  if (flags & kFoundDayQuota) return "over the daily quota";
  if (flags & kFoundWeekQuota) return "over the weekly quota";
  return nullptr;
}

// A file marked kFoundSend is listed with its size whatever other flags it has. The format adds
// only "ytes", so the b of the word has to come from FormatSize.
void WriteFoundLine(std::FILE* out, const RequestEntry& request, const FoundFile& found) {
  const std::string_view base = BaseName(found.path);
  if (base.empty()) return;
  const std::string name = EscapeControls(base);
  if (found.flags & kFoundSend) {
    WriteText(out, "  - %s (%sytes)\r\n", name.c_str(), FormatSize(found.size).c_str());
  } else if (const char* why = RefusalText(request, found.flags)) {
    WriteText(out, "  - %s (%s)\r\n", name.c_str(), why);
  }
}

// Files listed in sentAbove count as sent too, although this request did not send them itself.
bool SentAny(const RequestEntry& request) {
  for (const FoundFile& found : request.found) {
    if (found.flags & kFoundSend) return true;
  }
  return !request.sentAbove.empty();
}

// The words of a request line that make two lines the same request.
std::string RequestWords(const RequestEntry& request) {
  // The NULs keep the three parts apart, and the "!" tells an empty password from none: "a.zip"
  // gives two NULs after the name without a password, and a "!" between them with an empty one.
  // The update time counts only together with its sign.
  std::string words = request.name;
  words += '\0';
  if (request.password) words += "!" + *request.password;
  words += '\0';
  if (request.updateSign != 0) words += request.updateSign + std::to_string(request.updateTime);
  return words;
}

// The lines under one request's heading. `same`: for a line that repeats an
// earlier one, that line.
void WriteRequestBlock(std::FILE* out, const RequestEntry& request, const RequestEntry* same) {
  // A repeat of a request that sent nothing points to that line, where the reasons stand. If
  // something was sent, or no earlier line is known, the switch below says "already sent above".
  if (request.skipped == RequestSkip::kDuplicate && same != nullptr && !SentAny(*same)) {
    WriteText(out, "  - same request as line %ld above\r\n", static_cast<long>(same->lineNumber));
    return;
  }
  switch (request.skipped) {
    case RequestSkip::kTooMany:
      WriteText(out, "  - not searched: too many requests\r\n");
      return;
    case RequestSkip::kNothingMore:
      WriteText(out, "  - not searched: nothing more can be sent\r\n");
      return;
    case RequestSkip::kDuplicate:
      WriteText(out, "  - already sent above\r\n");
      return;
    case RequestSkip::kNone:
      break;
  }
  // All three must be empty: refused files without records and files sent for an earlier request
  // were found as well.
  if (request.found.empty() && request.unkept == 0 && request.sentAbove.empty()) {
    WriteText(out, "  - nothing found\r\n");
  }
  for (const FoundFile& found : request.found) WriteFoundLine(out, request, found);
  // Refused files past kMaxRefusedMatches have no records: one line stands for them.
  if (request.unkept > 0) WriteText(out, "  - more files not sent, too many to list\r\n");
  if (!request.sentAbove.empty()) WriteText(out, "  - already sent above\r\n");
}

}  // namespace

// Serves both kinds of report: WriteTextmail has it write to the file, the netmail to a memory
// stream.
bool WriteReportText(std::FILE* out, const ResponderState& state) {
  if (out == nullptr) return false;
  // Blocks are separated by one empty line; the first line is never empty.
  bool first = true;
  // Called before each block, it writes the empty line for every block but the first, so no block
  // needs to know whether one came before it.
  const auto separate = [&] {
    if (!first) WriteText(out, "\r\n");
    first = false;
  };
  if (!state.config.mailHeader.empty()) {
    separate();
    for (const std::string& line : state.config.mailHeader) WriteText(out, "%s\r\n", line.c_str());
  }
  if (state.requests.empty()) {
    separate();
    WriteText(out, "Nothing requested!\r\n");
  }
  std::int64_t tooMany = 0;
  // The pointers lead into state.requests, which is const here and so cannot move its entries.
  std::unordered_map<std::string, const RequestEntry*> searched;  // by their words
  for (const RequestEntry& request : state.requests) {
    const RequestEntry* same = nullptr;
    if (request.skipped != RequestSkip::kDuplicate) {
      // emplace leaves an existing entry alone, so a repeat refers to the first line with these
      // words.
      searched.emplace(RequestWords(request), &request);
    } else {
      const auto found = searched.find(RequestWords(request));
      if (found != searched.end()) same = found->second;
    }
    // The counter rises only for kTooMany requests, and goes on past the limit while their blocks
    // are left out. With three more than kListedUnsearched, the line after the loop says "and 3
    // more".
    if (request.skipped == RequestSkip::kTooMany && ++tooMany > kListedUnsearched) continue;
    separate();
    WriteText(out, "Requested \"%s\":\r\n", EscapeControls(request.name).c_str());
    WriteRequestBlock(out, request, same);
  }
  if (tooMany > kListedUnsearched) {
    separate();
    WriteText(out, "and %lld more not searched: too many requests\r\n",
              static_cast<long long>(tooMany - kListedUnsearched));
  }
  separate();
  WriteText(out, "Totals:\r\n");
  WriteText(out, "  - %ld %s\r\n", static_cast<long>(state.tally.fileCount),
            state.tally.fileCount == 1 ? "file" : "files");
  WriteText(out, "  - %sytes\r\n", FormatSize(state.tally.byteCount).c_str());
  if (!state.config.mailFooter.empty()) {
    // The totals always stand before the footer, so the empty line needs no test.
    WriteText(out, "\r\n");
    for (const std::string& line : state.config.mailFooter) WriteText(out, "%s\r\n", line.c_str());
  }
  return true;
}

bool WriteTextmail(ResponderState& state) {
  // Cleared first, so that a failure leaves no path of an earlier report behind.
  state.textmailPath.clear();
  const std::optional<std::string> path =
      MakeReport(ReportKind::kTextmail, state.config.mailDir.value_or(""),
                 [&state](std::FILE* file) { return WriteReportText(file, state); });
  if (!path) return false;
  state.textmailPath = *path;
  return true;
}
