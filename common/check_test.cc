// SPDX-License-Identifier: MIT
// The findings of the check helpers: what each kind of path gives, that the
// checks are those of the effective user, and that checking writes nothing.
#include "common/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

using Helper = std::function<bool(RunHead&, const std::string&)>;

// These wrappers bind the `what` label and the write way, giving the check functions one signature
// so that the tables below can hold them. The labels reappear in the expected lines.
bool Dir(RunHead& head, const std::string& path) {
  return CheckReadableDirectory(head, path, "area");
}
bool ReadFileCheck(RunHead& head, const std::string& path) {
  return CheckReadableFile(head, path, "index data file");
}
bool InPlace(RunHead& head, const std::string& path) {
  return CheckWritablePath(head, path, "log file");
}
bool Replace(RunHead& head, const std::string& path) {
  return CheckWritablePath(head, path, "index data file", WriteWay::kReplace);
}
bool WritableDir(RunHead& head, const std::string& path) {
  return CheckWritableDirectory(head, path, "mail directory");
}

// Runs one helper and returns the line it printed.
std::string Finding(const Helper& helper, RunHead& head, const std::string& path, bool& ok) {
  testing::internal::CaptureStdout();
  ok = helper(head, path);
  return testing::internal::GetCapturedStdout();
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  // The walk enters the subdirectories, so they must be readable by the caller when it runs;
  // otherwise the iterator throws.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    names.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorted, two listings can be compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Check, EachKindOfPathGivesItsFinding) {
  TempDir dir;
  WriteFile(dir / "area/file.txt", "x");
  WriteFile(dir / "locked/file.txt", "x");
  WriteFile(dir / "readonly.log", "x");
  // Opening a FIFO with no peer would block, so a check that opened its path would hang on this
  // one.
  mkfifo((dir / "fifo").c_str(), 0600);
  // Run twice: before the first listing, which must enter "locked", and after the denied cases, so
  // that the owner can write and the second listing works.
  const auto openModes = [&] {
    chmod(dir.path().c_str(), 0755);
    chmod((dir / "area").c_str(), 0755);
    chmod((dir / "locked").c_str(), 0700);
  };
  chmod((dir / "area/file.txt").c_str(), 0644);
  chmod((dir / "readonly.log").c_str(), 0444);
  openModes();
  const std::vector<std::string> before = Listing(dir.path());
  // The modes shut out the owner as well: the cases hold for a normal user
  // running the tests and for nobody, whom root plays.
  chmod(dir.path().c_str(), 0555);
  // Mode 0555 lets everyone list and enter the directory but not add entries, which splits the
  // readable cases from the creatable ones.
  chmod((dir / "area").c_str(), 0555);
  // With mode 0 the directory itself can still be looked up through its parent, so it "can't be
  // read", while a file inside it fails at stat and "can't be found".
  chmod((dir / "locked").c_str(), 0);

  struct Case {
    Helper helper;
    std::string path;
    bool ok;
    std::string line;  // {D} stands for the directory
  };
  // For "gone/x.log" the first stat gives ENOENT and the parent's stat fails too, hence "no
  // directory"; for "area/file.txt/x.log" the first gives ENOTDIR, hence "can't be looked at".
  // Replacing "area/file.txt" reports the directory, because the owner test applies only in a
  // writable one.
  const std::vector<Case> kCases = {
      {Dir, "area", true, "ok: area ({D}/area) can be read.\n"},
      {Dir, "area/file.txt", false, "FAILED: area ({D}/area/file.txt) is not a directory!\n"},
      {Dir, "gone", false, "FAILED: area ({D}/gone) can't be found! (No such file or directory)\n"},
      {Dir, "locked", false, "FAILED: area ({D}/locked) can't be read! (Permission denied)\n"},
      {ReadFileCheck, "area/file.txt", true,
       "ok: index data file ({D}/area/file.txt) can be read.\n"},
      {ReadFileCheck, "area", false, "FAILED: index data file ({D}/area) is a directory!\n"},
      {ReadFileCheck, "fifo", false, "FAILED: index data file ({D}/fifo) is not a regular file!\n"},
      {ReadFileCheck, "locked/file.txt", false,
       "FAILED: index data file ({D}/locked/file.txt) can't be found! (Permission denied)\n"},
      {InPlace, "area/new.log", false,
       "FAILED: log file ({D}/area/new.log) can't be created in directory ({D}/area)! (Permission "
       "denied)\n"},
      {InPlace, "new.log", false,
       "FAILED: log file ({D}/new.log) can't be created in directory ({D})! (Permission denied)\n"},
      {InPlace, "gone/x.log", false,
       "FAILED: log file ({D}/gone/x.log) can't be created: no directory ({D}/gone)! (No such file "
       "or "
       "directory)\n"},
      {InPlace, "area/file.txt/x.log", false,
       "FAILED: log file ({D}/area/file.txt/x.log) can't be looked at! (Not a directory)\n"},
      {InPlace, "area", false, "FAILED: log file ({D}/area) is a directory!\n"},
      {InPlace, "fifo", false, "FAILED: log file ({D}/fifo) is not a regular file!\n"},
      {InPlace, "readonly.log", false,
       "FAILED: log file ({D}/readonly.log) can't be written! (Permission denied)\n"},
      {InPlace, "/dev/null", true, "ok: log file (/dev/null) can be written.\n"},
      {Replace, "area/file.txt", false,
       "FAILED: index data file ({D}/area/file.txt) can't be created in directory ({D}/area)! "
       "(Permission denied)\n"},
      {WritableDir, "area", false,
       "FAILED: mail directory ({D}/area) can't be written! (Permission denied)\n"},
      {WritableDir, "area/file.txt", false,
       "FAILED: mail directory ({D}/area/file.txt) is not a directory!\n"},
  };
  // The same paths for the owner, who may write them.
  const std::vector<Case> kOwnerCases = {
      {InPlace, "area/new.log", true, "ok: log file ({D}/area/new.log) can be created.\n"},
      {InPlace, "area/file.txt", true, "ok: log file ({D}/area/file.txt) can be written.\n"},
      {Replace, "area/file.txt", true,
       "ok: index data file ({D}/area/file.txt) can be replaced.\n"},
      {WritableDir, "area", true, "ok: mail directory ({D}/area) can be written.\n"},
  };
  // One head serves both tables, so its counters add up over them and are compared once at the
  // end.
  RunHead head;
  auto run = [&](const Case& c) {
    const std::string path = c.path.starts_with("/") ? c.path : dir / c.path;
    SCOPED_TRACE(path);
    bool ok = !c.ok;
    const std::string line = Finding(c.helper, head, path, ok);
    std::string expected = c.line;
    // Some lines hold the mark twice, as for "area/new.log", so the search repeats until none is
    // left. The 3 is the length of "{D}".
    for (std::size_t at; (at = expected.find("{D}")) != std::string::npos;) {
      expected.replace(at, 3, dir.path());
    }
    EXPECT_EQ(c.ok, ok);
    EXPECT_EQ(expected, line);
  };
  {
    // The block ends the guard's lifetime before openModes, whose chmod calls only the files'
    // owner or root may make.
    AsNobody nobody;
    for (const Case& c : kCases) run(c);
  }
  openModes();
  for (const Case& c : kOwnerCases) run(c);
  EXPECT_EQ(before, Listing(dir.path()));  // nothing was created, not even a probe
  int passed = 0, failed = 0;
  for (const auto* cases : {&kCases, &kOwnerCases}) {
    // Both branches are int variables, so the conditional yields the variable itself and ++ raises
    // the right one. The tables give 7 passed and 16 failed.
    for (const Case& c : *cases) ++(c.ok ? passed : failed);
  }
  EXPECT_EQ(passed, head.checksPassed);
  EXPECT_EQ(failed, head.checksFailed);
}

