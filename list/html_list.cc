// SPDX-License-Identifier: MIT
#include "list/html_list.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "common/log.h"
#include "common/replacing_file.h"
#include "common/values.h"

namespace {

// Writes one HTML page for a list of areas: a navigation list, a section with a table for each
// area, and totals. WriteHtmlList drives it, with a Utf8Converter for the texts and a
// ReplacingFile for the output. Titles, names and descriptions are first brought to UTF-8 with
// control characters replaced, then escaped by EscapeHtml, and only then printed. The page counts
// as written once Commit succeeds.
constexpr const char* kReplacement = "\xef\xbf\xbd";  // U+FFFD
constexpr std::size_t kConvertRoom = 4096;            // output bytes per iconv call

iconv_t Handle(void* handle) { return static_cast<iconv_t>(handle); }

// Control characters of valid UTF-8 become U+FFFD: C0 but none, DEL, C1.
std::string WithoutControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    // Tab and line feed are replaced as well.
    if (c < 0x20 || c == 0x7f) {
      out += kReplacement;
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      out += kReplacement;  // U+0080..U+009F
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    // Without the cast a byte such as 0xe4 would be negative where char is signed, and would pass
    // as ASCII.
    if (static_cast<unsigned char>(c) > 0x7f) return false;
  }
  return true;
}

// Printed through "%s", so the percent sign in "width:100%" is not taken for a format. The td
// classes must match those in the rows of WriteHtmlList.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1em auto;max-width:72em;padding:0 1em}"
    "table{border-collapse:collapse;width:100%}"
    "th,td{border-bottom:1px solid #ccc;padding:.2em .5em;text-align:left;vertical-align:top}"
    "td.n{text-align:right;white-space:nowrap}td.d{white-space:nowrap}"
    "td.f{font-family:monospace;white-space:nowrap}";

// Built from the position, so areas of the same title keep separate anchors. Index 0 gives
// "area-1".
std::string AreaAnchor(std::size_t index) { return "area-" + std::to_string(index + 1); }

// Local date, or an empty cell for time 0 and for a time that cannot be converted.
std::string DateText(std::time_t time) {
  std::tm local{};
  char text[16];
  if (time == 0 || localtime_r(&time, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0) {
    return "";
  }
  return text;
}

std::string Totals(std::size_t files, std::int64_t bytes) {
  return std::to_string(files) + (files == 1 ? " file, " : " files, ") + std::to_string(bytes) +
         " bytes (" + FormatSize(bytes) + "ytes)";
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (const char* reference = MarkupReference(c)) {
      out += reference;
    } else {
      out += c;
    }
  }
  return out;
}

Utf8Converter::Utf8Converter(const std::string& charset)
    : handle_(iconv_open("UTF-8", charset.c_str())) {}

Utf8Converter::~Utf8Converter() {
  if (ok()) iconv_close(Handle(handle_));
}

// iconv_open reports failure as -1, not as a null pointer.
bool Utf8Converter::ok() const { return handle_ != reinterpret_cast<void*>(-1); }

