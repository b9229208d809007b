// SPDX-License-Identifier: MIT
// The index search against hand-written indexes: every mode must find exactly
// what a brute-force pass over the entries finds, and damaged index files
// must give their message and never a crash or a path made from garbage.
#include "srif/index_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "common/values.h"
#include "srif/request_list.h"
#include "srif/test_index.h"
#include "tests/testing.h"

namespace {

namespace fs = std::filesystem;

// The cast to unsigned char is needed because std::toupper is undefined for a negative value,
// which a plain char holding 0xE9 (one of the names below has it) can be.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A state that records every match: an unlimited rule, one index.
ResponderState SearchState(const std::string& base, std::uint16_t modes) {
  // The rule is unlimited, so a match is refused for the state of its file and not for a count.
  // Tests that need a second index append it to `config.indexes`, whose order is the order of the
  // search.
  ResponderState state;
  state.config.modeFlags = modes;
  state.config.indexes = {{base}};
  state.limitRule = LimitRule{"*", kUnlimited, kUnlimited, 0};
  return state;
}

// Keeps the order in which the matches were accepted, so comparing with an expected list checks
// the order as well as the set. The paths are copied into strings of their own.
std::vector<std::string> FoundPaths(const RequestEntry& request) {
  std::vector<std::string> paths;
  for (const FoundFile& found : request.found) paths.emplace_back(found.path);
  return paths;
}

// The log without the lines about the files found: the paths of these
// indexes are not on disk, so every match is "Not available".
std::vector<std::string> SearchMessages(LogCapture& log) {
  // The remaining lines stay in log order, and the tests compare them whole: an unexpected message
  // fails a test just as a missing one does.
  std::vector<std::string> lines;
  for (const std::string& line : log.Lines()) {
    if (!line.starts_with("Not available: ")) lines.push_back(line);
  }
  return lines;
}

// Names chosen for the sorted order: duplicates, long shared prefixes, case
// neighbours ("FOO.ZIP" < "FZ" < "Foo.zip"), a digit, a byte above 0x7F.
std::vector<TestEntry> OracleEntries() {
  // The list itself is not sorted: "1st.txt" stands after "readme.txt", although a digit sorts
  // before the letters. "FILES" carries a full path with another file name, while a field that
  // ends in '/' is a directory to which the name is appended.
  std::vector<TestEntry> entries = {
      {"FILES", "/srv/allfiles.zip", {}},
      {"FOO.ZIP", "/a/", {}},
      {"FZ", "/a/", {}},
      {"Foo.zip", "/a/", {}},
      {"foo.zip", "/b/", {}},
      {"NODEDIFF.A12", "/n/", {}},
      {"NODELIST.Z12", "/n/", {}},
      {"NODELIST.Z13", "/n/", {}},
      {"NODELIST.Z13", "/m/", {}},
      {"README", "/d/", {}},
      {"readme.txt", "/d/", {}},
      {"1st.txt", "/d/", {}},
      {"\xe9t\xe9.txt", "/d/", {}},
  };
  // A long run of one letter with a shared prefix, so that bisection has work.
  for (int i = 0; i < 300; ++i) {
    // As 7 and 1000 have no common factor, the 300 numbers are all different, and they come out of
    // order. For i = 7 the name is "P49.ZIP" (7 % 3 is 1); for i = 143 the product 1001 wraps
    // round and gives "P1.ZIP". No i below 300 gives 999, so the request "P999.arj" falls inside
    // the run of P but finds nothing.
    entries.push_back({"P" + std::to_string(i * 7 % 1000) + (i % 3 ? ".ZIP" : ".arj"), "/p/", {}});
  }
  return entries;
}

// The reference answer: looks at each entry in turn, without lookup table, bisection or early end.
// `sorted` must be in the order of the data file, as the paths are returned in that order.
std::vector<std::string> Expected(const std::vector<TestEntry>& sorted, const std::string& request,
                                  bool anyCase) {
  // Both sides are upper-cased here, so the caller passes the request as written in its table,
  // also for the any-case modes.
  const std::string wanted = anyCase ? Upper(request) : request;
  std::vector<std::string> paths;
  for (const TestEntry& entry : sorted) {
    const std::string name = anyCase ? Upper(entry.name) : entry.name;
    const bool wild = wanted.find_first_of("*?") != std::string::npos;
    // Without a wildcard the whole name must be equal: "NODE" does not find "NODELIST.Z12".
    if (wild ? MatchWildcard(name, wanted) : name == wanted) {
      // The stored name is appended, not the upper-cased one used for comparing: under any case
      // "FOO.ZIP" also finds "/b/foo.zip", spelled as in the index.
      paths.push_back(entry.pathField.ends_with('/') ? entry.pathField + entry.name
                                                     : entry.pathField);
    }
  }
  return paths;
}

// Runs one list of requests through the modes and compares each answer with Expected. The four
// indexes hold the same entries and differ only in the offset file, so a bisection that cannot use
// its offsets must still answer in full, from the start the lookup table gives.
TEST(SearchIndexes, EveryModeFindsWhatABruteForcePassFinds) {
  TempDir dir;
  std::vector<TestEntry> entries = OracleEntries();
  WriteTestIndex(dir / "full", entries);
  WriteTestIndex(dir / "noffs", entries, {}, OffsetFile::kEmpty);
  WriteTestIndex(dir / "shifted", entries, {}, OffsetFile::kShifted);
  WriteTestIndex(dir / "truncated", entries, {}, OffsetFile::kTruncated);
  // Sorted only after the indexes are written, for Expected. The sort has to be stable:
  // "NODELIST.Z13" occurs twice, and its "/n/" entry must stay before the "/m/" one to agree with
  // the data file. std::string compares bytes as unsigned, so the name that begins with 0xE9 comes
  // last.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TestEntry& a, const TestEntry& b) { return a.name < b.name; });

  // Covers the ways a search can start and end: exact names, a prefix before a wildcard, a
  // wildcard in front (the whole file is read), letters without any entry ("X*", "Q"), and names
  // that differ only in case.
  const char* const kRequests[] = {"NODELIST.Z12", "NODELIST.Z13", "NODELIST*", "NODE",
                                   "N?DELIST.Z1?", "*.ZIP",        "*",         "foo.zip",
                                   "FOO.ZIP",      "F*",           "Fo*",       "readme.txt",
                                   "README*",      "X*",           "P49.ZIP",   "P4*",
                                   "P999.arj",     "P1?",          "P700.ZIP",  "P7*.arj",
                                   "1st.txt",      "\xe9*",        "Q",         "p4*",
                                   "?ODE*",        "*.z?p",        "*e*.txt"};
  struct Mode {
    const char* name;
    const char* base;
    std::uint16_t flags;
  };
  // The last mode asks for both flags: SearchPass does not bisect under any case, since the
  // upper-cased names are not in the sorted order that bisection relies on.
  const Mode kModes[] = {
      {"sequential", "full", 0},
      {"bisection", "full", kModeBinarySearch},
      {"bisection, empty offset file", "noffs", kModeBinarySearch},
      {"bisection, offsets pointing into lines", "shifted", kModeBinarySearch},
      {"bisection, offset file cut short", "truncated", kModeBinarySearch},
      {"any case", "full", kModeAnyCase},
      {"any case, bisection asked", "full", kModeAnyCase | kModeBinarySearch},
  };
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    LogCapture log;
    // Each mode gets a new state, because the search adds the matches and skip marks to the
    // requests themselves.
    ResponderState state = SearchState(dir / mode.base, mode.flags);
    const bool anyCase = (mode.flags & kModeAnyCase) != 0;
    // The search upper-cases only the stored names, so under any case a request has to arrive in
    // capitals. SearchRequest then makes a second pass for the lower-case first letter.
    for (const char* request : kRequests)
      state.requests.emplace_back().name = anyCase ? Upper(request) : request;
    // Also true for the empty, shifted and cut offset files: a probe that fails only sends
    // SearchPass back to the lookup offset and is not counted as a failed scan.
    EXPECT_TRUE(SearchIndexes(state));
    for (std::size_t i = 0; i < state.requests.size(); ++i) {
      SCOPED_TRACE(kRequests[i]);
      const RequestEntry& request = state.requests[i];
      // Happens under any case, for instance with "foo.zip" and "FOO.ZIP", which both become
      // "FOO.ZIP".
      if (request.skipped == RequestSkip::kDuplicate) {
        // Upper-cased, two requests can be the same: the second is not searched.
        EXPECT_TRUE(std::any_of(state.requests.begin(), state.requests.begin() + i,
                                [&](const RequestEntry& r) { return r.name == request.name; }));
        EXPECT_TRUE(request.found.empty());
        continue;
      }
      EXPECT_EQ(RequestSkip::kNone, request.skipped);
      // The order has to agree too. Under any case the pass for 'F' comes before the one for 'f',
      // which is also the byte order of the sorted entries, so "/a/Foo.zip" is found before
      // "/b/foo.zip".
      EXPECT_EQ(Expected(entries, kRequests[i], anyCase), FoundPaths(request));
    }
    // The fallback from bisection to the lookup offset is silent.
    EXPECT_TRUE(SearchMessages(log).empty());
  }
}

