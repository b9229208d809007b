// SPDX-License-Identifier: MIT
// Helpers of the fuzz entries: scratch directories, whole files, the check
// that ends a run on a broken invariant, and the neutralising of paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/tokens.h"

// A fresh directory under TMPDIR (or /tmp), by default holding a small tree:
//   readme.txt  file.zip  magic.lst  area/{a.txt,b.zip,files.bbs,dir.bbs}
//   area/sub/c.txt  magic/files  .cfg/
// An entered sandbox is the working directory while it lives; afterwards the
// old working directory is back. The directory is removed at the end either
// way, so every input leaves nothing behind.
enum class Enter { kYes, kNo };
enum class Tree { kFiles, kEmpty };
class Sandbox {
 public:
  explicit Sandbox(Enter enter = Enter::kYes, Tree tree = Tree::kFiles);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  void AddTree() const;

  std::string path_;
  std::string previous_;  // empty unless entered
};

// Writes `content` to `path`, replacing the file; aborts when it cannot.
void WriteBytes(const std::string& path, std::string_view content);

// Aborts with "fuzz invariant broken: <what>" on standard error unless `ok`.
void FuzzCheck(bool ok, const char* what);

// Keeps every word of a script line inside the sandbox: each "/" becomes "_"
// and a word ".." becomes "_..", so no path can leave the working directory.
void NeutralizePaths(TokenList& tokens);

// The input as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// `text` cut at every occurrence of `separator`.
std::vector<std::string_view> SplitAt(std::string_view text, std::string_view separator);
