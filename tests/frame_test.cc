// SPDX-License-Identifier: MIT
// The frame as a user meets it: help, options, log file, configuration
// errors, exit status and the single-instance guard of the log file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

// Starts the three programs as child processes and holds their exit status, output streams and log
// files against exact text. The rows of kPrograms drive the loops over programs, and Help and
// Ended build the expected text from a row, so wording shared by the programs is kept in one
// place. A test typically writes a configuration into a fresh TempDir, runs a program on it and
// reads back what it left there. LogLines gives the messages without their time prefix, which lets
// whole logs be compared as lists.
struct Program {
  const char* path;
  const char* name;
  const char* usage;
  const char* config;  // the default configuration file
  const char* pages;   // the manual pages
};
// The order of the rows counts: tests below take kPrograms[0] as the responder and kPrograms[1]
// and kPrograms[2] as the index and list programs. A new row belongs at the end.
const Program kPrograms[] = {
    {kSrifProgram, "tulix-srif", "Usage: tulix-srif [options] -s <SRIF file>",
     "/etc/fido/tulix/srif.cfg", "tulix-srif(1), srif.cfg(5)"},
    {kIndexProgram, "tulix-index", "Usage: tulix-index [options]", "/etc/fido/tulix/index.cfg",
     "tulix-index(1), index.cfg(5)"},
    {kListProgram, "tulix-list", "Usage: tulix-list [options]", "/etc/fido/tulix/list.cfg",
     "tulix-list(1), list.cfg(5)"},
};

// The name is turned into a std::string first because == on two C strings would compare their
// addresses, not their text.
bool IsResponder(const Program& program) { return std::string(program.name) == "tulix-srif"; }

// Builds the complete help text, which is compared as a whole, so a change of one space in a
// program's help has to be made here too. The responder's extra usage line and options are spliced
// in at two places; for the other programs those pieces are empty strings.
std::string Help(const Program& program) {
  const bool srif = IsResponder(program);
  return std::string(program.name) + " v3.05\n" + program.usage + "\n" +
         (srif ? "       tulix-srif [options] --try <address> <request line> ...\n" : "") +
         "Options:\n"
         "  -h, -?, --help         Print this brief help.\n"
         "  -V, --version          Print the version and the licence.\n"
         "  -c, --config <file>    Use specified configuration file.\n"
         "  -l, --log <file>       Use specified log file, not the LogFile setting.\n"
         "  -t, --check            Check the configuration and what it names; change nothing.\n" +
         (srif ? "  -s, --srif <file>      Answer the request this SRIF file describes.\n"
                 "  --try <address> ...    Answer the request lines as if <address> sent them;\n"
                 "                         print the answer, write nothing.\n"
                 "  --stats [days]         Print statistics of the request history (default 30\n"
                 "                         days); --stats-csv [days] as one CSV table.\n"
                 "  --stats-svg <file> [days]\n"
                 "                         Write them as an SVG chart to <file>.\n"
                 "  --binkd <binkd.cfg>    With -t: check this binkd configuration (default\n"
                 "                         /etc/binkd/binkd.cfg).\n"
               : "") +
         "Default configuration file: " + program.config + "\nSee the manual pages " +
         program.pages + ".\n";
}

// The end line with its newline, for comparing raw output. Tests that go through LogLines spell
// the line out without the newline.
std::string Ended(const Program& program, bool ok) {
  return std::string(program.name) + (ok ? " v3.05 ended.\n" : " v3.05 ended with error!\n");
}

TEST(Frame, HelpAndVersionArePrintedExactlyAndNothingElseRuns) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string version = std::string(program.name) +
                                " v3.05\n"
                                "Copyright (C) 2026-2027 the tulix developers.\n"
                                "License MIT (Expat): you may use, copy, change and redistribute "
                                "it.\n"
                                "There is NO WARRANTY, to the extent permitted by law.\n";
    struct Call {
      std::vector<std::string> args;
      bool help;  // else the version
    };
    // The mixed rows fix the order of evaluation: help and version win as soon as they are met.
    // With "-s req.srif -h -bogus" the bad option after -h is never reported, and "-t -V -bogus"
    // prints the version instead of running a check.
    const std::vector<Call> kCalls = {{{"-h"}, true},
                                      {{"-?"}, true},
                                      {{"-H"}, true},
                                      {{"--help"}, true},
                                      {{"-c", "x.cfg", "-h"}, true},
                                      {{"-s", "req.srif", "-h", "-bogus"}, true},
                                      {{"-l", "never.log", "-h"}, true},
                                      {{"--version"}, false},
                                      {{"-V"}, false},
                                      {{"-t", "-V", "-bogus"}, false},
                                      {{"-l", "never.log", "--version"}, false}};
    TempDir dir;
    for (const Call& call : kCalls) {
      SCOPED_TRACE(call.args.front() + " ... " + call.args.back());
      // The other programs refuse -s as an unknown option, so the row would fail there before -h
      // is reached.
      if (call.args.front() == "-s" && !IsResponder(program)) continue;
      // The run is placed in the temporary directory so that the relative name never.log would
      // land where the check after the loop looks for it.
      const ProgramResult result = RunProgram(program.path, call.args, dir.path());
      EXPECT_EQ(0, result.status);
      EXPECT_EQ(call.help ? Help(program) : version, result.out);
      EXPECT_EQ("", result.err);
    }
    EXPECT_FALSE(FileExists(dir / "never.log"));  // before the log is opened
  }
}

