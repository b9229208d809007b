// SPDX-License-Identifier: MIT
#include "list/zip_list.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/file.h"
#include "common/log.h"
#include "common/replacing_file.h"

namespace {

// Names and writes the ZIP of a finished list. ZipPathFor derives the path, and WriteListZip
// copies the list through libarchive into a ReplacingFile, with Commit as the last step once the
// archive is complete. The list must be closed by then, since its size is taken once, before the
// copy, and goes into the entry ahead of the data. Deleters on the unique_ptrs free libarchive's
// objects on every return.
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ArchiveWriter = std::unique_ptr<archive, WriterFree>;
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ArchiveEntry = std::unique_ptr<archive_entry, EntryFree>;

constexpr std::size_t kCopyChunk = 64u << 10;

bool Failed(const std::string& zipPath, const std::string& reason) {
  LogMessage(kLogError, "Couldn't write %s! (%s)", zipPath.c_str(), reason.c_str());
  return false;
}

std::string WriterError(archive* a) {
  // The text can be null when libarchive recorded no message, and a std::string must not be built
  // from null.
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "archive error";
}

}  // namespace

std::string LastPathPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For the list /a/files.txt, no name gives /a/files.zip and the name "new" gives /a/new, with no
// ending added; a name with a slash is taken as it is.
std::string ZipPathFor(const std::string& listPath, const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::size_t slash = listPath.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : listPath.substr(0, slash + 1);
  if (!name.empty()) return directory + name;
  std::string base = LastPathPart(listPath);
  const std::size_t dot = base.rfind('.');
  // A dot in first place belongs to the name: ".list" becomes ".list.zip", not ".zip".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return directory + base + ".zip";
}

bool WriteListZip(const std::string& listPath, const std::string& zipPath) {
  File list(std::fopen(listPath.c_str(), "rb"));
  struct stat status {};
  if (!list || fstat(fileno(list.get()), &status) != 0) {
    return Failed(zipPath, listPath + ": " + std::strerror(errno));
  }
  ReplacingFile out(zipPath);
  if (!out.ok()) return Failed(zipPath, out.reason());
  // Declared after `out` and so destroyed before it: freeing an unfinished writer may still write
  // to the descriptor.
  ArchiveWriter writer(archive_write_new());
  ArchiveEntry entry(archive_entry_new());
  if (!writer || !entry) return Failed(zipPath, "out of memory");
  archive* a = writer.get();
  // Deflate, and no ZIP64 fields for a list below 4 GiB: a DOS unzip reads it.
  if (archive_write_set_format_zip(a) != ARCHIVE_OK ||
      archive_write_zip_set_compression_deflate(a) != ARCHIVE_OK ||
      archive_write_set_options(a, "zip:!zip64") != ARCHIVE_OK ||
      archive_write_open_fd(a, out.fd()) != ARCHIVE_OK) {
    return Failed(zipPath, WriterError(a));
  }
  archive_entry_set_pathname(entry.get(), LastPathPart(listPath).c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), status.st_size);
  archive_entry_set_mtime(entry.get(), status.st_mtime, 0);
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return Failed(zipPath, WriterError(a));
  std::array<char, kCopyChunk> chunk;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), list.get());
    if (got > 0 && archive_write_data(a, chunk.data(), got) != static_cast<la_ssize_t>(got)) {
      return Failed(zipPath, WriterError(a));
    }
    // A short read means the end or an error, and ferror below tells which. A list of exactly
    // 65536 bytes gives one full chunk, then a read of 0 that ends the loop.
    if (got < chunk.size()) break;
  }
  if (std::ferror(list.get())) return Failed(zipPath, listPath + ": " + std::strerror(errno));
  // Closing writes the ZIP's central directory, so it must succeed before Commit.
  if (archive_write_close(a) != ARCHIVE_OK) return Failed(zipPath, WriterError(a));
  if (!out.Commit()) return Failed(zipPath, out.reason());
  LogMessage(kLogNote, "Writing: %s", zipPath.c_str());
  return true;
}
