// SPDX-License-Identifier: MIT
#include "tests/testing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

// Gives tests what they need to run programs on real files and examine the outcome. RunProgram
// starts a child process and returns its output and exit status, while the file helpers prepare
// and inspect what it works on, usually inside a TempDir. TempDir, AsNobody and LogCapture each
// change something in their constructor and undo it in their destructor, so their scope decides
// how long the change lasts. The log and check helpers normalise text for comparison: LogLines
// strips prefixes, and the check functions adjust expected findings when the effective user is
// root.
const char* const kSrifProgram = TULIX_SRIF_PROGRAM;
const char* const kIndexProgram = TULIX_INDEX_PROGRAM;
const char* const kListProgram = TULIX_LIST_PROGRAM;

std::string FindCommand(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    // The last entry has no colon, so find gives npos and min turns that into the length of the
    // rest. With "/bin::/opt" the lengths are 4, 0 and 4, and the empty middle entry is skipped.
    const std::size_t colon = std::min(rest.find(':'), rest.size());
    const std::string candidate = std::string(rest.substr(0, colon)) + "/" + name;
    if (colon > 0 && access(candidate.c_str(), X_OK) == 0) return candidate;
    // Drops the entry and its colon; the min keeps the last entry, which has no colon, from
    // running past the end.
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  return "";
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir) {
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    const int nullInput = open("/dev/null", O_RDONLY);
    dup2(nullInput, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // Status 127 stands for a failed chdir as well as a failed execv. _exit leaves the parent's
    // copied stdio buffers unflushed and runs no destructors in the child.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    // The pointers borrow from program and args, which stay alive until execv replaces the
    // process.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent must drop its write ends, or read would never report end of file and the loop below
  // would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  ProgramResult result;
  // Both pipes are drained together: reading one to its end first could deadlock with a child
  // blocked on the other, full one.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so the finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tulix-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave directories without permissions behind: give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The mode is restored before increment descends into the directory. Symlinks are left out
    // because chmod follows them and would change a target that may lie outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
  // The iterator yields only what is below path_, so the top directory needs its own chmod.
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("write " + path);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string FullDevice(const TempDir& dir) {
  const std::string path = dir / "full";
  struct stat full {};
  if (stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode) &&
      mknod(path.c_str(), S_IFCHR | 0666, full.st_rdev) == 0) {
    // On a nodev file system mknod can succeed although the node cannot be opened, so a trial open
    // decides whether to keep it.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    unlink(path.c_str());
  }
  return "/dev/full";
}

bool FileExists(const std::string& path) {
  struct stat status {};
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ReportNames(const std::string& mailDir) {
  std::vector<std::string> names = DirectoryNames(mailDir);
  std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
  return names;
}

// Only the effective user changes; the real user stays root, which lets the destructor switch
// back. switched_ stays false for ordinary users and after a failed switch.
AsNobody::AsNobody() : switched_(geteuid() == 0 && seteuid(65534) == 0) {}

AsNobody::~AsNobody() {
  if (switched_ && seteuid(0) != 0) std::abort();
}

std::vector<std::string> LogLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The first mark ends the prefix, so a later "]: " in the message survives: "[42]: a]: b"
    // becomes "a]: b". Lines without a mark are kept whole.
    const std::size_t mark = line.find("]: ");
    lines.push_back(mark == std::string::npos ? line : line.substr(mark + 3));
  }
  return lines;
}

const ProgramInfo LogCapture::kTestProgram = {"tulix-test",       "Usage: tulix-test [options]",
                                              "test.cfg",         SrifOption::kNone,
                                              LogLocking::kPlain, UnknownWord::kSetting};

LogCapture::LogCapture(const ProgramInfo& program) {
  SetUpRun(head_, program);
  head_.pid = getpid();
  head_.logFile.reset(std::tmpfile());
}

LogCapture::~LogCapture() { TearDownRun(); }

std::vector<std::string> LogCapture::Lines() {
  std::FILE* file = head_.logFile.get();
  std::fflush(file);
  // The position equals the file's size because the stream is always left at its end, here by the
  // fseek below, which also makes later messages append.
  const long end = std::ftell(file);
  std::string text(static_cast<std::size_t>(end), '\0');
  std::rewind(file);
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  text.resize(got);
  std::fseek(file, 0, SEEK_END);
  return LogLines(text);
}

namespace {
constexpr const char* kRootWarning =
    "warning: running as root without RunAs: what a run writes will belong to root.";
}  // namespace

std::string CheckSummaryForThisUser(int ok, int failed, int warnings) {
  if (geteuid() == 0) ++warnings;
  return "Check: " + std::to_string(ok) + " ok, " + std::to_string(failed) + " failed, " +
         std::to_string(warnings) + " warnings.";
}

std::vector<std::string> CheckLinesForThisUser(std::vector<std::string> findings) {
  if (geteuid() != 0) return findings;
  findings.insert(findings.begin(), kRootWarning);
  // The insert above guarantees an element, so back() is valid even for empty findings; the
  // warning then fails to match the pattern and stays as it is.
  std::string& summary = findings.back();
  int ok = 0, failed = 0, warnings = 0;
  if (std::sscanf(summary.c_str(), "Check: %d ok, %d failed, %d warnings.", &ok, &failed,
                  &warnings) == 3) {
    summary = CheckSummaryForThisUser(ok, failed, warnings);
  }
  return findings;
}