TEST(Frame, CommandLineErrorsGoToStandardErrorWithTheHintAndTheEndLine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    // Rows that leave this out apply to each program; those that set it use options only the
    // responder knows.
    bool responderOnly = false;
  };
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string hint = std::string("Please run ") + program.name + " -h!\n";
    // An option that needs a value fails when the line ends after it, as in "-c a.cfg -l". A flag
    // given a value ("--check=yes") and a shortened long name ("--conf") both count as unknown,
    // and the message quotes the word exactly as typed.
    const std::vector<Case> kCases = {
        {{"-x"}, "Unknown option \"-x\"!\n"},
        {{"stray"}, "Unknown option \"stray\"!\n"},
        {{"-c"}, "Missing argument!\n"},
        {{"-c", "a.cfg", "-l"}, "Missing argument!\n"},
        {{"--config"}, "Missing argument!\n"},
        {{"--check=yes"}, "Unknown option \"--check=yes\"!\n"},
        {{"--conf", "a.cfg"}, "Unknown option \"--conf\"!\n"},
        {{"--try", "2:5020/1"}, "Missing argument!\n", true},
        {{"-t", "--try", "2:5020/1", "x"}, "Options -t and --try exclude each other!\n", true},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.args.back());
      if (c.responderOnly && !IsResponder(program)) continue;
      const ProgramResult result = RunProgram(program.path, c.args);
      EXPECT_EQ(1, result.status);
      EXPECT_EQ("", result.out);
      // Faults of the command line go to standard error and leave standard output empty, while
      // faults in the configuration, tested further down, are expected on standard output.
      EXPECT_EQ(c.message + hint + Ended(program, false), result.err);
    }
    if (!IsResponder(program)) {
      for (const char* option : {"-s", "--try"}) {
        // The two extra words give either option more than enough arguments, so the failure can
        // only come from the option itself. The exact comparison also shows that parsing stops
        // there: "x" and "y" are not reported as well.
        const ProgramResult result = RunProgram(program.path, {option, "x", "y"});
        EXPECT_EQ(
            "Unknown option \"" + std::string(option) + "\"!\n" + hint + Ended(program, false),
            result.err);
      }
    }
  }
  // Without the SRIF it needs the responder shows how it is started.
  const ProgramResult noSrif = RunProgram(kSrifProgram, {"-c", "srif.cfg"});
  EXPECT_EQ(1, noSrif.status);
  EXPECT_EQ("", noSrif.out);
  EXPECT_EQ(
      "Missing SRIF filepath!\n" + Help(kPrograms[0]) + "tulix-srif v3.05 ended with error!\n",
      noSrif.err);
}

TEST(Frame, LongOptionsAreTheShortOnes) {
  TempDir dir;
  // The / of TempDir binds tighter than +, so each path is joined before the text around it. The
  // newline inside "idx\n" is not part of the path; it ends the configuration line.
  WriteFile(dir / "index.cfg",
            "LogFile " + dir / "cfg.log" + "\nFileArea " + dir.path() + "\nIndex " + dir / "idx\n");
  // The first pass gives the values as separate words, the second joins them with "=" and writes
  // one name in capitals. The element type is spelled out because nested braces alone would give
  // the loop no type to deduce.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--config", "index.cfg", "--log", "opt.log"},
        std::vector<std::string>{"--CONFIG=index.cfg", "--log=opt.log"}}) {
    SCOPED_TRACE(args.front());
    // Without this the second pass could find the end line left by the first and succeed although
    // its own --log was ignored.
    std::filesystem::remove(dir / "opt.log");
    const ProgramResult result = RunProgram(kIndexProgram, args, dir.path());
    EXPECT_EQ(0, result.status) << result.out;
    const std::vector<std::string> lines = LogLines(ReadFile(dir / "opt.log"));
    // back() on an empty vector is undefined, so the test has to stop here if the log is missing
    // or empty.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("tulix-index v3.05 ended.", lines.back());
  }
  const ProgramResult check = RunProgram(kIndexProgram, {"--check", "-c", "index.cfg"}, dir.path());
  EXPECT_EQ(0, check.status) << check.out;
  EXPECT_TRUE(check.out.ends_with(CheckSummaryForThisUser(8, 0, 0) + "\n")) << check.out;
  EXPECT_FALSE(FileExists(dir / "cfg.log"));  // -l won over LogFile; the check opened nothing

  // --srif=FILE names the SRIF as -s does.
  const ProgramResult srif =
      RunProgram(kSrifProgram, {"--config", "none.cfg", "--srif=x.srif"}, dir.path());
  // The complaint is about none.cfg, which shows that --srif= was accepted: without a SRIF path
  // the responder stops earlier with "Missing SRIF filepath!" on standard error. Neither file has
  // to exist for this.
  EXPECT_EQ(1, srif.status);
  EXPECT_EQ("Couldn't open configuration file (none.cfg)! (No such file or directory)\n" +
                Ended(kPrograms[0], false),
            srif.out);
}

