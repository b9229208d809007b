// The frame as a user meets it: help, options, log file, configuration
// errors, exit status and the single-instance guard of the log file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

struct Program {
  const char* path;
  const char* name;
  const char* usage;
  const char* config;  // the default configuration file
  const char* pages;   // the manual pages
};
const Program kPrograms[] = {
    {kSrifProgram, "tulix-srif", "Usage: tulix-srif [options] -s <SRIF file>",
     "/etc/fido/tulix/srif.cfg", "tulix-srif(1), srif.cfg(5)"},
    {kIndexProgram, "tulix-index", "Usage: tulix-index [options]", "/etc/fido/tulix/index.cfg",
     "tulix-index(1), index.cfg(5)"},
    {kListProgram, "tulix-list", "Usage: tulix-list [options]", "/etc/fido/tulix/list.cfg",
     "tulix-list(1), list.cfg(5)"},
};

bool IsResponder(const Program& program) { return std::string(program.name) == "tulix-srif"; }

std::string Help(const Program& program) {
  const bool srif = IsResponder(program);
  return std::string(program.name) + " v3.05\n" + program.usage + "\n" +
         (srif ? "       tulix-srif [options] --try <address> <request line> ...\n" : "") +
         "Options:\n"
         "  -h, -?, --help         Print this brief help.\n"
         "  -V, --version          Print the version.\n"
         "  -c <config file>       Use specified configuration file.\n"
         "  -l <log file>          Use specified log file.\n"
         "  -t                     Check the configuration and what it names; change nothing.\n" +
         (srif ? "  --try <address> ...    Answer the request lines as if <address> sent them;\n"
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

std::string Ended(const Program& program, bool ok) {
  return std::string(program.name) + (ok ? " v3.05 ended.\n" : " v3.05 ended with error!\n");
}

TEST(Frame, HelpAndVersionArePrintedExactlyAndNothingElseRuns) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string version = std::string(program.name) + " v3.05\n";
    struct Call {
      std::vector<std::string> args;
      bool help;  // else the version
    };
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
      if (call.args.front() == "-s" && !IsResponder(program)) continue;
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
    bool responderOnly = false;
  };
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string hint = std::string("Please run ") + program.name + " -h!\n";
    const std::vector<Case> kCases = {
        {{"-x"}, "Unknown option \"-x\"!\n"},
        {{"stray"}, "Unknown option \"stray\"!\n"},
        {{"-c"}, "Missing argument!\n"},
        {{"-c", "a.cfg", "-l"}, "Missing argument!\n"},
        {{"--try", "2:5020/1"}, "Missing argument!\n", true},
        {{"-t", "--try", "2:5020/1", "x"}, "Options -t and --try exclude each other!\n", true},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.args.back());
      if (c.responderOnly && !IsResponder(program)) continue;
      const ProgramResult result = RunProgram(program.path, c.args);
      EXPECT_EQ(1, result.status);
      EXPECT_EQ("", result.out);
      EXPECT_EQ(c.message + hint + Ended(program, false), result.err);
    }
    if (!IsResponder(program)) {
      for (const char* option : {"-s", "--try"}) {
        const ProgramResult result = RunProgram(program.path, {option, "x", "y"});
        EXPECT_EQ(
            "Unknown option \"" + std::string(option) + "\"!\n" + hint + Ended(program, false),
            result.err);
      }
    }
  }
  const ProgramResult noSrif = RunProgram(kSrifProgram, {"-c", "srif.cfg"});
  EXPECT_EQ(1, noSrif.status);
  EXPECT_EQ(
      "Missing SRIF filepath!\nPlease run tulix-srif -h!\ntulix-srif v3.05 ended with error!\n",
      noSrif.err);
}

TEST(Frame, OptionValuesAreTakenWhateverTheyLookLike) {
  TempDir dir;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    // "-c -h" names a configuration file "-h"; "-C" works as "-c".
    std::vector<std::string> args = {"-C", "-h"};
    if (IsResponder(program)) args.insert(args.end(), {"-S", "x.srif"});
    const ProgramResult result = RunProgram(program.path, args, dir.path());
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("Couldn't open configuration file (-h)! (No such file or directory)\n" +
                  Ended(program, false),
              result.out);
  }
  const ProgramResult defaultConfig = RunProgram(kIndexProgram, {}, dir.path());
  EXPECT_EQ(
      "Couldn't open configuration file (/etc/fido/tulix/index.cfg)! (No such file or "
      "directory)\ntulix-index v3.05 ended with "
      "error!\n",
      defaultConfig.out);
}

