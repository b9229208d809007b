// SPDX-License-Identifier: MIT
#include "srif/report.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>

#include "common/log.h"
#include "common/values.h"

namespace {

constexpr std::uint64_t kTextmailSerials = 0x10000;  // "resp%04x.txt"

std::string TextmailName(const std::string& mailDir, std::uint32_t serial) {
  char name[kTextBufferSize];
  std::snprintf(name, kReportLineRoom, "%s/resp%04x.txt", mailDir.c_str(),
                static_cast<unsigned>(serial));
  return name;
}

// One line composed in the room of a report line (a longer one is cut) and written.
void WriteText(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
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

bool SentAny(const RequestEntry& request) {
  for (const FoundFile& found : request.found) {
    if (found.flags & kFoundSend) return true;
  }
  return !request.sentAbove.empty();
}

// The words of a request line that make two lines the same request.
std::string RequestWords(const RequestEntry& request) {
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
  if (request.found.empty() && request.unkept == 0 && request.sentAbove.empty()) {
    WriteText(out, "  - nothing found\r\n");
  }
  for (const FoundFile& found : request.found) WriteFoundLine(out, request, found);
  // Refused files past kMaxRefusedMatches have no records: one line stands for them.
  if (request.unkept > 0) WriteText(out, "  - more files not sent, too many to list\r\n");
  if (!request.sentAbove.empty()) WriteText(out, "  - already sent above\r\n");
}

}  // namespace

bool WriteReportText(std::FILE* out, const ResponderState& state) {
  if (out == nullptr) return false;
  // Blocks are separated by one empty line; the first line is never empty.
  bool first = true;
  const auto separate = [&] {
    if (!first) WriteText(out, "\r\n");
    first = false;
  };
  if (!state.mailHeader.empty()) {
    separate();
    for (const std::string& line : state.mailHeader) WriteText(out, "%s\r\n", line.c_str());
  }
  if (state.requests.empty()) {
    separate();
    WriteText(out, "Nothing requested!\r\n");
  }
  std::int64_t tooMany = 0;
  std::unordered_map<std::string, const RequestEntry*> searched;  // by their words
  for (const RequestEntry& request : state.requests) {
    const RequestEntry* same = nullptr;
    if (request.skipped != RequestSkip::kDuplicate) {
      searched.emplace(RequestWords(request), &request);
    } else {
      const auto found = searched.find(RequestWords(request));
      if (found != searched.end()) same = found->second;
    }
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
  WriteText(out, "  - %ld %s\r\n", static_cast<long>(state.fileCount),
            state.fileCount == 1 ? "file" : "files");
  WriteText(out, "  - %sytes\r\n", FormatSize(state.byteCount).c_str());
  if (!state.mailFooter.empty()) {
    WriteText(out, "\r\n");
    for (const std::string& line : state.mailFooter) WriteText(out, "%s\r\n", line.c_str());
  }
  return true;
}

CreateResult CreateExclusive(const std::string& path, File& file) {
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return errno == EEXIST ? CreateResult::kTaken : CreateResult::kFailed;
  file.reset(fdopen(descriptor, "w"));
  if (!file) {
    const int reason = errno;
    close(descriptor);
    unlink(path.c_str());
    errno = reason;
    return CreateResult::kFailed;
  }
  return CreateResult::kCreated;
}

CreateResult CreateReportFile(std::uint64_t serials,
                              std::string (*name)(const std::string& mailDir, std::uint32_t serial),
                              const std::string& mailDir, File& file, std::string& path) {
  std::uint64_t start = 0;
  if (getrandom(&start, sizeof start, GRND_NONBLOCK) != sizeof start) {
    start = static_cast<std::uint64_t>(std::time(nullptr)) ^
            (static_cast<std::uint64_t>(getpid()) << 20);
  }
  CreateResult created = CreateResult::kTaken;
  for (std::uint64_t tried = 0; tried < serials && created == CreateResult::kTaken; ++tried) {
    path = name(mailDir, static_cast<std::uint32_t>((start + tried) % serials));
    created = CreateExclusive(path, file);
  }
  return created;
}

bool OthersCanWrite(const std::string& mailDir) {
  struct stat status {};
  return stat(mailDir.c_str(), &status) == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool WriteTextmail(ResponderState& state) {
  state.textmailPath.clear();
  const std::string mailDir = state.mailDir.value_or("");
  File file;
  std::string path;
  const CreateResult created =
      CreateReportFile(kTextmailSerials, TextmailName, mailDir, file, path);
  if (created == CreateResult::kTaken) {
    LogMessage(kLogError, "Couldn't create usable textmail filepath!");
    return false;
  }
  bool written = false;
  if (created == CreateResult::kFailed) {
    LogMessage(kLogError, "Couldn't open textmail (%s)! (%s)", EscapeControls(path).c_str(),
               std::strerror(errno));
  } else {
    written = WriteReportText(file.get(), state) && !std::ferror(file.get());
    written = CloseFile(file) && written;
    if (!written) unlink(path.c_str());
  }
  if (!written) {
    LogMessage(kLogError, "Couldn't create textmail!");
    return false;
  }
  state.textmailPath = path;
  return true;
}