TEST(Frame, OptionValuesAreTakenWhateverTheyLookLike) {
  TempDir dir;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    // "-c -h" names a configuration file "-h"; "-C" works as "-c".
    std::vector<std::string> args = {"-C", "-h"};
    // The responder needs a SRIF path to get as far as opening its configuration. The file itself
    // is not needed, because the run ends at the missing configuration.
    if (IsResponder(program)) args.insert(args.end(), {"-S", "x.srif"});
    const ProgramResult result = RunProgram(program.path, args, dir.path());
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("Couldn't open configuration file (-h)! (No such file or directory)\n" +
                  Ended(program, false),
              result.out);
  }
}

TEST(Frame, LogFileFromOptionOrSettingTakesTheMessages) {
  TempDir dir;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    // Log and configuration are named after the program since all three share one directory. The
    // later steps add suffixes from .2 to .5 to the log name, so a check that a log does not exist
    // can't be upset by an earlier step.
    const std::string log = dir / (std::string(program.name) + ".log");
    const std::string cfg = dir / (std::string(program.name) + ".cfg");
    std::vector<std::string> srif;
    if (std::string(program.name) == "tulix-srif") srif = {"-s", "x.srif"};

    // Messages before the LogFile line go to the console; later ones to the file.
    WriteFile(cfg, "# the log\n\"unknown\\\n LOGFILE " + log + "\nBogus word\n");
    std::vector<std::string> args = {"-c", cfg};
    args.insert(args.end(), srif.begin(), srif.end());
    ProgramResult result = RunProgram(program.path, args);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("Quote error at column 10!\n", result.out);
    // tulix-index calls the words of its configuration commands, the other two call them settings.
    const std::string unknown = std::string(program.name) == "tulix-index" ? "command" : "setting";
    const std::vector<std::string> expected = {
        std::string(program.name) + " v3.05 started.",
        "Unknown " + unknown + " in cfg file line 4 (Bogus)! (" + cfg + ")",
        std::string(program.name) + " v3.05 ended with error!"};
    EXPECT_EQ(expected, LogLines(ReadFile(log)));
    // The comparison above works on LogLines, which has already dropped the date, the time and the
    // bracketed number. The prefix can therefore only be tested on the raw text of the log.
    const std::regex prefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\]: .*)");
    // The lambda is called once, and the loop keeps the returned vector alive until it ends. It
    // cuts at each newline, so a last line without one would not be looked at.
    for (const std::string& line : [&] {
           std::vector<std::string> lines;
           std::string text = ReadFile(log);
           for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
                at = end + 1)
             lines.push_back(text.substr(at, end - at));
           return lines;
         }()) {
      EXPECT_TRUE(std::regex_match(line, prefix)) << line;
    }

    // -l and a LogFile line: the command line wins, and the LogFile's log
    // is never opened.
    args = {"-c", cfg, "-l", log + ".2"};
    args.insert(args.end(), srif.begin(), srif.end());
    WriteFile(cfg, "LogFile " + log + ".3\nBogus\n");
    result = RunProgram(program.path, args);
    EXPECT_EQ(1, result.status);
    // With -l the log is open before the first configuration line is read, so even the early
    // messages stay off the console, unlike in the step before.
    EXPECT_EQ("", result.out);
    EXPECT_EQ((std::vector<std::string>{
                  std::string(program.name) + " v3.05 started.",
                  "Unknown " + unknown + " in cfg file line 2 (Bogus)! (" + cfg + ")",
                  std::string(program.name) + " v3.05 ended with error!"}),
              LogLines(ReadFile(log + ".2")));
    EXPECT_FALSE(FileExists(log + ".3"));

    // Two LogFile lines: the second is refused, naming both lines.
    WriteFile(cfg, "LogFile " + log + ".4\n# again\nLOGFILE " + log + ".5\n");
    args = {"-c", cfg};
    args.insert(args.end(), srif.begin(), srif.end());
    result = RunProgram(program.path, args);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ((std::vector<std::string>{
                  std::string(program.name) + " v3.05 started.",
                  "LogFile already set in cfg file, line 3! (" + cfg + ": first set on line 1)",
                  std::string(program.name) + " v3.05 ended with error!"}),
              LogLines(ReadFile(log + ".4")));
    EXPECT_FALSE(FileExists(log + ".5"));

    // A configuration of comments only says that it is empty.
    WriteFile(cfg, "# nothing\n\n   \n");
    args = {"-c", cfg};
    args.insert(args.end(), srif.begin(), srif.end());
    result = RunProgram(program.path, args);
    EXPECT_EQ(1, result.status);
    // No start line appears here: no log was ever named, and the output consists of the complaint
    // and the end line alone.
    EXPECT_EQ("Empty configuration file (" + cfg + ")!\n" + Ended(program, false), result.out);
  }
}