TEST(Frame, LogFileFromOptionOrSettingTakesTheMessages) {
  TempDir dir;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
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
    EXPECT_EQ("Quote error: \n", result.out);
    const std::string unknown = std::string(program.name) == "tulix-index" ? "command" : "setting";
    const std::vector<std::string> expected = {
        std::string(program.name) + " v3.05 started.",
        "Unknown " + unknown + " in cfg file line 4 (Bogus)! (" + cfg + ")",
        std::string(program.name) + " v3.05 ended with error!"};
    EXPECT_EQ(expected, LogLines(ReadFile(log)));
    const std::regex prefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\]: .*)");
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

    // -l and a LogFile line: the log is set already.
    args = {"-c", cfg, "-l", log + ".2"};
    args.insert(args.end(), srif.begin(), srif.end());
    WriteFile(cfg, "LogFile " + log + "\n");
    result = RunProgram(program.path, args);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.out);
    EXPECT_EQ((std::vector<std::string>{std::string(program.name) + " v3.05 started.",
                                        "Logfile already set!",
                                        std::string(program.name) + " v3.05 ended with error!"}),
              LogLines(ReadFile(log + ".2")));

    // A configuration of comments only says that it is empty.
    WriteFile(cfg, "# nothing\n\n   \n");
    args = {"-c", cfg};
    args.insert(args.end(), srif.begin(), srif.end());
    result = RunProgram(program.path, args);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("Empty configuration file (" + cfg + ")!\n" + Ended(program, false), result.out);
  }
}

TEST(Frame, UnopenableLogFileStillWritesTheStartLineToTheConsole) {
  TempDir dir;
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
    WriteFile(log, "");
    WriteFile(dir / "x.cfg", "Bogus\n");  // would fail loudly if it were read
    // This process plays the first instance and holds the log's lock.
    const int held = open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(0, lockf(held, F_TLOCK, 0));
    const ProgramResult result = RunProgram(program.path, {"-l", log, "-c", dir / "x.cfg"});
    close(held);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.out);
    const std::string name = program.name;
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
    EXPECT_EQ("ok: log file (" + dir / "x.log" + ") can be created.\nok: configuration file (" +
                  dir / "x.cfg" + ") was read.\nCheck: 2 ok, 0 failed, 0 warnings.\n",
              result.out);
    EXPECT_FALSE(FileExists(dir / "x.log"));

    // A log that can't be written is one finding; the reading goes on to the bad line.
    WriteFile(dir / "x.cfg", "LogFile " + dir / "no/x.log\nBogus\n");
    result = RunProgram(program.path, {"-T", "-c", dir / "x.cfg", "-l", dir / "y.log"});
    EXPECT_EQ(1, result.status);
    const std::vector<std::string> lines = LogLines(result.out);
    ASSERT_EQ(4u, lines.size()) << result.out;
    EXPECT_EQ("ok: log file (" + dir / "y.log" + ") can be created.", lines[0]);
    EXPECT_EQ("Logfile already set!", lines[1]);
    EXPECT_EQ("FAILED: configuration file (" + dir / "x.cfg" + ") could not be read through.",
              lines[2]);
    EXPECT_EQ("Check: 1 ok, 1 failed, 0 warnings.", lines[3]);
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
    auto fill = [&](std::string text, const std::string& cfg) {
      for (std::size_t at; (at = text.find("{C}")) != std::string::npos;) text.replace(at, 3, cfg);
      for (std::size_t at; (at = text.find("{D}")) != std::string::npos;) {
        text.replace(at, 3, dir.path());
      }
      return text;
    };
    std::string cfg = dir / "x.cfg";
    if (c.config.starts_with("{D}")) {
      cfg = fill(c.config, cfg);
    } else {
      WriteFile(cfg, c.config);
    }
    std::vector<std::string> args = {"-c", cfg};
    if (std::string(c.program) == kSrifProgram) args.insert(args.end(), {"-s", dir / "x.srif"});
    const ProgramResult result = RunProgram(c.program, args, dir.path());
    EXPECT_EQ(1, result.status);
    const std::vector<std::string> lines = LogLines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(fill(c.message, cfg), lines.front()) << result.out;
  }
}

TEST(Frame, PathsAreNamedAsTheyAreUsed) {
  // From the root directory a relative area is "/area", not "//area".
  TempDir dir;
  WriteFile(dir / "index.cfg", "FileArea tulix-no-such-area\nIndex " + dir / "idx" + "\n");
  const ProgramResult index = RunProgram(kIndexProgram, {"-c", dir / "index.cfg"}, "/");
  EXPECT_NE(std::string::npos, index.out.find("(/tulix-no-such-area)!")) << index.out;
  EXPECT_EQ(std::string::npos, index.out.find("//")) << index.out;

  // A relative path of srif.cfg is named once, as it is used from here.
  WriteFile(dir / "srif.cfg", "Address 2:5020/1\nIndex idx/all\nIndex idx/all\nMailDir mail\n");
  const ProgramResult srif = RunProgram(kSrifProgram, {"-t", "-c", "srif.cfg"}, dir.path());
  const std::string tail = "; the mailer starts tulix-srif in a directory of its own.";
  std::vector<std::string> warnings;
  for (const std::string& line : LogLines(srif.out)) {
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

}  // namespace