TEST(Check, PlacesUnderHomeAreWarnedOf) {
  TempDir dir;
  // The text of a path through this link doesn't begin with /home; only resolving it shows the
  // place, so it tests the second view in WarnIfUnderHome.
  std::filesystem::create_directory_symlink("/home", dir / "link");
  struct Case {
    std::string path;
    std::string workDir;
    bool warned;
  };
  // "../home/x" from "/srv" becomes "/srv/../home/x" and folds to "/home/x", so it warns.
  // "/home2/files" and "/srv/home/files" don't, since "home" has to be the whole first component.
  const std::vector<Case> kCases = {
      {"/home/fido/files", "/", true}, {"/home", "/", true},
      {"files", "/home/fido", true},   {"../home/x", "/srv", true},
      {dir / "link/x", "/", true},  // through a link
      {"/home2/files", "/", false},    {"/srv/home/files", "/", false},
      {"files", "/srv", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path + " in " + c.workDir);
    RunHead head;
    head.workDir = c.workDir;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.warned, WarnIfUnderHome(head, c.path, "area"));
    const std::string out = testing::internal::GetCapturedStdout();
    // The line shows the path as given, not joined with the work directory or resolved; without a
    // warning nothing at all is printed.
    EXPECT_EQ(c.warned ? "warning: area (" + c.path +
                             ") lies under /home, which the mailer's service can't see "
                             "(ProtectHome=yes).\n"
                       : "",
              out);
    EXPECT_EQ(c.warned ? 1 : 0, head.checksWarned);
  }
}

TEST(Check, SummaryAndStatus) {
  struct Case {
    int passed, failed, warned;
    bool configRead;
    int status;
  };
  // A warning alone leaves 0, one failure gives 1, and an unread configuration gives 1 although
  // all counters are 0.
  for (const Case& c : {Case{2, 0, 1, true, 0}, Case{2, 1, 0, true, 1}, Case{0, 0, 0, false, 1}}) {
    RunHead head;
    head.checksPassed = c.passed;
    head.checksFailed = c.failed;
    head.checksWarned = c.warned;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.status, FinishCheck(head, c.configRead));
    EXPECT_EQ("Check: " + std::to_string(c.passed) + " ok, " + std::to_string(c.failed) +
                  " failed, " + std::to_string(c.warned) + " warnings.\n",
              testing::internal::GetCapturedStdout());
  }
}

}  // namespace