TEST(Frame, UnopenableLogFileStillWritesTheStartLineToTheConsole) {
  TempDir dir;
  // A file of comments would earn the message about an empty configuration. Its absence from the
  // expected output shows that the run ends at the log and does not go on to the configuration.
  WriteFile(dir / "x.cfg", "# empty\n");
  const ProgramResult result =
      RunProgram(kIndexProgram, {"-l", dir / "missing/dir/x.log", "-c", dir / "x.cfg"});
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("Couldn't open logfile (" + (dir / "missing/dir/x.log") +
                ")! (No such file or directory)\ntulix-index v3.05 started.\ntulix-index v3.05 "
                "ended with error!\n",
            result.out);
}

TEST(Frame, SecondInstanceOnALockedLogFileStops) {
  for (const Program& program : {kPrograms[1], kPrograms[2]}) {
    SCOPED_TRACE(program.name);
    TempDir dir;
    const std::string log = dir / "shared.log";
    // The log must exist beforehand because the open below does not pass O_CREAT.
    WriteFile(log, "");
    WriteFile(dir / "x.cfg", "Bogus\n");  // would fail loudly if it were read
    // This process plays the first instance and holds the log's lock.
    const int held = open(log.c_str(), O_WRONLY | O_APPEND);
    // Length 0 locks from the current offset, here the start, to the end of the file however far
    // it grows. The lock belongs to this process and is not inherited by a child, so the program
    // started next really collides with it. F_TLOCK fails at once instead of waiting, and a failed
    // open is caught here too, since lockf then returns -1.
    ASSERT_EQ(0, lockf(held, F_TLOCK, 0));
    const ProgramResult result = RunProgram(program.path, {"-l", log, "-c", dir / "x.cfg"});
    // The lock has to last until the program has ended. Closing any descriptor of the file in this
    // process releases it, so the log must not be read through ReadFile before this point.
    close(held);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.out);
    const std::string name = program.name;
    // The lock is advisory: the second instance can't take it but still appends its messages to
    // the same file. The lock messages come before the start line, and the list has no complaint
    // about Bogus, so the configuration was not read.
    EXPECT_EQ((std::vector<std::string>{
                  "Couldn't lock file (" + log + ")! (Resource temporarily unavailable)",
                  "Couldn't lock logfile!", "Another instance of " + name + " might be running.",
                  name + " v3.05 started.", name + " v3.05 ended with error!"}),
              LogLines(ReadFile(log)));
  }
}

