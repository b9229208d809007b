// SPDX-License-Identifier: MIT
// Fuzz entries of tulix-srif: its configuration, the SRIF, the request list,
// FidoNet addresses and the index search.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/frame.h"
#include "common/line_reader.h"
#include "common/values.h"
#include "format/index_format.h"
#include "fuzz/entries/fuzz_entries.h"
#include "fuzz/entries/sandbox.h"
#include "srif/address_choice.h"
#include "srif/ftn_address.h"
#include "srif/index_search.h"
#include "srif/limits.h"
#include "srif/program.h"
#include "srif/request_list.h"
#include "srif/responder_config.h"
#include "srif/responder_state.h"
#include "srif/srif_reader.h"

namespace {

// The run frame around one input: set up with a fresh state, torn down after.
class Run {
 public:
  explicit Run(ResponderState& state) { SetUpRun(state, kSrifProgramInfo); }
  ~Run() { TearDownRun(); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
};

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool SameAddress(const FtnAddress& a, const FtnAddress& b) {
  return a.text == b.text && a.zone == b.zone && a.net == b.net && a.node == b.node &&
         a.point == b.point && a.domain == b.domain;
}

// A line of a data file as the reader hands it out: cut at a NUL byte.
std::string_view CutAtNul(std::string_view line) { return line.substr(0, line.find('\0')); }

// Every path a data line can name: its path field (with the name added to a
// directory), and for an alias field the field after the alias mark put
// behind any line of the alias file.
std::vector<std::string> PathsNamedBy(std::string_view line, std::string_view alias) {
  std::vector<std::string> paths;
  const std::size_t separator = line.find(kUnitSeparator);
  if (separator == std::string_view::npos) return paths;
  const std::string_view name = line.substr(0, separator);
  const std::string_view rest = line.substr(separator + 1);
  std::string field(rest.substr(0, rest.find(kUnitSeparator)));
  if (field.ends_with('/')) field.append(name);
  paths.push_back(field);
  if (field.starts_with(kAliasMark)) {
    const std::size_t close = field.find(kAliasMark, 1);
    if (close != std::string::npos) {
      for (std::string_view directory : SplitAt(alias, "\n")) {
        paths.push_back(std::string(CutAtNul(directory)) + field.substr(close + 1));
      }
    }
  }
  return paths;
}

// Is `sent` a file that a data line matching `request` names, and does the
// request carry the password of that line when it has one?
bool NamedByIndex(const std::string& sent, const RequestEntry& request, bool anyCase,
                  std::string_view data, std::string_view alias) {
  for (std::string_view raw : SplitAt(data, "\n")) {
    const std::string_view line = CutAtNul(raw);
    const std::size_t separator = line.find(kUnitSeparator);
    if (separator == std::string_view::npos) continue;
    const std::string_view stored = line.substr(0, separator);
    const std::string name = anyCase ? UpperCased(stored) : std::string(stored);
    if (!MatchWildcard(name, request.name)) continue;
    const std::size_t second = line.find(kUnitSeparator, separator + 1);
    const std::optional<std::string_view> password =
        second == std::string_view::npos ? std::nullopt
                                         : std::optional<std::string_view>(line.substr(second + 1));
    // A password sent for an entry without one is ignored.
    if (password && (!request.password || *password != *request.password)) continue;
    for (const std::string& path : PathsNamedBy(line, alias)) {
      if (path == sent) return true;
    }
  }
  return false;
}

// The responder as a run has it before its search: the modes of `modes`
// (bit 0 BinarySearch, bit 1 AnyCase), the one index `base`, the requests of
// `requestPath` read, and a limit rule that lets everything through.
void SetUpSearch(ResponderState& state, std::uint8_t modes, const std::string& base,
                 const std::string& requestPath) {
  if (modes & 1) state.config.modeFlags |= kModeBinarySearch;
  if (modes & 2) state.config.modeFlags |= kModeAnyCase;
  state.config.indexes.push_back({base});
  state.session.requestListPath = requestPath;
  FuzzCheck(ReadRequestList(state), "the request list is read");
  state.limitRule = LimitRule{"*", kUnlimited, kUnlimited, 0};
}

}  // namespace

void FuzzSrifConfig(const std::uint8_t* data, std::size_t size) {
  Sandbox sandbox;
  ResponderState state;
  Run run(state);
  state.configPath = sandbox / ".cfg/srif.cfg";
  state.workDir = sandbox.path();
  WriteBytes(state.configPath, AsText(data, size));
  SrifReading reading;
  const bool read = ReadRunConfig([&state, &reading](TokenList& tokens, const ConfigLine& at) {
    NeutralizePaths(tokens);
    return HandleSrifSetting(state, reading, tokens, at);
  });
  if (read && CheckConfig(state)) {
    FuzzCheck(!state.config.ourAddresses.empty() && !state.config.indexes.empty(),
              "required settings");
    FuzzCheck(state.config.mailDir.has_value() && !state.config.limitRules.empty(),
              "defaults after the check");
  }
}

void FuzzSrifReader(const std::uint8_t* data, std::size_t size) {
  const Sandbox scratch(Enter::kNo, Tree::kEmpty);
  ResponderState state;
  Run run(state);
  state.options.srifPath = scratch / "input.srif";
  WriteBytes(state.options.srifPath, AsText(data, size));
  state.config.ourAddresses.push_back(*ParseFtnAddress("2:5020/1"));
  state.config.ourAddresses.push_back(*ParseFtnAddress("21:1/100@fsxnet"));
  if (!ReadSrif(state.options.srifPath, state.session)) return;
  static_cast<void>(CheckSrif(state.session));
  // One line holds one value: no path carries a line end. (The sysop name
  // may: binkd's "\x0a" is read back to its byte, and shown escaped.)
  for (const std::optional<std::string>* value :
       {&state.session.requestListPath, &state.session.responseListPath}) {
    FuzzCheck(!*value || (*value)->find('\n') == std::string::npos, "a value ends at its line");
  }
  const std::string shown = ShownSysop(state.session);
  FuzzCheck(!shown.empty() && std::none_of(shown.begin(), shown.end(),
                                           [](char c) {
                                             const auto byte = static_cast<unsigned char>(c);
                                             return byte < 0x20 || byte == 0x7F;
                                           }),
            "the sysop name is shown without control bytes");
  if (!ChooseAddresses(state)) {
    FuzzCheck(state.session.remoteAkas.empty(), "no address pair although there are remote AKAs");
    return;
  }
  FuzzCheck(state.ourAddress && state.remoteAddress, "a chosen pair is complete");
  bool known = false;
  for (const FtnAddress& aka : state.session.remoteAkas)
    known = known || SameAddress(aka, *state.remoteAddress);
  FuzzCheck(known, "the remote address is one of the remote AKAs");
}

void FuzzRequestList(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const Sandbox scratch(Enter::kNo, Tree::kEmpty);
  ResponderState state;
  Run run(state);
  if (data[0] & 1) state.config.modeFlags |= kModeAnyCase;
  state.session.requestListPath = scratch / "input.req";
  WriteBytes(*state.session.requestListPath, AsText(data + 1, size - 1));
  FuzzCheck(ReadRequestList(state), "a request list that exists is read");
  // Lines end at CR, LF or CR LF: at most one request per line end, plus the last line.
  const std::string_view text = AsText(data + 1, size - 1);
  const std::size_t lineEnds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r') +
                                                        std::count(text.begin(), text.end(), '\n'));
  FuzzCheck(state.requests.size() <= lineEnds + 1, "at most one request per line");
  int lastLine = 0;
  for (const RequestEntry& request : state.requests) {
    FuzzCheck(request.found.empty(), "nothing found before a search");
    FuzzCheck(request.lineNumber > lastLine, "line numbers rise");
    lastLine = request.lineNumber;
    FuzzCheck(!request.name.empty() && request.name.find_first_of(" \t\r\n") == std::string::npos,
              "a name is one word");
    FuzzCheck(request.updateSign == 0 ? request.updateTime == 0
                                      : (request.updateSign == '+' || request.updateSign == '-') &&
                                            request.updateTime >= 0,
              "an update word is a sign and a time");
    if (state.config.modeFlags & kModeAnyCase) {
      FuzzCheck(request.name == UpperCased(request.name), "AnyCase names are upper case");
    }
  }
  state.config.limitRules.push_back({"*", kUnlimited, kUnlimited, 0});
  state.session.remoteAkas.push_back(*ParseFtnAddress("2:5020/2"));
  FuzzCheck(ChooseLimitRule(state), "the rule \"*\" fits every address");
}

