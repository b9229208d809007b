// SPDX-License-Identifier: MIT
#include "srif/binkd_check.h"

#include <fnmatch.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/check.h"
#include "common/file.h"
#include "common/line_reader.h"
#include "common/values.h"

namespace {

// binkd follows include lines into include lines; deeper than this is a loop.
constexpr int kMaxIncludeDepth = 8;

// The file a request arrives as; binkd matches an exec mask against the
// received file's path, `*` matching '/' too, letter case ignored.
constexpr const char* kRequestName = "x.req";

// One exec line, copied out of the reader's buffer so that it outlives the reading: it is judged
// only after all files are read. The file is kept with it because the line may come from an
// include.
struct ExecLine {
  std::string file;
  int lineNumber = 0;
  std::string text;  // the line as written, for the sysop to find it
  std::string command;
  std::vector<std::string> masks;
};

struct BinkdConfig {
  std::vector<ExecLine> execs;
  std::vector<std::string> inbounds;  // inbound, inbound-nonsecure
  // Paths count as written, so two spellings of one file are two entries; the depth limit ends a
  // loop that this set doesn't catch.
  std::set<std::string> read;         // files read, against include loops
};

// binkd's words: blanks separate them, a double-quoted word may hold blanks
// and takes a backslash as the escape of the next character, '#' outside
// quotes begins a comment.
std::vector<std::string> BinkdWords(std::string_view line) {
  // For example, `exec "run \"a\" *S" *.req` gives three words: exec, then run "a" *S, then *.req.
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    if (at == line.size() || line[at] == '#') break;
    std::string word;
    if (line[at] == '"') {
      for (++at; at < line.size() && line[at] != '"'; ++at) {
        // A backslash that ends the line has nothing to escape and is kept as a character.
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        word.push_back(line[at]);
      }
      // A quote left open runs to the end of the line, and its word still counts.
      if (at < line.size()) ++at;  // the closing quote
    } else {
      // Inside an unquoted word '#' and '"' are ordinary characters; '#' starts a comment only
      // where a word would begin.
      while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') {
        word.push_back(line[at++]);
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// The lengths are compared first, so "inbound" doesn't match "inbound-nonsecure" and a keyword's
// prefix doesn't match either.
bool WordIs(const std::string& word, const char* keyword) {
  return word.size() == std::strlen(keyword) &&
         strncasecmp(word.c_str(), keyword, word.size()) == 0;
}

// False when the file cannot be opened; `error` then holds errno.
bool ReadBinkdFile(RunHead& head, const std::string& path, int depth, BinkdConfig& config,
                   int& error) {
  File file(std::fopen(path.c_str(), "r"));
  if (!file) {
    error = errno;
    return false;
  }
  // A file already read, or one nested too deep, is skipped yet counts as success, so the caller
  // doesn't report it as unreadable. The top file has depth 0, so includes are read down to depth
  // 8.
  if (!config.read.insert(path).second || depth > kMaxIncludeDepth) return true;
  LineReader lines(file.get());
  std::string_view line;
  int lineNumber = 0;
  while (lines.Next(line) == LineStatus::kLine) {
    ++lineNumber;
    std::vector<std::string> words = BinkdWords(line);
    // Every keyword handled below needs an argument; this also drops blank and comment lines,
    // which give no words.
    if (words.size() < 2) continue;
    if (WordIs(words[0], "exec")) {
      ExecLine exec{path, lineNumber, std::string(line), words[1], {}};
      while (!exec.text.empty() && (exec.text.back() == '\r' || exec.text.back() == ' ')) {
        exec.text.pop_back();
      }
      exec.text.erase(0, exec.text.find_first_not_of(" \t"));
      // All words after the command are masks; an exec line without any matches nothing in
      // MatchesRequest.
      exec.masks.assign(words.begin() + 2, words.end());
      config.execs.push_back(std::move(exec));
    } else if (WordIs(words[0], "inbound") || WordIs(words[0], "inbound-nonsecure")) {
      config.inbounds.push_back(words[1]);
    } else if (WordIs(words[0], "include")) {
      // A separate variable keeps a failed include from touching the caller's error: it costs a
      // warning, and the reading goes on with the next line.
      int includeError = 0;
      if (!ReadBinkdFile(head, words[1], depth + 1, config, includeError)) {
        CheckWarning(head,
                     "binkd configuration (%s) line %d includes %s, which can't be read (%s): its "
                     "exec lines were not checked.",
                     path.c_str(), lineNumber, EscapeControls(words[1]).c_str(),
                     std::strerror(includeError));
      }
    }
  }
  return true;
}

// An exec line as the findings show it: a control byte as '?'.
std::string Shown(std::string text) {
  // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
  // turn into '?' as well.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

bool MatchesRequest(const ExecLine& exec, const std::vector<std::string>& inbounds) {
  std::vector<std::string> names = {kRequestName};
  for (const std::string& inbound : inbounds) names.push_back(inbound + "/" + kRequestName);
  for (const std::string& mask : exec.masks) {
    for (const std::string& name : names) {
      // FNM_PATHNAME is left out on purpose of the match: without it '*' also covers slashes, as
      // in binkd.
      if (fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    }
  }
  return false;
}

}  // namespace

void CheckBinkdConfig(RunHead& head, const std::string& path, bool named) {
  BinkdConfig config;
  int error = 0;
  // The whole configuration is collected before any exec line is judged, since an inbound line may
  // follow the exec lines whose masks need it.
  if (!ReadBinkdFile(head, path, 0, config, error)) {
    if (named) {
      CheckFinding(head, false, "binkd configuration (%s) can't be read! (%s)", path.c_str(),
                   std::strerror(error));
    } else if (error != ENOENT) {
      CheckWarning(head, "binkd configuration (%s) can't be read (%s): it was not checked.",
                   path.c_str(), std::strerror(error));
    }
    return;
  }
  // These are separate because a tulix-srif line without *S still counts as present: it gets its
  // own warning, not the one about a missing exec line, but it rules out the ok finding.
  bool ours = false, faults = false;
  for (const ExecLine& exec : config.execs) {
    if (exec.command.find("tulix-srif") != std::string::npos) {
      ours = true;
      if (exec.command.find("*S") == std::string::npos) {
        faults = true;
        CheckWarning(head,
                     "binkd configuration (%s) line %d runs tulix-srif without binkd's SRIF "
                     "macro *S, so it gets no request: %s",
                     exec.file.c_str(), exec.lineNumber, Shown(exec.text).c_str());
      }
    } else if (MatchesRequest(exec, config.inbounds)) {
      // The loop goes on after a fault, so each conflicting line gets its own warning in one run.
      faults = true;
      CheckWarning(head,
                   "binkd configuration (%s) line %d runs another program for every request "
                   "file as well; comment it out (#), or every request is answered twice: %s",
                   exec.file.c_str(), exec.lineNumber, Shown(exec.text).c_str());
    }
  }
  if (!ours) {
    CheckWarning(head,
                 "binkd configuration (%s) has no exec line for tulix-srif: binkd hands it no "
                 "request.",
                 path.c_str());
  } else if (!faults) {
    CheckFinding(head, true, "binkd configuration (%s) hands every request to tulix-srif alone.",
                 path.c_str());
  }
}
