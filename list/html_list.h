// SPDX-License-Identifier: MIT
// A file list as one self-contained HTML5 page: a table of contents, then per
// area a heading with its anchor, its description and a table of its files,
// and the totals. No script, no outside file; every element is closed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "list/lister_state.h"

// `text` with &, <, >, " and ' written as character references.
std::string EscapeHtml(std::string_view text);

// Converts text of a charset (an iconv name) to UTF-8. A byte the charset
// lacks becomes U+FFFD, and so does every control character (C0, DEL, C1),
// which a page may not hold.
class Utf8Converter {
 public:
  // False from ok() when iconv does not know the charset.
  explicit Utf8Converter(const std::string& charset);
  ~Utf8Converter();
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;
  bool ok() const;
  std::string Convert(std::string_view text);
  // A file name: as it is when it is UTF-8 (ASCII included), else converted.
  std::string Name(std::string_view name);

 private:
  void* handle_;
};

// Writes the page at `path` under a temporary name beside it and renames it
// over the old one; `title` heads the page. Descriptions and area texts are
// of `charset`. On failure "Couldn't write %s! (reason)" and false; the old
// page stays as it was.
[[nodiscard]] bool WriteHtmlList(const std::string& path, const std::string& title,
                                 const std::vector<PageArea>& areas, const std::string& charset);