// An alias that does not resolve is never named: its entry is not available
// and the search fails, as the index is damaged.
TEST(SearchIndexes, AliasesResolveAndBrokenOnesAreNeverNamed) {
  // One entry "F.ZIP" with the given path field; `path` is what the alias must resolve to, and
  // `messages` what is logged besides the "Not available" line.
  struct Case {
    const char* pathField;
    const char* path;  // nullptr: not resolved
    std::vector<std::string> messages;
  };
  // Alias lines: "/srv/files/nodelist" at byte 0, "/srv/docs" at byte 20.
  const Case kCases[] = {
      {"%0%/", "/srv/files/nodelist/F.ZIP", {}},
      {"%20%/", "/srv/docs/F.ZIP", {}},
      {"%20%/sub/f.zip", "/srv/docs/sub/f.zip", {}},  // AutoMagic: full name after the alias
      {"%%/", "/srv/files/nodelist/F.ZIP", {}},       // an empty position reads as 0
      {"/plain/", "/plain/F.ZIP", {}},
      {"/full/path.zip", "/full/path.zip", {}},
      {"%0/", nullptr, {}},  // no closing mark
      {"%30%/", nullptr, {"Broken path alias at offset 30!", "Path alias error for %30%/F.ZIP!"}},
      {"%5%/",  // inside the first alias line, not at a line start
       nullptr,
       {"Broken path alias at offset 5!", "Path alias error for %5%/F.ZIP!"}},
      {"%x%/", nullptr, {"Path alias error for %x%/F.ZIP!"}},
      {"%-1%/", nullptr, {"Path alias error for %-1%/F.ZIP!"}},
      {"%\x1b[31m\r%/", nullptr, {"Path alias error for %\\x1B[31m\\r%/F.ZIP!"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pathField);
    TempDir dir;
    // The two strings after the entry are the lines of the alias file, the first 19 characters
    // long and a newline, so the second starts at byte 20.
    WriteTestIndex(dir / "i", {{"F.ZIP", c.pathField, {}}}, {"/srv/files/nodelist", "/srv/docs"});
    // A file of the unresolved name in the working directory is not sent.
    const std::filesystem::path previous = std::filesystem::current_path();
    // For the case "%0/" the unresolved text "%0/F.ZIP" is also a valid relative path. With this
    // file in the working directory, a search that took the text for a path would find something
    // to send.
    std::filesystem::create_directories(dir / "%0");
    WriteFile(dir / "%0/F.ZIP", "planted");
    std::filesystem::current_path(dir.path());
    LogCapture log;
    ResponderState state = SearchState(dir / "i", 0);
    state.limitRule = LimitRule{"*", kUnlimited, kUnlimited, 0};
    state.requests.emplace_back().name = "F.ZIP";
    // Only the alias decides the result: a file that is not on disk is a normal refusal, while an
    // unresolved alias sets `damaged` on the index and makes the search return false.
    EXPECT_EQ(c.path != nullptr, SearchIndexes(state));
    // The working directory belongs to the whole process. It is put back before the ASSERT below,
    // which leaves the test when it fails, and before `dir` goes out of scope.
    std::filesystem::current_path(previous);
    // An unresolved match still leaves one entry, so the refusal is recorded. This is an ASSERT
    // because the lines below index into `found`.
    ASSERT_EQ(1u, state.requests[0].found.size());
    // The same flag for both kinds of case, as the resolved paths do not exist on disk either.
    EXPECT_EQ(kFoundNotAvailable, state.requests[0].found[0].flags);
    // A refusal names the file by the path made, or by the alias text.
    EXPECT_EQ(c.path ? std::string(c.path) : std::string(c.pathField) + "F.ZIP",
              state.requests[0].found[0].path);
    // Nothing was sent, so the planted file was not taken.
    EXPECT_EQ(0, state.tally.fileCount);
    // The log shows the control bytes of an alias escaped, as "\\x1B", while the path checked
    // above keeps them raw.
    EXPECT_EQ(c.messages, SearchMessages(log));
  }
}

// Writes the four files by hand, so that each can be missing or malformed by itself, and checks
// the result, the matches and the messages together.
TEST(SearchIndexes, DamagedIndexFilesSkipTheIndexWithTheirMessage) {
  // Each line is 8 bytes long (3 for the name, 1 separator, 3 for the path, 1 newline), so the
  // lines start at bytes 0, 8 and 16.
  const std::string kData = "ABC\x1f/a/\nAXE\x1f/a/\nbee\x1f/b/\n";
  // A line holds the letter, the byte offset of its first data line, and its first and last
  // ordinal, counted from 1. "b 16 3 3" says that the run of 'b' starts at byte 16 and consists of
  // the third line alone.
  const std::string kLookup = "A 0 1 2\nb 16 3 3\n";
  struct Case {
    const char* what;
    std::optional<std::string> data;  // none: the file is missing
    std::optional<std::string> lookup;
    std::optional<std::string> alias;
    std::optional<std::string> offset;
    std::vector<std::string> messages;  // {B} and {L} stand for the base and lookup path
    std::vector<std::string> found;     // for the request "A*"
  };
  const Case kCases[] = {
      {"intact", kData, kLookup, "", "", {}, {"/a/ABC", "/a/AXE"}},
      {"no data file",
       std::nullopt,
       kLookup,
       "",
       "",
       {"Couldn't open index data file ({B})! (No such file or directory)"},
       {}},
      {"no alias file",
       kData,
       kLookup,
       std::nullopt,
       "",
       {"Couldn't open index alias file ({B})! (No such file or directory)"},
       {}},
      {"no alias nor offset file",
       kData,
       kLookup,
       std::nullopt,
       std::nullopt,
       {"Couldn't open index alias file ({B})! (No such file or directory)"},
       {}},
      {"no offset file",
       kData,
       kLookup,
       "",
       std::nullopt,
       {"Couldn't open index offset file ({B})! (No such file or directory)"},
       {}},
      {"no lookup file",
       kData,
       std::nullopt,
       "",
       "",
       {"Couldn't open index lookup file ({L})! (No such file or directory)"},
       {}},
      {"empty lookup file", kData, "", "", "", {}, {}},
      {"five words",
       kData,
       "A 0 1 2 9\n",
       "",
       "",
       {"Syntax error in index lookup file ({L})!"},
       {}},
      {"two-byte letter",
       kData,
       "AB 0 1 2\n",
       "",
       "",
       {"Syntax error in index lookup file ({L})!"},
       {}},
      {"negative offset",
       kData,
       "A -1 1 2\n",
       "",
       "",
       {"Syntax error in index lookup file ({L})!"},
       {}},
      {"first ordinal 0",
       kData,
       "A 0 0 2\n",
       "",
       "",
       {"Syntax error in index lookup file ({L})!"},
       {}},
      {"last before first",
       kData,
       "A 0 2 1\n",
       "",
       "",
       {"Syntax error in index lookup file ({L})!"},
       {}},
      {"blank line",
       kData,
       "A 0 1 2\n\nb 16 3 3\n",
       "",
       "",
       {"Syntax error in index lookup file ({L})!"},
       {}},
      {"letter # is a letter like any other",
       kData,
       "A 0 1 2\n# 16 3 3\n",
       "",
       "",
       {},
       {"/a/ABC", "/a/AXE"}},
      {"over-long line after a good one",
       kData,
       "A 0 1 2\n" + std::string(4095, '9'),
       "",
       "",
       {"Input overflow for lookup file!"},
       {"/a/ABC", "/a/AXE"}},
      {"data line without separator is skipped",
       "ABC /a/\nAXE\x1f/a/\n",
       "A 0 1 2\n",
       "",
       "",
       {},
       {"/a/AXE"}},
      {"lookup offset inside a line finds nothing", kData, "A 2 1 2\n", "", "", {}, {}},
      {"lookup offset beyond the data file", kData, "A 999 1 2\n", "", "", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string base = dir / "i";
    // A value of nullopt leaves the file out, while an empty string creates an empty file; the
    // cases depend on the difference. No generation file is written, so the index is opened
    // without that check.
    if (c.data) WriteFile(base + ".data", *c.data);
    if (c.lookup) WriteFile(base + ".lookup", *c.lookup);
    if (c.alias) WriteFile(base + ".alias", *c.alias);
    if (c.offset) WriteFile(base + ".offset", *c.offset);
    std::vector<std::string> messages;
    // Takes a copy of each message, because the placeholders are replaced in it: the directory is
    // only known at run time.
    for (std::string message : c.messages) {
      if (auto at = message.find("{B}"); at != std::string::npos) message.replace(at, 3, base);
      if (auto at = message.find("{L}"); at != std::string::npos) {
        message.replace(at, 3, base + ".lookup");
      }
      messages.push_back(message);
    }
    LogCapture log;
    // Without the bisection flag the offset file is opened but not read, so an empty one serves
    // for the intact case.
    ResponderState state = SearchState(base, 0);
    state.requests.emplace_back().name = "A*";
    // An index counts as usable when its four files exist, the lookup file is not empty, and no
    // message is expected. The exception is the over-long lookup line: the entry read before it
    // still serves, so the search succeeds in spite of the message. A lookup offset that points
    // nowhere also leaves the index usable and merely finds nothing.
    const bool usable = c.data && c.alias && c.offset && c.lookup && !c.lookup->empty() &&
                        (c.messages.empty() || c.messages[0].starts_with("Input overflow"));
    EXPECT_EQ(usable, SearchIndexes(state));
    EXPECT_EQ(c.found, FoundPaths(state.requests[0]));
    EXPECT_EQ(messages, SearchMessages(log));
  }
}

// Separates the outcomes that make the result false from those that are a normal answer.
TEST(SearchIndexes, ResultFailsOnlyWithoutAnyUsableIndexOrOnABrokenScan) {
  TempDir dir;
  WriteTestIndex(dir / "good", {{"A.ZIP", "/a/", {}}});
  // The second line has 4095 bytes and no newline, too long for the reader. It begins with 'A',
  // and the scan for "A*" goes on to it after the match on the first line.
  WriteFile(dir / "long.data", "A.ZIP\x1f/a/\n" + std::string(4095, 'A'));
  WriteFile(dir / "long.lookup", "A 0 1 2\n");
  WriteFile(dir / "long.alias", "");
  WriteFile(dir / "long.offset", "");
  struct Case {
    const char* what;
    std::vector<std::string> bases;
    std::vector<std::string> requests;
    bool result;
  };
  // With no request at all the index is still opened, which is enough for true. In the last case
  // the failed scan of "long" keeps the result false, although "good" is searched afterwards
  // without trouble.
  const Case kCases[] = {
      {"nothing found", {"good"}, {"NONE.ZIP", "Z*"}, true},
      {"no request at all", {"good"}, {}, true},
      {"a missing index beside a good one", {"missing", "good"}, {"A.ZIP"}, true},
      {"no usable index", {"missing"}, {"A.ZIP"}, false},
      {"over-long data line", {"long", "good"}, {"A*"}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    ResponderState state;
    state.limitRule = LimitRule{"*", kUnlimited, kUnlimited, 0};
    // Nothing is written for the base "missing", so opening it fails at its files.
    for (const std::string& base : c.bases) state.config.indexes.push_back({dir / base});
    for (const std::string& request : c.requests) state.requests.emplace_back().name = request;
    EXPECT_EQ(c.result, SearchIndexes(state));
  }
}

// The public index has no condition and shows that leaving out the private one neither ends the
// search nor fails it.
TEST(SearchIndexes, AConditionalIndexIsSearchedOnlyForCallersThatMeetIt) {
  TempDir dir;
  // The files exist on disk here, so their matches are not refused as not available.
  WriteFile(dir / "area/PUBLIC.TXT", "x");
  WriteFile(dir / "area/SECRET.TXT", "x");
  WriteTestIndex(dir / "public", {{"PUBLIC.TXT", dir.path() + "/area/", {}}});
  WriteTestIndex(dir / "private", {{"SECRET.TXT", dir.path() + "/area/", {}}});
  const std::string kPublic = dir.path() + "/area/PUBLIC.TXT";
  const std::string kSecret = dir.path() + "/area/SECRET.TXT";
  struct Case {
    std::uint16_t indexFlags;
    std::uint16_t status;
    std::vector<std::string> found;
  };
  // With both flags an index needs both status bits, as SearchIndexes tests them one after the
  // other: protected alone gets past the first test and is turned away by the second. A status of
  // 0 meets neither condition.
  const Case kCases[] = {
      {0, 0, {kPublic, kSecret}},
      {kIndexProtectedOnly, kStatusProtected | kStatusUnlisted, {kPublic, kSecret}},
      {kIndexProtectedOnly, kStatusUnprotected | kStatusListed, {kPublic}},
      {kIndexProtectedOnly, 0, {kPublic}},
      {kIndexListedOnly, kStatusListed, {kPublic, kSecret}},
      {kIndexListedOnly, kStatusProtected | kStatusUnlisted, {kPublic}},
      {kIndexProtectedOnly | kIndexListedOnly, kStatusProtected, {kPublic}},
      {kIndexProtectedOnly | kIndexListedOnly,
       kStatusProtected | kStatusListed,
       {kPublic, kSecret}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "index flags " << c.indexFlags << ", status " << c.status);
    LogCapture log;
    ResponderState state = SearchState(dir / "public", 0);
    state.config.indexes.push_back({dir / "private", c.indexFlags});
    state.session.remoteStatus = c.status;
    state.requests.emplace_back().name = "*.TXT";
    EXPECT_TRUE(SearchIndexes(state));
    // The public file comes first because the indexes are searched in configuration order.
    EXPECT_EQ(c.found, FoundPaths(state.requests[0]));
    // An index left out by its condition is passed over before its files are opened, so there is
    // nothing to log.
    EXPECT_TRUE(SearchMessages(log).empty());
  }
}

// The first request uses up the file limit; the second must still be looked for and get its own
// refusal in each index.
TEST(SearchIndexes, ALimitStopsOnlyTheScanThatHitIt) {
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 25; ++i) {
    // Counting from 10 gives two digits throughout, F10 to F34, so the sorted order is also the
    // order of creation.
    const std::string name = "F" + std::to_string(10 + i) + ".TXT";
    WriteFile(dir / ("area/" + name), "x");
    entries.push_back({name, dir.path() + "/area/", {}});
  }
  WriteFile(dir / "area/G.TXT", "x");
  entries.push_back({"G.TXT", dir.path() + "/area/", {}});
  WriteTestIndex(dir / "i", entries);
  WriteTestIndex(dir / "j", {{"G.TXT", dir.path() + "/area/", {}}});

  LogCapture log;
  ResponderState state = SearchState(dir / "i", kModeBinarySearch);
  state.config.indexes.push_back({dir / "j"});
  // 20 files for 25 matches of "F*"; bytes are unlimited, so only the count can stop the scan.
  state.limitRule = LimitRule{"*", 20, kUnlimited, 0};
  state.requests.emplace_back().name = "F*";
  state.requests.emplace_back().name = "G.TXT";
  // Reaching a limit is no failure: when AcceptMatch declines further matches, ScanData ends and
  // returns true.
  EXPECT_TRUE(SearchIndexes(state));
  // Index i: 20 sent, the 21st hits the limit and ends that scan; the scan for
  // G.TXT in i and in j still runs and hits the limit at once.
  ASSERT_EQ(21u, state.requests[0].found.size());
  // Index 19 is the last file sent and index 20 the one refused. The remaining four matches leave
  // no entry, as the scan ended there.
  EXPECT_EQ(kFoundSend, state.requests[0].found[19].flags);
  EXPECT_EQ(kFoundFileLimit, state.requests[0].found[20].flags);
  // One refusal from index i and one from index j.
  ASSERT_EQ(2u, state.requests[1].found.size());
  EXPECT_EQ(kFoundFileLimit, state.requests[1].found[1].flags);
  EXPECT_EQ(20, state.tally.fileCount);
  // Each file holds a single byte, so the bytes equal the files; the refused ones add nothing.
  EXPECT_EQ(20, state.tally.byteCount);
  EXPECT_EQ(kFoundFileLimit, state.tally.limitStatus);
}

// Lines of one pattern share its search: the answer must be exactly the one
// every line searching on its own gives, found files, flags, counts and all,
// whatever the passwords, update words, limits, refusals kept or not (a
// thousand files make the kept refusals run out), aliases broken or not,
// files gone, linked or sent under an earlier line, and under AnyCase.
TEST(SearchIndexes, SharedSearchesAnswerAsSeparateOnes) {
  TempDir dir;
  const std::string area = dir / "area";
  std::vector<TestEntry> entries;
  // The remainders 3, 17, 7, 11, 2 and 29 vary suffix, presence on disk, time, password and alias
  // independently of each other, so that the properties meet in many combinations.
  for (int i = 0; i < 1200; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + (i % 3 ? ".zip" : ".TXT");
    // Every seventeenth file, from i = 5 on, is in the index but not on disk. The others are i
    // bytes long, so sizes in the answer tell files apart and a byte limit is reached in the
    // middle of a scan.
    if (i % 17 != 5) WriteFile(area + "/" + name, std::string(static_cast<std::size_t>(i), 'x'));
    // Seven different times, 1700000000 to 1700006000. The update words in the request lines fall
    // between them, before them or, with 1700009000, after them all.
    const std::time_t when = 1700000000 + 1000 * (i % 7);
    const timespec times[2] = {{when, 0}, {when, 0}};
    // Fails for the files left out above; the result is ignored on purpose, as there is no time to
    // set.
    utimensat(AT_FDCWD, (area + "/" + name).c_str(), times, 0);
    std::optional<std::string> password;
    if (i % 11 == 3) password = "pw";
    // Odd i goes through the alias at byte 0. Of the even ones, those with i % 29 == 1 (the first
    // is i = 30) name byte 99, where no alias line starts; the rest carry the directory itself.
    entries.push_back({name, i % 2 ? "%0%/" : (i % 29 == 1 ? "%99%/" : area + "/"), password});
  }
  fs::create_symlink(area + "/f1001.zip", area + "/linked.zip");
  entries.push_back({"linked.zip", area + "/", {}});
  entries.push_back({"f1002", "%0%/f1002.zip", {}});  // one file under two names
  entries.push_back({"g 1.zip", area + "/", {}});
  WriteTestIndex(dir / "i", entries, {area});
  // Names two files of the first index again, one directly and one through the alias, so that a
  // later index meets files already dealt with.
  WriteTestIndex(dir / "j", {{"f1004.zip", area + "/", {}}, {"f1010.zip", "%0%/", {}}}, {area});
  WriteFile(dir / "i.gen", "");  // no generation file: read without check
  fs::remove(dir / "i.gen");

  // Lines that differ only after the first word share a pattern and so a recording. Lines are
  // drawn with repetition, so whole duplicates occur as well.
  const std::vector<std::string> kLines = {"*",
                                           "* +1700003000",
                                           "* -1700002000",
                                           "* +1700009000",
                                           "*.zip +1700009000",
                                           "* !pw",
                                           "* !pw +1700001000",
                                           "f1*",
                                           "f1* +1700005000",
                                           "f1* !pw",
                                           "F1*.ZIP",
                                           "f1004.zip",
                                           "f1004.zip +1",
                                           "f100?",
                                           "f100? -1700000000",
                                           "*.TXT",
                                           "*.TXT +1700004000",
                                           "linked.zip",
                                           "g*",
                                           "g* !x"};
  struct Rule {
    std::int32_t files;
    std::int64_t bytes;
  };
  // In order: no limit, a limit on files, a limit on bytes, and zero for both.
  const Rule kRules[] = {{kUnlimited, kUnlimited}, {30, kUnlimited}, {kUnlimited, 5000}, {0, 0}};
  // A fixed seed makes every run draw the same lines, so a failing round can be repeated. The
  // arithmetic wraps at 32 bits: the first value is 3429651764, which gives the first round 1 + 14
  // = 15 lines.
  std::uint32_t seed = 7;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> lines;
    const std::size_t count = 1 + next() % 30;
    // The low bits of such a generator repeat after a few steps, so they are shifted out before
    // the remainder is taken.
    for (std::size_t k = 0; k < count; ++k) lines.push_back(kLines[(next() >> 8) % kLines.size()]);
    // Rule, bisection and any case go by the remainders of 4, 3 and 5, so 60 rounds go once
    // through all combinations of these remainders. Round 7, for instance, has both mode flags and
    // the zero rule.
    const Rule rule = kRules[round % 4];
    const std::uint16_t modes =
        (round % 3 == 1 ? kModeBinarySearch : 0) | (round % 5 == 2 ? kModeAnyCase : 0);
    // False in rounds 6, 13, 20 and so on, which run without any limit rule.
    const bool withRule = round % 7 != 6;
    std::string answers[2];
    for (const SharedSearch sharing : {SharedSearch::kOn, SharedSearch::kOff}) {
      LogCapture log;
      // Both searches start from a new state built from the same lines, as a search changes
      // requests and tally.
      ResponderState state = SearchState(dir / "i", modes);
      state.config.indexes.push_back({dir / "j"});
      state.config.maxRequests = 0;
      // SearchState sets an unlimited rule, which has to go for the rounds without one.
      state.limitRule.reset();
      if (withRule) state.limitRule = LimitRule{"*", rule.files, rule.bytes, 0};
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string& text = lines[k];
        // The line goes through AddRequestLine instead of being set as a name, so that its
        // password and update words are taken in too. Line numbers count from 1.
        AddRequestLine(state, TextLine{text, SplitBlanks(text), static_cast<int>(k + 1)});
      }
      const bool ok = SearchIndexes(state, sharing);
      std::string& out = answers[sharing == SharedSearch::kOn ? 0 : 1];
      // The result is part of the answer: broken aliases can make it false, and then it must be
      // false both ways.
      out = std::to_string(ok) + " " + std::to_string(state.tally.fileCount) + " " +
            std::to_string(state.tally.byteCount) + " " + std::to_string(state.tally.limitStatus) +
            " " + std::to_string(state.tally.refusedKept) + " " +
            std::to_string(state.tally.refusedUnkept) + "\n";
      // Everything a request carries away from the search is written out in order, so a single
      // string comparison covers skip reasons, counts, paths, sizes and flags.
      for (const RequestEntry& request : state.requests) {
        out += request.name + " " + std::to_string(static_cast<int>(request.skipped)) + " " +
               std::to_string(request.unkept) + " " + std::to_string(request.unkeptPasswordErrors) +
               " " + std::to_string(request.sentAbove.size()) + "\n";
        for (const std::string& path : request.sentAbove) out += "  sent above " + path + "\n";
        for (const FoundFile& found : request.found) {
          out += "  " + std::string(found.path) + " " + std::to_string(found.size) + " " +
                 std::to_string(found.flags) + "\n";
        }
      }
    }
    // Stops at the first round that differs and prints its lines, which together with the round
    // number determine modes and rule.
    ASSERT_EQ(answers[1], answers[0])
        << "round " << round << ": " << ::testing::PrintToString(lines);
  }
}

}  // namespace
