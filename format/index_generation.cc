// SPDX-License-Identifier: MIT
#include "format/index_generation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <type_traits>

namespace {

// Turns the identities of an index's four files into the text of a generation file and back, and
// names the files that stand beside an index during a rebuild. FormatGeneration and
// ParseGeneration both walk kFileWords in order, so that array fixes the line order for writing
// and reading alike. ReadGenerationFile loads a bounded amount of text, hands it to
// ParseGeneration and sorts the outcome into absent, read or unusable. IdentityOf takes an
// identity from a stat result, and SameIdentity compares one with a later stat.
constexpr const char* kFileWords[kGenerationFiles] = {"data", "lookup", "alias", "offset"};
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr const char* kAreaWord = "area ";
constexpr std::string_view kPreviousSuffix = ".previous";
constexpr std::string_view kTemporaryMark = ".tulix-new-";
constexpr std::string_view kUniquePattern = "XXXXXX";  // replaced by mkstemp

// Takes a decimal number without sign or leading blanks from the front of `text`.
template <typename Number>
bool TakeNumber(std::string_view& text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, value);
  // A value too large for Number fails here as well, and `text` is then left as it was.
  if (error != std::errc() || next == text.data()) return false;
  if constexpr (std::is_signed_v<Number>) {
    if (value < 0) return false;
  }
  text.remove_prefix(static_cast<std::size_t>(next - text.data()));
  return true;
}

bool TakeText(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& status) {
  FileIdentity identity;
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  identity.size = static_cast<std::int64_t>(status.st_size);
  identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  return identity;
}

bool SameIdentity(const FileIdentity& expected, const struct stat& status) {
  const FileIdentity actual = IdentityOf(status);
  // Once these three agree, both sides have the same nanoseconds, so the last test may look at the
  // expected ones alone.
  if (actual.size != expected.size || actual.modifiedSeconds != expected.modifiedSeconds ||
      actual.modifiedNanoseconds != expected.modifiedNanoseconds) {
    return false;
  }
  // Whole seconds tell two builds of one second apart no better than a
  // size does: then it must be the very file.
  return expected.modifiedNanoseconds != 0 || actual.inode == expected.inode;
}

std::string LinkTargetOf(const std::string& path) {
  struct stat link {};
  // lstat looks at the link itself; stat would follow it and S_ISLNK could not hold.
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code error;
    // canonical follows a chain of links to its end and fails when the target does not exist; a
    // dangling link therefore yields `path` unchanged.
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    if (!error) return real.string();
  }
  return path;
}

std::string PreviousFileName(const std::string& path) { return AsideFileName(LinkTargetOf(path)); }

std::string AsideFileName(const std::string& target) {
  return std::string(target).append(kPreviousSuffix);
}

// Appends to the path as given, without following a link: for a name beside the target, pass the
// result of LinkTargetOf. The X's must stay last, since mkstemp replaces the final six characters.
std::string TemporaryPattern(const std::string& path) {
  return std::string(path).append(kTemporaryMark).append(kUniquePattern);
}

bool IsTemporaryOf(std::string_view name, std::string_view fileName) {
  // For "files.data" the length must be 10 + 11 + 6 = 27. The last six characters may be anything.
  return name.size() == fileName.size() + kTemporaryMark.size() + kUniquePattern.size() &&
         name.starts_with(fileName) && name.substr(fileName.size()).starts_with(kTemporaryMark);
}

std::string FormatGeneration(const IndexGeneration& generation) {
  // Areas that are not known are written as version 1, so that reading back does not take them for
  // an empty list.
  const int version = generation.areasRecorded ? kGenerationVersion : kFirstGenerationVersion;
  std::string text = std::string(kGenerationWord) + " " + std::to_string(version) + "\n";
  for (std::size_t i = 0; i < kGenerationFiles; ++i) {
    const FileIdentity& file = generation.files[i];
    std::string nanoseconds = std::to_string(file.modifiedNanoseconds);
    // Pads to nine digits: 312 becomes "000000312". The min keeps the unsigned subtraction from
    // wrapping.
    nanoseconds.insert(0, 9 - std::min<std::size_t>(9, nanoseconds.size()), '0');
    text += std::string(kFileWords[i]) + " " + std::to_string(file.inode) + " " +
            std::to_string(file.size) + " " + std::to_string(file.modifiedSeconds) + "." +
            nanoseconds + "\n";
  }
  if (generation.areasRecorded) {
    for (const std::string& area : generation.areas) text += std::string(kAreaWord) + area + "\n";
  }
  return text;
}

std::optional<IndexGeneration> ParseGeneration(std::string_view text) {
  // Each Take call cuts what it matched off the front of `text`, so the order of the calls is the
  // grammar.
  if (!TakeText(text, kGenerationWord) || !TakeText(text, " ")) return std::nullopt;
  int version = 0;
  if (!TakeNumber(text, version) || version < kFirstGenerationVersion ||
      version > kGenerationVersion || !TakeText(text, "\n")) {
    return std::nullopt;
  }
  IndexGeneration generation;
  generation.areasRecorded = version >= kGenerationVersion;
  for (std::size_t i = 0; i < kGenerationFiles; ++i) {
    FileIdentity& file = generation.files[i];
    if (!TakeText(text, kFileWords[i]) || !TakeText(text, " ") || !TakeNumber(text, file.inode) ||
        !TakeText(text, " ") || !TakeNumber(text, file.size) || !TakeText(text, " ") ||
        !TakeNumber(text, file.modifiedSeconds) || !TakeText(text, ".")) {
      return std::nullopt;
    }
    // Exactly nine digits of nanoseconds.
    if (text.size() < 9) return std::nullopt;
    std::string_view digits = text.substr(0, 9);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos ||
        !TakeNumber(digits, file.modifiedNanoseconds) || !digits.empty() ||
        file.modifiedNanoseconds >= kNanosecondsPerSecond) {
      return std::nullopt;
    }
    // `digits` was a view of its own, so `text` still has to move past the nine digits.
    text.remove_prefix(9);
    if (!TakeText(text, "\n")) return std::nullopt;
  }
  // In version 1 an area line is not consumed here and fails the check for leftover text.
  while (generation.areasRecorded && TakeText(text, kAreaWord)) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    generation.areas.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (!text.empty()) return std::nullopt;
  return generation;
}

GenerationRead ReadGenerationFile(const std::string& path) {
  GenerationRead result;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as no generation; a refused permission, say, must not let the
    // index pass as one without a check.
    if (errno != ENOENT) {
      result.status = GenerationStatus::kUnusable;
      result.error = errno;
    }
    return result;
  }
  std::string text;
  char block[4096];
  // Stops at most one block past the limit, which bounds the memory and still shows that the file
  // is too long.
  while (text.size() <= kMaxGenerationFileSize) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.status = GenerationStatus::kUnusable;
      // Saved before close, which may change errno.
      result.error = errno;
      close(fd);
      return result;
    }
    if (got == 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  close(fd);
  std::optional<IndexGeneration> generation =
      text.size() > kMaxGenerationFileSize ? std::nullopt : ParseGeneration(text);
  if (!generation) {
    // `error` stays 0 here, which tells a malformed or over-long file from a failed read.
    result.status = GenerationStatus::kUnusable;
    return result;
  }
  result.status = GenerationStatus::kRead;
  result.generation = std::move(*generation);
  return result;
}