TEST(Frame, CheckModeReadsTheConfigurationAndOpensNoLog) {
  // The frame's part of -t for all three programs: the log path is checked,
  // not opened; a bad line fails the check. (tulix-srif adds its own findings.)
  for (const Program& program : {kPrograms[1], kPrograms[2]}) {
    SCOPED_TRACE(program.name);
    TempDir dir;
    WriteFile(dir / "x.cfg", "LogFile " + dir / "x.log\n");
    ProgramResult result = RunProgram(program.path, {"-t", "-c", dir / "x.cfg"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(CheckLinesForThisUser({"ok: log file (" + dir / "x.log" + ") can be created.",
                                     "ok: configuration file (" + dir / "x.cfg" + ") was read.",
                                     "Check: 2 ok, 0 failed, 0 warnings."}),
              LogLines(result.out));
    EXPECT_FALSE(FileExists(dir / "x.log"));

    // -l wins over the unwritable LogFile; the reading goes on to the bad line.
    WriteFile(dir / "x.cfg", "LogFile " + dir / "no/x.log\nBogus\n");
    // -T in capitals works like -t.
    result = RunProgram(program.path, {"-T", "-c", dir / "x.cfg", "-l", dir / "y.log"});
    EXPECT_EQ(1, result.status);
    const std::string unknown = std::string(program.name) == "tulix-index" ? "command" : "setting";
    // The summary counts the lines marked ok and FAILED. The message about Bogus is printed but
    // not counted by itself, which leaves 1 ok for the log path and 1 failed for the
    // configuration.
    EXPECT_EQ(CheckLinesForThisUser(
                  {"ok: log file (" + dir / "y.log" + ") can be created.",
                   "Unknown " + unknown + " in cfg file line 2 (Bogus)! (" + dir / "x.cfg" + ")",
                   "FAILED: configuration file (" + dir / "x.cfg" + ") could not be read through.",
                   "Check: 1 ok, 1 failed, 0 warnings."}),
              LogLines(result.out));
    EXPECT_FALSE(FileExists(dir / "y.log"));
  }
}

TEST(Frame, ConfigurationErrorsNameTheFileTheLineAndTheWord) {
  struct Case {
    const char* program;  // a path of kPrograms
    std::string config;   // {D}: the directory of the run
    std::string message;  // the first line of the output; {C}: the configuration file
  };
  const std::vector<Case> kCases = {
      {kSrifProgram, "Address 2:5020/1\nSetMode NetMail AnyCas\n",
       "Syntax error in cfg file, line 2! ({C}: unknown word \"AnyCas\"; did you mean "
       "\"AnyCase\"?)"},
      {kSrifProgram, "SetMode NetMail Textmale\n",
       "Syntax error in cfg file, line 1! ({C}: unknown word \"Textmale\"; did you mean "
       "\"TextMail\"?)"},
      {kSrifProgram, "SetMode Bogus\n",
       "Syntax error in cfg file, line 1! ({C}: unknown word \"Bogus\")"},
      {kSrifProgram, "# own address\nAdress 2:5020/1\n",
       "Unknown setting in cfg file line 2 (Adress)! ({C}: did you mean \"Address\"?)"},
      {kSrifProgram, "Adderss 2:5020/1\n",
       "Unknown setting in cfg file line 1 (Adderss)! ({C}: did you mean \"Address\"?)"},
      {kSrifProgram, "Colour blue\n", "Unknown setting in cfg file line 1 (Colour)! ({C})"},
      {kSrifProgram, "Address 2:5020\n",
       "Syntax error in cfg file, line 1! ({C}: bad address \"2:5020\")"},
      {kSrifProgram, "Address 2:5020/1\n",
       "Required settings are missing in cfg file! ({C}: Index)"},
      {kSrifProgram, "SetMode NetMail\n",
       "Required settings are missing in cfg file! ({C}: Address, Index)"},
      {kSrifProgram, "MailDir\n",
       "Syntax error in cfg file, line 1! ({C}: \"MailDir\" needs a value)"},
      {kSrifProgram, "MailDir a b\n",
       "Syntax error in cfg file, line 1! ({C}: \"MailDir\" takes one value; unexpected word "
       "\"b\")"},
      {kSrifProgram, "Limit * Fils 5\n",
       "Syntax error in cfg file, line 1! ({C}: unknown word \"Fils\"; did you mean \"Files\"?)"},
      {kSrifProgram, "Limit * Files -1\n",
       "Syntax error in cfg file, line 1! ({C}: bad \"Limit\" line)"},
      {kIndexProgram, "Indx base\n",
       "Unknown command in cfg file line 1 (Indx)! ({C}: did you mean \"Index\"?)"},
      {kIndexProgram, "SetMode PathAlias\n",
       "Syntax error in cfg file, line 1! ({C}: unknown word \"PathAlias\"; did you mean "
       "\"PathAliases\"?)"},
      {kListProgram, "Reset Excludez\n",
       "Syntax error in cfg file, line 1! ({C}: unknown word \"Excludez\"; did you mean "
       "\"Excludes\"?)"},
      {kListProgram, "FileLst x\n",
       "Unknown setting in cfg file line 1 (FileLst)! ({C}: did you mean \"FileList\"?)"},
      // Lines may end in CR LF: the CR is no part of the last word.
      {kSrifProgram, "Address 2:5020/1\r\nSetMode NetMail\r\nBogus\r\n",
       "Unknown setting in cfg file line 3 (Bogus)! ({C})"},
      {kSrifProgram, "", "Empty configuration file ({C})!"},
      {kSrifProgram, "{D}/missing.cfg",
       "Couldn't open configuration file ({D}/missing.cfg)! (No such file or directory)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.config);
    TempDir dir;
    // Puts the real paths in place of the placeholders, {C} first and then {D}. Each search starts
    // again from the front of the text, so an inserted path must not contain the placeholder it
    // replaces, or the loop would not end.
    auto fill = [&](std::string text, const std::string& cfg) {
      for (std::size_t at; (at = text.find("{C}")) != std::string::npos;) text.replace(at, 3, cfg);
      for (std::size_t at; (at = text.find("{D}")) != std::string::npos;) {
        text.replace(at, 3, dir.path());
      }
      return text;
    };
    std::string cfg = dir / "x.cfg";
    // A config that starts with {D} is not content but the path to pass with -c. No file is
    // written for it, so opening it fails.
    if (c.config.starts_with("{D}")) {
      cfg = fill(c.config, cfg);
    } else {
      WriteFile(cfg, c.config);
    }
    std::vector<std::string> args = {"-c", cfg};
    // The responder is given a SRIF path to get past its command line. The file is never created,
    // because the fault in the configuration ends the run first.
    if (std::string(c.program) == kSrifProgram) args.insert(args.end(), {"-s", dir / "x.srif"});
    const ProgramResult result = RunProgram(c.program, args, dir.path());
    EXPECT_EQ(1, result.status);
    const std::vector<std::string> lines = LogLines(result.out);
    ASSERT_FALSE(lines.empty());
    // Only the first line is compared; the end line that follows is left to other tests.
    EXPECT_EQ(fill(c.message, cfg), lines.front()) << result.out;
  }
}

TEST(Frame, PathsAreNamedAsTheyAreUsed) {
  // From the root directory a relative area is "/area", not "//area".
  TempDir dir;
  WriteFile(dir / "index.cfg", "FileArea tulix-no-such-area\nIndex " + dir / "idx" + "\n");
  // The working directory is the root itself, the one case where joining directory and name with a
  // slash would double it.
  const ProgramResult index = RunProgram(kIndexProgram, {"-c", dir / "index.cfg"}, "/");
  EXPECT_NE(std::string::npos, index.out.find("(/tulix-no-such-area)!")) << index.out;
  EXPECT_EQ(std::string::npos, index.out.find("//")) << index.out;

  // A relative path of srif.cfg is named once, as it is used from here.
  WriteFile(dir / "srif.cfg", "Address 2:5020/1\nIndex idx/all\nIndex idx/all\nMailDir mail\n");
  const ProgramResult srif = RunProgram(kSrifProgram, {"-t", "-c", "srif.cfg"}, dir.path());
  const std::string tail = "; the mailer starts tulix-srif in a directory of its own.";
  std::vector<std::string> warnings;
  for (const std::string& line : LogLines(srif.out)) {
    // The check prints other findings as well, so only the warnings about relative paths are kept
    // for the comparison.
    if (line.starts_with("warning: relative")) warnings.push_back(line);
  }
  EXPECT_EQ(
      (std::vector<std::string>{"warning: relative path in cfg file line 2 (idx/all) is used as " +
                                    dir / "idx/all" + " here" + tail,
                                "warning: relative path in cfg file line 4 (mail) is used as " +
                                    dir / "mail" + " here" + tail}),
      warnings)
      << srif.out;
}

// The programs run in a mount namespace in which /etc/fido and
// /var/log/binkd are folders of the test: the built-in default paths are
// used as they are, and nothing of the machine's own is read or written.
std::vector<std::string> InNamespace(const TempDir& dir, const std::string& program) {
  // bwrap carries out these operations in order, and a later mount covers an earlier one. The root
  // is read-only, so /etc and /var first get a temporary writable layer in which the mount points
  // for the test's folders can be made. The test directory is bound onto its own path as writable,
  // so that its absolute paths hold inside and results remain afterwards. The program comes last,
  // which lets callers append its arguments.
  return {"--ro-bind",
          "/",
          "/",
          "--dev",
          "/dev",
          "--proc",
          "/proc",
          "--overlay-src",
          "/etc",
          "--tmp-overlay",
          "/etc",
          "--bind",
          dir / "fido",
          "/etc/fido",
          "--overlay-src",
          "/var",
          "--tmp-overlay",
          "/var",
          "--bind",
          dir / "binkd",
          "/var/log/binkd",
          "--bind",
          dir.path(),
          dir.path(),
          "--chdir",
          dir.path(),
          program};
}

constexpr const char* kBwrap = "/usr/bin/bwrap";

TEST(Frame, DefaultPathsAreTheSystemsNeverTouchedByTheTests) {
  TempDir dir;
  WriteFile(dir / "fido/tulix/index.cfg",
            "LogFile /var/log/binkd/tulix/tulix-index.log\nFileArea " + dir / "area\nIndex " +
                dir / "idx\n");
  WriteFile(dir / "area/a.zip", "a");
  // The file serves only to bring binkd/tulix into being: binkd is the source of a bind mount, and
  // the log is to be created in the folder below it.
  WriteFile(dir / "binkd/tulix/.keep", "");
  // A trial run with the same kind of mounts that does nothing inside. An installed bwrap is not
  // enough, since the system may refuse the namespace or bwrap may not know the overlay options.
  const std::vector<std::string> probe = {
      "--ro-bind", "/", "/", "--overlay-src", "/etc", "--tmp-overlay", "/etc", "/bin/true"};
  // The access test comes first so that a missing bwrap is not started at all.
  if (access(kBwrap, X_OK) != 0 || RunProgram(kBwrap, probe).status != 0) {
    GTEST_SKIP() << "bwrap (Debian package bubblewrap) can't build a mount namespace here";
  }
  // Without -c the programs read /etc/fido/tulix: here the test's folder.
  const ProgramResult index = RunProgram(kBwrap, InNamespace(dir, kIndexProgram));
  EXPECT_EQ(0, index.status) << index.out << index.err;
  // The log is read from outside the namespace: what the program wrote as
  // /var/log/binkd/tulix/tulix-index.log lies in the test's binkd folder.
  const std::vector<std::string> log = LogLines(ReadFile(dir / "binkd/tulix/tulix-index.log"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ("tulix-index v3.05 ended.", log.back());
  EXPECT_TRUE(FileExists(dir / "idx.data"));
  // Only index.cfg was put in the test's folder, so these two fail to open their configuration,
  // and the message reveals the default path they tried.
  for (const Program& program : {kPrograms[0], kPrograms[2]}) {
    SCOPED_TRACE(program.name);
    std::vector<std::string> args = InNamespace(dir, program.path);
    if (IsResponder(program)) args.insert(args.end(), {"-s", "x.srif"});
    const ProgramResult result = RunProgram(kBwrap, args);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("Couldn't open configuration file (" + std::string(program.config) +
                  ")! (No such file or directory)\n" + Ended(program, false),
              result.out);
  }
}

// RunAs: the user's ids are taken before anything is opened, wherever the
// line stands and with -l too.
TEST(Frame, RunAsTakesTheUserBeforeAnyFileIsOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "taking another user's ids needs root";
  TempDir dir;
  // The program gives up root, so the other user must be able to pass through this directory and
  // read the files in it.
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  WriteFile(dir / "area/a.zip", "a");
  for (const char* folder : {"out", "log"}) {
    ASSERT_EQ(0, mkdir((dir / folder).c_str(), 0755));
    // The mode given to mkdir is cut down by the umask; chmod sets it exactly. The folders are
    // open to everyone because the index and the log are created in them by nobody.
    ASSERT_EQ(0, chmod((dir / folder).c_str(), 0777));
  }
  const std::string script = "FileArea " + dir / "area\nIndex " + dir / "out/idx\n";
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> args;
    std::string log;
  };
  // RunAs stands last after a LogFile, first, and last again in quotes and capitals. Each case has
  // a log of its own, so the owner checked below is that of a file made in that very run.
  const std::vector<Case> kCases = {
      {"RunAs after LogFile",
       "LogFile " + dir / "log/a.log\n" + script + "RunAs nobody\n",
       {},
       dir / "log/a.log"},
      {"with -l", "runas nobody\n" + script, {"-l", dir / "log/b.log"}, dir / "log/b.log"},
      {"a quoted keyword",
       script + "\"RUNAS\" \"nobody\"\n",
       {"-l", dir / "log/c.log"},
       dir / "log/c.log"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "index.cfg", c.config);
    std::vector<std::string> args = {"-c", dir / "index.cfg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult result = RunProgram(kIndexProgram, args, dir.path());
    EXPECT_EQ(0, result.status) << result.out << ReadFile(c.log);
    for (const std::string& path : {c.log, dir / "out/idx.data", dir / "out/idx.gen"}) {
      // The word struct is needed because stat is also the name of the function called on the next
      // line.
      struct stat status {};
      ASSERT_EQ(0, stat(path.c_str(), &status)) << path;
      // 65534 is the user id of nobody, the same number that the setpriv test below uses.
      EXPECT_EQ(65534u, status.st_uid) << path;
    }
  }

  // -t as root takes the user, and checks as that user that the files it
  // would replace are its own.
  ASSERT_EQ(0, chown((dir / "out/idx.gen").c_str(), 0, 0));
  const ProgramResult check = RunProgram(kIndexProgram, {"-t", "-c", "index.cfg"}, dir.path());
  EXPECT_EQ(1, check.status);
  const std::vector<std::string> lines = LogLines(check.out);
  // The exact count is asserted first, as the lines are then picked by position and lines[6] would
  // be out of range in a shorter output.
  ASSERT_EQ(9u, lines.size()) << check.out;
  EXPECT_EQ("ok: runs as user nobody (RunAs, line 3); the checks are made as nobody.", lines[0]);
  EXPECT_EQ("FAILED: index generation file (" + dir / "out/idx.gen" +
                ") belongs to root, not to nobody, the user this run is!",
            lines[6]);

  // Without RunAs, root is told at the terminal what its run leaves behind.
  WriteFile(dir / "index.cfg", script);
  // The notice appears only at a terminal, and a captured run has none, so script supplies a
  // pseudo-terminal. Its -e option passes on the program's exit status; without it the status
  // checked below would be that of script itself. The recording goes to /dev/null.
  const ProgramResult atTerminal =
      RunProgram("/usr/bin/script",
                 {"-qec", std::string(kIndexProgram) + " -c index.cfg", "/dev/null"}, dir.path());
  EXPECT_EQ(0, atTerminal.status);
  // The text is searched for, not compared whole, since a terminal ends lines with CR LF and other
  // output may surround it.
  EXPECT_NE(
      std::string::npos,
      atTerminal.out.find(
          "tulix-index: running as root without RunAs: what this run writes belongs to root."))
      << atTerminal.out;
}

TEST(Frame, RunAsFaultsStopTheRunBeforeItsLog) {
  TempDir dir;
  const std::string log = "LogFile " + dir / "x.log\n";
  struct Case {
    std::string config;
    std::string message;  // {C}: the configuration file
  };
  const std::vector<Case> kCases = {
      {log + "RunAs tulix-no-such-user\n",
       "Syntax error in cfg file, line 2! ({C}: no user \"tulix-no-such-user\" on this system)"},
      {"RunAs root\n" + log + "RunAs root\n",
       "RunAs already set in cfg file, line 3! ({C}: first set on line 1)"},
      {log + "RunAs\n", "Syntax error in cfg file, line 2! ({C}: \"RunAs\" needs a value)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.config);
    for (const Program& program : kPrograms) {
      SCOPED_TRACE(program.name);
      WriteFile(dir / "x.cfg", c.config);
      std::vector<std::string> args = {"-c", dir / "x.cfg"};
      if (IsResponder(program)) args.insert(args.end(), {"-s", dir / "x.srif"});
      const ProgramResult result = RunProgram(program.path, args, dir.path());
      EXPECT_EQ(1, result.status);
      std::string message = c.message;
      // Each message must contain {C} exactly once: without it find returns npos and replace
      // throws, and a second one would stay in the text.
      message.replace(message.find("{C}"), 3, dir / "x.cfg");
      EXPECT_EQ(message + "\n" + Ended(program, false), result.out);
      EXPECT_FALSE(FileExists(dir / "x.log"));
    }
  }
}

TEST(Frame, RunAsIsPassedOverForAnotherUserAndTheCheckSaysSo) {
  TempDir dir;
  // Started as a user other than root: as nobody through setpriv when the
  // tests are root, else as the tests' own user.
  std::string program = kIndexProgram;
  std::vector<std::string> args = {"-t", "-c", "x.cfg"};
  std::string user;
  if (geteuid() == 0) {
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    // The options and the index program go in front of its arguments, so that setpriv starts it
    // with them. This has to happen before program is overwritten on the next line.
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
    user = "nobody";
  } else {
    const passwd* entry = getpwuid(geteuid());
    // A user id may have no entry in the user database, for example in a container. The name is
    // copied right after this because getpwuid returns a pointer to storage that later calls may
    // reuse.
    ASSERT_NE(nullptr, entry);
    user = entry->pw_name;
  }
  WriteFile(dir / "x.cfg", "RunAs root\nSetMode BinarySearch\n");
  const ProgramResult result = RunProgram(program, args, dir.path());
  // The warning alone does not fail the check: the status stays 0, and the summary counts it apart
  // from failures.
  EXPECT_EQ(0, result.status) << result.out;
  const std::vector<std::string> lines = LogLines(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("warning: RunAs root (line 1) is passed over: started as " + user +
                ", not root; the checks are made as " + user + ".",
            lines.front());
  EXPECT_EQ("Check: 1 ok, 0 failed, 1 warnings.", lines.back());
}

}  // namespace
