// SPDX-License-Identifier: MIT
// The owning handles of a C stream and of a directory stream. Every stream the
// programs open is held in one, so it is closed on every early return.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Closes a stream that was written. A full disk often shows only when the last
// buffer is flushed, so the result of this close is the result of the writing.
// False also when `file` holds no stream.
[[nodiscard]] inline bool CloseFile(File& file) { return file && std::fclose(file.release()) == 0; }

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// pread, read again when a signal ended it: the bytes read (fewer than `size`
// only at the end of the file), 0 at its end, -1 after an error.
inline ssize_t ReadAt(int fd, void* to, std::size_t size, off_t at) {
  ssize_t got;
  do {
    got = pread(fd, to, size, at);
  } while (got < 0 && errno == EINTR);
  return got;
}
