#include "srif/response_list.h"

#include <cstdio>
#include <string>

#include "common/file.h"
#include "common/log.h"
#include "common/values.h"

namespace {

bool WriteLine(std::FILE* file, char mark, const std::string& path) {
  std::string line;
  line.reserve(path.size() + 2);
  line += mark;
  line += path;
  line += '\n';
  return std::fwrite(line.data(), 1, line.size(), file) == line.size();
}

}  // namespace

bool WriteResponseList(const ResponderState& state) {
  if (!state.responseListPath) return false;
  const std::string& path = *state.responseListPath;
  File file(std::fopen(path.c_str(), "w"));
  if (!file) {
    LogMessage(kLogError, "Couldn't open response file (%s)!", path.c_str());
    LogMessage(kLogError, "Couldn't create response file!");
    return false;
  }
  bool written = true;
  for (const RequestEntry& request : state.requests) {
    for (const FoundFile& found : request.found) {
      if (written && (found.flags & kFoundSend)) written = WriteLine(file.get(), '+', found.path);
    }
  }
  if (written && !state.netmailPath.empty()) {
    written = WriteLine(file.get(), '=', state.netmailPath);
  }
  if (written && !state.textmailPath.empty()) {
    written = WriteLine(file.get(), '=', state.textmailPath);
  }
  // A full disk often shows only when the last buffer goes out at the close.
  if (!CloseFile(file)) written = false;
  if (!written) {
    LogMessage(kLogError, "Write error for response file (%s)!", path.c_str());
    LogMessage(kLogError, "Couldn't create response file!");
  }
  return written;
}

void LogRequests(const ResponderState& state) {
  for (const RequestEntry& request : state.requests) {
    LogMessage(kLogNote, "Requested: %s", request.name.c_str());
    for (const FoundFile& found : request.found) {
      if (!(found.flags & kFoundSend)) continue;
      const std::string base(BaseName(found.path));
      if (base.empty()) continue;
      const std::string size = FormatSize(found.size);
      if (size.empty()) continue;
      LogMessage(kLogNote, "Responded: %s (%sytes)", base.c_str(), size.c_str());
    }
  }
}
