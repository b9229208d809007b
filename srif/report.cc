#include "srif/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>

#include "common/log.h"
#include "common/values.h"

namespace {

constexpr std::uint32_t kTextmailSerialMask = 0xFFFF;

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

void WriteFoundLine(std::FILE* out, const FoundFile& found) {
  const std::string name(BaseName(found.path));
  if (name.empty()) return;
  if (found.flags & kFoundSend) {
    WriteText(out, "  - %s (%sytes)\r\n", name.c_str(), FormatSize(found.size).c_str());
  } else if (found.flags & kFoundDayQuota) {
    WriteText(out, "  - %s (over the daily quota)\r\n", name.c_str());
  } else if (found.flags & kFoundWeekQuota) {
    WriteText(out, "  - %s (over the weekly quota)\r\n", name.c_str());
  } else if (found.flags & kFoundFileLimit) {
    WriteText(out, "  - next file would exceed file limit\r\n");
  } else if (found.flags & kFoundByteLimit) {
    WriteText(out, "  - next file would exceed byte limit\r\n");
  } else if (found.flags & kFoundNotAvailable) {
    WriteText(out, "  - %s (currently not available)\r\n", name.c_str());
  }
}

}  // namespace

bool WriteReportText(std::FILE* out, const ResponderState& state) {
  if (out == nullptr) return false;
  if (!state.mailHeader.empty()) {
    WriteText(out, "\r\n");
    for (const std::string& line : state.mailHeader) WriteText(out, "%s\r\n", line.c_str());
  }
  if (state.requests.empty()) WriteText(out, "\r\nNothing requested!\r\n");
  for (const RequestEntry& request : state.requests) {
    WriteText(out, "\r\nRequested \"%s\":\r\n", request.name.c_str());
    if (request.found.empty() && request.unkept == 0) WriteText(out, "  - nothing found\r\n");
    for (const FoundFile& found : request.found) WriteFoundLine(out, found);
    // Refused files past kMaxRefusedMatches have no records: one line stands
    // for them, unless all were password errors, which the report never shows.
    if (request.unkept > request.unkeptPasswordErrors) {
      WriteText(out, "  - more files not sent, too many to list\r\n");
    }
  }
  WriteText(out, "\r\nTotals:\r\n");
  WriteText(out, "  - %ld files\r\n", static_cast<long>(state.fileCount));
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
    close(descriptor);
    unlink(path.c_str());
    return CreateResult::kFailed;
  }
  return CreateResult::kCreated;
}

bool WriteTextmail(ResponderState& state) {
  state.textmailPath.clear();
  const std::string mailDir = state.mailDir.value_or("");
  std::uint32_t serial = static_cast<std::uint32_t>(state.startTime) & kTextmailSerialMask;
  File file;
  std::string path;
  CreateResult created = CreateResult::kTaken;
  for (int tries = 0; tries < kReportNameTries && created == CreateResult::kTaken; ++tries) {
    char name[kTextBufferSize];
    std::snprintf(name, kReportLineRoom, "%s/resp%04x.txt", mailDir.c_str(), serial);
    path = name;
    created = CreateExclusive(path, file);
    serial = (serial + 1) & kTextmailSerialMask;
  }
  if (created == CreateResult::kTaken) {
    LogMessage(kLogError, "Couldn't create usable textmail filepath!");
    return false;
  }
  bool written = false;
  if (created == CreateResult::kFailed) {
    LogMessage(kLogError, "Couldn't open textmail (%s)!", path.c_str());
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