void FuzzFtnAddress(const std::uint8_t* data, std::size_t size) {
  const std::optional<FtnAddress> address = ParseFtnAddress(AsText(data, size));
  if (!address) return;
  FuzzCheck(address->zone >= 1 && address->net >= 1, "zone and net from 1");
  FuzzCheck(address->domain.size() <= kMaxDomainLength, "domain of at most eight characters");
  const std::optional<FtnAddress> again = ParseFtnAddress(address->text);
  FuzzCheck(again.has_value(), "the canonical text parses");
  FuzzCheck(SameAddress(*address, *again), "the canonical text gives the same address");
  FuzzCheck(SameFtnNetwork(*address, *again), "an address is in its own network");
}

void FuzzIndexSearch(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // The files an index can name; relative paths of the index are taken
  // against this working directory.
  const Sandbox files;
  const std::vector<std::string_view> parts = SplitAt(AsText(data + 1, size - 1), kPartSeparator);
  const auto part = [&parts](std::size_t i) { return i < parts.size() ? parts[i] : ""; };
  const std::string base = files / "idx";
  WriteBytes(IndexFileName(base, IndexFile::kData), part(0));
  WriteBytes(IndexFileName(base, IndexFile::kLookup), part(1));
  WriteBytes(IndexFileName(base, IndexFile::kAlias), part(2));
  WriteBytes(IndexFileName(base, IndexFile::kOffset), part(3));
  WriteBytes(files / "idx.req",
             parts.size() > 4 ? part(4) : "readme.txt\n*\nA*\n*.zip\nr?adme.*\nfile.zip !pw\n");

  ResponderState state;
  Run run(state);
  SetUpSearch(state, data[0], base, files / "idx.req");

  static_cast<void>(SearchIndexes(state));

  const bool anyCase = (state.config.modeFlags & kModeAnyCase) != 0;
  std::set<std::string> sent;
  for (const RequestEntry& request : state.requests) {
    for (const FoundFile& found : request.found) {
      if (!(found.flags & kFoundSend)) continue;
      const std::string path(found.path);
      FuzzCheck(NamedByIndex(path, request, anyCase, part(0), part(2)),
                "a file marked for sending is named by a matching data line with its password");
      FuzzCheck(
          std::none_of(found.path.begin(), found.path.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }),
          "a file marked for sending has a path the mailer can carry");
      const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
      FuzzCheck(fd >= 0, "a file marked for sending can be opened for reading");
      if (fd >= 0) close(fd);
      FuzzCheck(sent.insert(path).second, "a file is marked for sending once");
    }
  }
}