std::string Utf8Converter::Convert(std::string_view text) {
  // Without a converter, text with any byte above 0x7f gives an empty string.
  if (!ok()) return WithoutControls(IsAscii(text) ? text : std::string_view{});
  // The handle is shared by all calls, so the shift state of the previous text is cleared first.
  iconv(Handle(handle_), nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buffer[kConvertRoom];
  while (inLeft > 0) {
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    const std::size_t result = iconv(Handle(handle_), &in, &inLeft, &to, &toLeft);
    // Appended before the result is looked at, because iconv may have converted a part before it
    // stopped.
    out.append(buffer, to);
    if (result != static_cast<std::size_t>(-1)) break;
    // The buffer is full; `in` and `inLeft` already point at the rest.
    if (errno == E2BIG) continue;
    // A byte the charset lacks (or a sequence cut short at the end).
    out += kReplacement;
    // Skips one byte and tries again from the next, so each round shortens the input and the loop
    // ends.
    ++in;
    --inLeft;
    iconv(Handle(handle_), nullptr, nullptr, nullptr, nullptr);
  }
  char* to = buffer;
  std::size_t toLeft = sizeof buffer;
  iconv(Handle(handle_), nullptr, nullptr, &to, &toLeft);  // a stateful charset's end
  out.append(buffer, to);
  // Done after conversion, since the check needs UTF-8: a Latin-1 0x85 arrives here as 0xc2 0x85.
  return WithoutControls(out);
}

// A name that is already UTF-8 is not converted again; a lone 0xe4 is not, and goes through the
// charset.
std::string Utf8Converter::Name(std::string_view name) {
  if (IsAscii(name) || IsUtf8Text(name)) return WithoutControls(name);
  return Convert(name);
}

bool WriteHtmlList(const std::string& path, const std::string& title,
                   const std::vector<PageArea>& areas, const std::string& charset) {
  Utf8Converter text(charset);
  // Tested before the page is opened, so an unknown charset leaves `path` alone.
  if (!text.ok()) {
    LogMessage(kLogError, "Couldn't write %s! (iconv knows no charset %s)", path.c_str(),
               EscapeControls(charset).c_str());
    return false;
  }
  ReplacingFile page(path);
  if (!page.ok()) {
    LogMessage(kLogError, "Couldn't write %s! (%s)", path.c_str(), page.reason().c_str());
    return false;
  }
  std::FILE* out = page.stream();
  const std::string heading = EscapeHtml(text.Name(title));
  std::fprintf(out,
               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n<h1>%s</h1>\n",
               heading.c_str(), kStyle, heading.c_str());
  std::size_t allFiles = 0;
  std::int64_t allBytes = 0;
  std::fprintf(out, "<nav>\n<ul>\n");
  for (std::size_t i = 0; i < areas.size(); ++i) {
    std::fprintf(out, "<li><a href=\"#%s\">%s</a> (%zu)</li>\n", AreaAnchor(i).c_str(),
                 EscapeHtml(text.Convert(areas[i].title)).c_str(), areas[i].files.size());
  }
  std::fprintf(out, "</ul>\n</nav>\n");
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const PageArea& area = areas[i];
    std::fprintf(out, "<section>\n<h2 id=\"%s\">%s</h2>\n", AreaAnchor(i).c_str(),
                 EscapeHtml(text.Convert(area.title)).c_str());
    if (area.info) std::fprintf(out, "<p>%s</p>\n", EscapeHtml(text.Convert(*area.info)).c_str());
    if (area.files.empty()) {
      std::fprintf(out, "<p>No files.</p>\n</section>\n");
      // The section is closed already, and an area without files adds nothing to the totals.
      continue;
    }
    std::fprintf(out,
                 "<table>\n<thead>\n<tr><th>Name</th><th>Size</th><th>Date</th>"
                 "<th>Downloads</th><th>Description</th></tr>\n</thead>\n<tbody>\n");
    std::int64_t bytes = 0;
    for (const AreaEntry& file : area.files) {
      bytes += file.size;
      std::string description;
      for (std::string_view line : file.description) {
        // The break is added after escaping, so it stays markup. Empty lines at the start give
        // none: "", "a" becomes "a", while "a", "", "b" becomes "a<br><br>b".
        if (!description.empty()) description += "<br>";
        description += EscapeHtml(text.Convert(line));
      }
      std::fprintf(out,
                   "<tr><td class=\"f\">%s</td><td class=\"n\">%lld</td><td class=\"d\">%s</td>"
                   "<td class=\"n\">%u</td><td>%s</td></tr>\n",
                   EscapeHtml(text.Name(file.name)).c_str(), static_cast<long long>(file.size),
                   DateText(file.time).c_str(), static_cast<unsigned>(file.counter),
                   description.c_str());
    }
    std::fprintf(out, "</tbody>\n</table>\n<p>%s</p>\n</section>\n",
                 Totals(area.files.size(), bytes).c_str());
    allFiles += area.files.size();
    allBytes += bytes;
  }
  std::fprintf(out, "<footer>\n<p>In all: %s</p>\n</footer>\n</body>\n</html>\n",
               Totals(allFiles, allBytes).c_str());
  // The results of the fprintf calls are not looked at, so success is decided here.
  if (!page.Commit()) {
    LogMessage(kLogError, "Couldn't write %s! (%s)", path.c_str(), page.reason().c_str());
    return false;
  }
  LogMessage(kLogNote, "Writing: %s", path.c_str());
  return true;
}
