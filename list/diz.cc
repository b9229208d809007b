// SPDX-License-Identifier: MIT
#include "list/diz.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/log.h"
#include "common/values.h"
#include "list/files_bbs.h"

namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

constexpr std::size_t kReadChunk = 64u << 10;  // one archive_read_data call
constexpr char kEscape = '\x1b';

// A reader of the formats and compressions the library handles itself. The
// compressions it would hand to an outside program (lrzip, lzop, grzip, uu)
// are left out: an upload never starts a program.
Archive NewReader() {
  Archive reader(archive_read_new());
  if (!reader) return reader;
  archive* a = reader.get();
  for (int (*format)(archive*) :
       {archive_read_support_format_zip, archive_read_support_format_7zip,
        archive_read_support_format_rar, archive_read_support_format_rar5,
        archive_read_support_format_lha, archive_read_support_format_cab,
        archive_read_support_format_tar, archive_read_support_format_cpio,
        archive_read_support_format_iso9660, archive_read_support_format_ar,
        archive_read_support_format_xar}) {
    format(a);
  }
  for (int (*filter)(archive*) :
       {archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
        archive_read_support_filter_xz, archive_read_support_filter_lzma,
        archive_read_support_filter_lzip, archive_read_support_filter_zstd,
        archive_read_support_filter_lz4, archive_read_support_filter_compress}) {
    filter(a);
  }
  return reader;
}

enum class DescName { kNone, kDiz, kSdi };

DescName NameOf(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr) return DescName::kNone;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (strcasecmp(name, "FILE_ID.DIZ") == 0) return DescName::kDiz;
  if (strcasecmp(name, "DESC.SDI") == 0) return DescName::kSdi;
  return DescName::kNone;
}

std::string ErrorText(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text != nullptr && *text != '\0' ? text : fallback;
}

// Reads the data of the current entry within the budget: the first `keep`
// bytes into `text`, the rest read and dropped, since the next header of a
// solid or compressed archive is reached only through it.
bool ReadEntryData(archive* a, std::uint64_t& budget, std::size_t keep, std::string* text,
                   std::string& problem) {
  std::array<char, kReadChunk> chunk;
  for (;;) {
    if (budget == 0) {
      problem = "gave up after " + std::to_string(kDizUnpackBudget >> 20) + " MiB unpacked";
      return false;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(budget, kReadChunk));
    const la_ssize_t got = archive_read_data(a, chunk.data(), want);
    if (got == 0) return true;
    if (got < 0) {
      problem = ErrorText(a, "unreadable data");
      return false;
    }
    budget -= static_cast<std::uint64_t>(got);
    if (text != nullptr && text->size() < keep) {
      text->append(chunk.data(), std::min<std::size_t>(got, keep - text->size()));
    }
  }
}

ArchiveDescription ReadOpened(archive* a) {
  ArchiveDescription result;
  std::uint64_t budget = kDizUnpackBudget;
  std::optional<std::string> sdi;
  for (std::size_t count = 0;; ++count) {
    if (count == kDizMaxEntries) {
      result.problem = "gave up after " + std::to_string(kDizMaxEntries) + " entries";
      break;
    }
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status == ARCHIVE_RETRY) continue;
    if (status < ARCHIVE_WARN) {
      result.problem = ErrorText(a, "broken archive");
      break;
    }
    const DescName name = NameOf(entry);
    const bool wanted = name == DescName::kDiz || (name == DescName::kSdi && !sdi);
    if (archive_entry_is_encrypted(entry)) {
      if (wanted) {
        result.problem = "password-protected";
        break;
      }
      // Without its key the data cannot be unpacked, only passed over.
      if (archive_read_data_skip(a) != ARCHIVE_OK) {
        result.problem = ErrorText(a, "broken archive");
        break;
      }
      continue;
    }
    if (archive_entry_filetype(entry) != AE_IFREG) continue;  // no data to pass over
    std::string text;
    if (!ReadEntryData(a, budget, wanted ? kDizMaxBytes : 0, wanted ? &text : nullptr,
                       result.problem)) {
      break;
    }
    if (name == DescName::kDiz) {
      result.lines = CleanDescription(text);
      return result;
    }
    if (wanted) sdi = std::move(text);
  }
  if (sdi) {
    result.lines = CleanDescription(*sdi);
    result.problem.clear();
  }
  return result;
}