void FuzzIndexComplete(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::vector<std::string_view> parts = SplitAt(AsText(data + 1, size - 1), kPartSeparator);
  // Names an index can hold and the lookup file can carry: no US, LF or NUL,
  // no first byte the tokenizer treats specially, within the line limit.
  std::vector<std::string> names;
  for (std::string_view name : SplitAt(parts[0], "\n")) {
    if (name.empty() || name.size() > 200 ||
        name.find_first_of("\x1f\r") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos ||
        std::string_view(" \t\"\\#").find(name[0]) != std::string_view::npos) {
      continue;
    }
    names.emplace_back(name);
  }
  if (names.empty() || names.size() > 500) return;
  std::stable_sort(names.begin(), names.end());

  // Entry k names the file "f<k>", which exists; positions as the indexer writes them.
  const Sandbox files;
  std::string dataFile, lookupFile, offsetFile;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const unsigned char letter = static_cast<unsigned char>(names[k][0]);
    if (k == 0 || static_cast<unsigned char>(names[k - 1][0]) != letter) {
      lookupFile += std::string(1, static_cast<char>(letter)) + " " +
                    std::to_string(dataFile.size()) + " " + std::to_string(k + 1) + " ";
    }
    if (k + 1 == names.size() || static_cast<unsigned char>(names[k + 1][0]) != letter) {
      lookupFile += std::to_string(k + 1) + "\n";
    }
    unsigned char record[kOffsetRecordSize];
    EncodeOffset(static_cast<std::uint32_t>(dataFile.size()), record);
    offsetFile.append(reinterpret_cast<const char*>(record), kOffsetRecordSize);
    const std::string path = "f" + std::to_string(k);
    WriteBytes(files / path, "x");
    dataFile += names[k] + kUnitSeparator + path + "\n";
  }
  const std::string base = files / "idx";
  WriteBytes(IndexFileName(base, IndexFile::kData), dataFile);
  WriteBytes(IndexFileName(base, IndexFile::kLookup), lookupFile);
  WriteBytes(IndexFileName(base, IndexFile::kAlias), "");
  WriteBytes(IndexFileName(base, IndexFile::kOffset), (data[0] & 4) ? "" : offsetFile);
  WriteBytes(files / "idx.req", parts.size() > 1 ? parts[1] : "*\n");

  ResponderState state;
  Run run(state);
  SetUpSearch(state, data[0], base, files / "idx.req");
  FuzzCheck(SearchIndexes(state), "a well-formed index is searched");

  // Entries without password go to every request that matches them, a
  // password sent along is ignored; a file goes out once, under the first
  // request that matches it; a request not searched gets nothing.
  const bool anyCase = (state.config.modeFlags & kModeAnyCase) != 0;
  std::set<std::string> sentBefore;
  for (const RequestEntry& request : state.requests) {
    std::vector<std::string> expected, sent;
    if (request.skipped == RequestSkip::kNone) {
      for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string name = anyCase ? UpperCased(names[k]) : names[k];
        const std::string path = "f" + std::to_string(k);
        if (MatchWildcard(name, request.name) && !sentBefore.count(path)) expected.push_back(path);
      }
    }
    for (const FoundFile& found : request.found) {
      if (found.flags & kFoundSend) sent.emplace_back(found.path);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(sent.begin(), sent.end());
    FuzzCheck(sent == expected, "a request gets exactly the entries of a sound index it matches");
    sentBefore.insert(sent.begin(), sent.end());
  }
}
