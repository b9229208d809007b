// SPDX-License-Identifier: MIT
#include "srif/request_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/tokens.h"
#include "common/values.h"

namespace {

// FTS-0006: lines end at CR, LF or CR LF; words are separated by blanks.
constexpr LineFormat kRequestLines = {"request file", LineEnds::kAny, LineWords::kBlanks,
                                      kLogError};

// The t of an update word "+t" / "-t": a decimal Unix time, digits only.
std::optional<std::int64_t> UpdateTime(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxUpdateDigits) return std::nullopt;
  std::int64_t time = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    time = time * 10 + (c - '0');
  }
  return time;
}

// The most lines whose room is reserved ahead: a few megabytes of requests.
constexpr std::size_t kMostLinesReserved = 65536;

// The most lines a request list can hold: one per line end, and a last one
// without. Counted ahead, so that the requests of an ordinary list are kept
// in one allocation that never grows. Only a regular file is counted, and
// at explicit positions, so that the reading is left as it was; 0 when the
// file cannot be counted so.
std::size_t MostLines(std::FILE* file) {
  constexpr std::size_t kCountBlock = 65536;
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  // Only the bytes read are looked at: the block is not cleared first.
  const auto block = std::make_unique_for_overwrite<char[]>(kCountBlock);
  std::size_t ends = 0;
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(fileno(file), block.get(), kCountBlock, at);
    if (got <= 0) break;
    at += got;
    const char* const end = block.get() + got;
    for (const char byte : {'\n', '\r'}) {
      for (const char* from = block.get();; ++from) {
        from =
            static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
        if (from == nullptr) break;
        ++ends;
      }
    }
  }
  return at > 0 ? ends + 1 : 0;
}

}  // namespace

bool ReadRequestList(ResponderState& state) {
  const std::string path = state.session.requestListPath.value_or("");
  File file(std::fopen(path.c_str(), "r"));
  if (!file) {
    LogMessage(kLogError, "Couldn't open request file (%s)! (%s)", EscapeControls(path).c_str(),
               std::strerror(errno));
    LogMessage(kLogError, "Couldn't read request file!");
    return false;
  }
  // Room for every line of an ordinary list at once; a list of more line
  // ends than kMostLinesReserved (megabytes of CRs, say: lines without words
  // are not kept) gets room for no more lines than the search takes, and
  // more only as lines with words come.
  const std::size_t most = MostLines(file.get());
  const std::size_t ceiling = static_cast<std::size_t>(
      state.config.maxRequests > 0 ? state.config.maxRequests : kDefaultMaxRequests);
  state.requests.reserve(state.requests.size() +
                         (most <= kMostLinesReserved ? most : std::min(most, ceiling)));
  ReadLines(file.get(), kRequestLines, [&state](const TextLine& line) {
    AddRequestLine(state, line);
    return true;
  });
  return true;
}

void AddRequestLine(ResponderState& state, const TextLine& line) {
  if (line.words.empty()) return;
  RequestEntry& entry = state.requests.emplace_back();
  entry.name = std::string(line.words.front());
  if (state.config.modeFlags & kModeAnyCase) {
    for (char& c : entry.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  entry.lineNumber = line.number;
  for (std::size_t i = 1; i < line.words.size(); ++i) {
    const std::string_view word = line.words[i];
    if (word.front() == '!') {
      if (!entry.password) entry.password.emplace(word.substr(1));
    } else if ((word.front() == '+' || word.front() == '-') && entry.updateSign == 0) {
      // An update word that is no time leaves a plain request.
      if (const std::optional<std::int64_t> time = UpdateTime(word.substr(1))) {
        entry.updateSign = word.front();
        entry.updateTime = *time;
      }
    }
  }
}