// At the start: not an archive of a format read here (the library says
// "Unrecognized archive format" with EILSEQ), which is no problem.
ArchiveDescription OpenFailed(archive* a) {
  ArchiveDescription result;
  if (archive_errno(a) != EILSEQ) result.problem = ErrorText(a, "unreadable");
  return result;
}

// Length of the ANSI escape sequence at `at` (which holds ESC): CSI "ESC ["
// up to its final byte, OSC "ESC ]" up to BEL or "ESC \", else ESC and the
// byte after it. A sequence cut by the line end runs to it.
std::size_t EscapeLength(std::string_view line, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= line.size()) return 1;
  if (line[i] == '[') {
    // Parameter and intermediate bytes 0x20..0x3F, then one final byte.
    for (++i; i < line.size(); ++i) {
      const unsigned char c = line[i];
      if (c >= 0x40 && c <= 0x7e) return i + 1 - at;
      if (c < 0x20 || c > 0x3f) return i - at;  // no part of it: the sequence ends before
    }
    return i - at;
  }
  if (line[i] == ']') {
    for (++i; i < line.size(); ++i) {
      if (line[i] == '\a') return i + 1 - at;
      if (line[i] == kEscape && i + 1 < line.size() && line[i + 1] == '\\') return i + 2 - at;
    }
    return i - at;
  }
  return 2;
}

}  // namespace

std::vector<std::string> CleanDescription(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;
    std::string line;
    for (std::size_t i = 0; i < raw.size();) {
      const unsigned char c = raw[i];
      if (c == static_cast<unsigned char>(kEscape)) {
        i += EscapeLength(raw, i);
        continue;
      }
      if (c == '\t') line.push_back(' ');
      if (c >= 0x20 && c != 0x7f) line.push_back(static_cast<char>(c));
      ++i;
    }
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line.erase(0, first);
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.size() > kDizMaxLineLength) {
      line.resize(kDizMaxLineLength);
      line.erase(line.find_last_not_of(' ') + 1);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

ArchiveDescription ReadDescriptionFromFile(const std::string& path) {
  // Read only as the regular file the scan found, opened without blocking:
  // a FIFO or a link put in its place since must not stop the run.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {{}, std::strerror(errno)};
  const std::unique_ptr<const int, void (*)(const int*)> closer(&fd,
                                                                [](const int* f) { close(*f); });
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return {{}, "no regular file"};
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Archive reader = NewReader();  // freed before the descriptor is closed
  if (!reader) return {{}, "out of memory"};
  if (archive_read_open_fd(reader.get(), fd, kReadChunk) != ARCHIVE_OK) {
    return OpenFailed(reader.get());
  }
  return ReadOpened(reader.get());
}

ArchiveDescription ReadDescriptionFromMemory(std::string_view bytes) {
  Archive reader = NewReader();
  if (!reader) return {{}, "out of memory"};
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return OpenFailed(reader.get());
  }
  return ReadOpened(reader.get());
}

void AddArchiveDescriptions(ListerState& state, const std::string& directory) {
  for (AreaEntry& entry : state.area.entries) {
    // A files.bbs line that did not fit is kept as it was, with its file.
    if (entry.state != EntryState::kListed || entry.described || !entry.extras->keptLines.empty() ||
        !entry.description.empty()) {
      continue;
    }
    const std::string path = BuildPath(directory, entry.name);
    ArchiveDescription found = ReadDescriptionFromFile(path);
    if (!found.problem.empty()) {
      LogMessage(kLogError, "No description from %s: %s!", EscapeControls(path).c_str(),
                 EscapeControls(found.problem).c_str());
    }
    entry.description = DescriptionLines(found.lines);
  }
}
