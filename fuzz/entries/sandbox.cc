// SPDX-License-Identifier: MIT
#include "fuzz/entries/sandbox.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/file.h"

namespace {

// Builds and removes the scratch directory a fuzz input works in, with small helpers for files,
// checks and text. The constructor makes the directory, fills it through WriteBytes and may enter
// it; the destructor goes back and deletes the tree. Setup failures abort through FuzzCheck,
// cleanup failures do not. The working directory belongs to the whole process, so entered
// sandboxes must end in reverse order.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return std::remove(path);
}

// The "/" fallback keeps the result non-empty, which the destructor takes as the sign of an
// entered sandbox.
std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.data();
}

}  // namespace

Sandbox::Sandbox(Enter enter, Tree tree) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tulix-fuzz-XXXXXX";
  // mkdtemp overwrites the X's in place, so `pattern` holds the real path afterwards.
  FuzzCheck(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
  if (tree == Tree::kFiles) AddTree();
  if (enter == Enter::kYes) {
    previous_ = CurrentDirectory();
    FuzzCheck(chdir(path_.c_str()) == 0, "chdir into the sandbox");
  }
}

void Sandbox::AddTree() const {
  // Parents come first, since mkdir creates one level only.
  for (const char* directory : {"area", "area/sub", "magic", ".cfg"}) {
    FuzzCheck(mkdir((*this / directory).c_str(), 0755) == 0, "mkdir");
  }
  WriteBytes(*this / "readme.txt", "Read me.\n");
  WriteBytes(*this / "file.zip", "PK\x03\x04");
  WriteBytes(*this / "magic.lst", "readme.txt\narea/a.txt\n");
  WriteBytes(*this / "area/a.txt", "a\n");
  WriteBytes(*this / "area/b.zip", "bb\n");
  WriteBytes(*this / "area/files.bbs",
             "a.txt        12-24-26 The letter a\n"
             "b.zip        01-02-03 The letter b\n"
             "                      and a second line\n"
             "gone.txt     01-01-99 Described only\n");
  WriteBytes(*this / "area/dir.bbs", "The example area\n");
  WriteBytes(*this / "area/sub/c.txt", "c\n");
  WriteBytes(*this / "magic/files", "../readme.txt\n../area/a.txt\n");
}

Sandbox::~Sandbox() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("chdir back");
  // FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
  // keeps the walk from following symbolic links.
  nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void WriteBytes(const std::string& path, std::string_view content) {
  File file(std::fopen(path.c_str(), "wb"));
  FuzzCheck(file != nullptr, "open a scratch file");
  FuzzCheck(std::fwrite(content.data(), 1, content.size(), file.get()) == content.size(),
            "write a scratch file");
  // Buffered bytes may be written only at the close, so that result counts too.
  FuzzCheck(CloseFile(file), "close a scratch file");
}

void FuzzCheck(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void NeutralizePaths(TokenList& tokens) {
  for (Token& token : tokens) {
    for (char& c : token.text) {
      if (c == '/') c = '_';
    }
    // Only a whole word needs this: "../x" is already ".._x" here.
    if (token.text == "..") token.text = "_..";
  }
}

// Returns at least one part: "a,b," cut at "," gives "a", "b" and "". The parts point into the
// storage of `text`, and `separator` must not be empty or the loop never advances.
std::vector<std::string_view> SplitAt(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  parts.push_back(text);
  return parts;
}
