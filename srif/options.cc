// SPDX-License-Identifier: MIT
#include "srif/options.h"

#include "common/log.h"
#include "common/values.h"
#include "srif/stats.h"

namespace {

// Positions of the option table, searched ignoring case.
constexpr const char* kOptions[] = {"-s",          "--srif",      "--try",  "--stats",
                                    "--stats-csv", "--stats-svg", "--binkd"};
// The values are one-based positions in kOptions, so the two lists must keep the same order:
// "--try" is the third word there and kTry is 3.
enum Option {
  kSrif = 1,
  kLongSrif = 2,
  kTry = 3,
  kStats = 4,
  kStatsCsv = 5,
  kStatsSvg = 6,
  kBinkd = 7,
};

// Picks the field that takes the option's value; -s and --srif share one. The options with nullptr
// are those that TakeTry and TakeStats read for themselves.
std::string* OptionField(ResponderOptions& options, int option) {
  switch (option) {
    case kSrif:
    case kLongSrif:
      return &options.srifPath;
    case kBinkd:
      return &options.binkdConfig;
    default:
      return nullptr;
  }
}

// Whether argv[at + 1] is a word.
bool HasNext(int argc, char** argv, int at) { return at + 1 < argc && argv[at + 1] != nullptr; }

// --stats [DAYS], --stats-csv [DAYS], --stats-svg FILE [DAYS].
OptionStep TakeStats(ResponderOptions& options, int option, int argc, char** argv, int& at) {
  // The file name is taken first, whatever it begins with, so that the day count is looked for
  // behind it: for "--stats-svg out.svg 7", `at` moves to out.svg here and to 7 below.
  if (option == kStatsSvg) {
    if (!HasNext(argc, argv, at)) {
      LogMessage(kLogError, "Missing argument!");
      return OptionStep::kFailed;
    }
    options.statsSvgPath = argv[++at];
  }
  options.statsDays = kDefaultStatsDays;
  options.statsCsv = option == kStatsCsv;
  // A word starting with '-' is left in place as the next option, so "--stats -t" keeps the
  // default days.
  if (HasNext(argc, argv, at) && argv[at + 1][0] != '-') {
    options.statsDays = ParseNumber(argv[++at]);
    if (options.statsDays < 1) {
      LogMessage(kLogError, "Bad number of days (%s)!", argv[at]);
      return OptionStep::kFailed;
    }
  }
  return OptionStep::kNext;
}

// --try ADDRESS LINE...: the address and every word after it, the request lines.
OptionStep TakeTry(ResponderOptions& options, int argc, char** argv, int at) {
  options.tryMode = true;
  // With --try as the last word the range is empty, and the size test refuses it. Words that look
  // like options are copied too, hence kLast below.
  options.tryArgs.assign(argv + at + 1, argv + argc);
  if (options.tryArgs.size() < 2) {
    LogMessage(kLogError, "Missing argument!");
    return OptionStep::kFailed;
  }
  return OptionStep::kLast;
}

OptionCheck CheckOptions(ResponderState& state) {
  if (state.checkOnly && state.options.tryMode) {
    LogMessage(kLogError, "Options -t and --try exclude each other!");
    return OptionCheck::kRefused;
  }
  // A positive statsDays marks a statistics run, as TakeStats accepts no count below 1. This must
  // be set before the next test, which demands a SRIF file only from a run that neither checks nor
  // prints.
  state.answerOnOutput = state.options.tryMode || state.options.statsDays > 0;
  if (!state.checkOnly && !state.answerOnOutput && state.options.srifPath.empty()) {
    LogMessage(kLogError, "Missing SRIF filepath!");
    return OptionCheck::kRefusedWithUsage;
  }
  return OptionCheck::kGood;
}

}  // namespace

static_assert(kDefaultStatsDays == 30, "the help names the default number of days");
const char* const kSrifOptionHelp =
    "  -s, --srif <file>      Answer the request this SRIF file describes.\n"
    "  --try <address> ...    Answer the request lines as if <address> sent them;\n"
    "                         print the answer, write nothing.\n"
    "  --stats [days]         Print statistics of the request history (default 30\n"
    "                         days); --stats-csv [days] as one CSV table.\n"
    "  --stats-svg <file> [days]\n"
    "                         Write them as an SVG chart to <file>.\n"
    "  --binkd <binkd.cfg>    With -t: check this binkd configuration (default\n"
    "                         /etc/binkd/binkd.cfg).\n";

// The callbacks hold `state` by reference, so it must outlive the returned options.
ProgramOptions SrifOptions(ResponderState& state) {
  return {kOptions, [&state](int option) { return OptionField(state.options, option); },
          [&state](int option, int argc, char** argv, int& at) {
            // Whatever is not --try goes to TakeStats; a new option with words of its own needs a
            // branch here.
            return option == kTry ? TakeTry(state.options, argc, argv, at)
                                  : TakeStats(state.options, option, argc, argv, at);
          },
          [&state] { return CheckOptions(state); }};
}
