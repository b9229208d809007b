// SPDX-License-Identifier: MIT
// Archives for tests, made in memory with the system's libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

// Builds an archive wholly in memory: libarchive hands its output to a callback that appends it to
// a string, and that string is the result. One success flag runs through setup, members and close,
// so the first failure skips the later steps and still reaches the cleanup.
struct ArchiveMember {
  std::string name;
  std::string data;
};

// format: "zip", "7zip", "ustar", ...; filter: nullptr for none, "gzip", "xz", ...
// `options` as for archive_write_set_options ("zip:encryption=zipcrypt");
// `passphrase` with it. Empty on failure.
inline std::string MakeArchive(const std::vector<ArchiveMember>& members, const char* format,
                               const char* filter = nullptr, const char* options = nullptr,
                               const char* passphrase = nullptr) {
  archive* a = archive_write_new();
  std::string bytes;
  // Padding the last block to a multiple of 1 byte means no padding, so the string ends where the
  // archive does.
  bool ok = archive_write_set_format_by_name(a, format) == ARCHIVE_OK &&
            (filter == nullptr || archive_write_add_filter_by_name(a, filter) == ARCHIVE_OK) &&
            archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK;
  if (ok && options != nullptr) ok = archive_write_set_options(a, options) == ARCHIVE_OK;
  if (ok && passphrase != nullptr) ok = archive_write_set_passphrase(a, passphrase) == ARCHIVE_OK;
  const auto write = [](archive*, void* client, const void* buffer, size_t length) -> la_ssize_t {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  ok = ok && archive_write_open(a, &bytes, nullptr, write, nullptr) == ARCHIVE_OK;
  for (const ArchiveMember& member : members) {
    if (!ok) break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size must be set before the header is written; an empty member is complete without a
    // data call.
    archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
    archive_entry_set_mtime(entry, 1367409600, 0);
    ok = archive_write_header(a, entry) == ARCHIVE_OK &&
         (member.data.empty() || archive_write_data(a, member.data.data(), member.data.size()) ==
                                     static_cast<la_ssize_t>(member.data.size()));
    archive_entry_free(entry);
  }
  // Closing writes what is still buffered and the archive's end, so its failure counts too. The
  // free runs on every path.
  ok = ok && archive_write_close(a) == ARCHIVE_OK;
  archive_write_free(a);
  return ok ? bytes : std::string();
}
