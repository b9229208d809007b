// tulix-srif behind a real mailer: two binkd nodes on 127.0.0.1. Node A puts
// a request file in its outbound and polls node B; B's binkd hands the
// received request to tulix-srif through its exec hook with the SRIF macro
// and sends what the response list names, in the same session.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing.h"

namespace {

constexpr const char* kBinkd = "/usr/sbin/binkd";
constexpr auto kSessionTimeout = std::chrono::seconds(60);
constexpr auto kStopTimeout = std::chrono::seconds(5);

// A port on 127.0.0.1 that was free a moment ago.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no free port";
  }
  close(s);
  return ntohs(address.sin_port);
}

bool Listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return connected;
}

// One binkd started by the test, in a process group of its own so that the
// session children it forks (and the tulix-srif they run) end with it. The
// group is signalled by the id of the process we started, never by a name.
class Binkd {
 public:
  Binkd(const std::vector<std::string>& args, const std::string& output) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> argv = {const_cast<char*>(kBinkd)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(kBinkd, argv.data());
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
  }
  ~Binkd() { Stop(); }
  Binkd(const Binkd&) = delete;
  Binkd& operator=(const Binkd&) = delete;

  // The exit status, or none when it did not end in time.
  std::optional<int> Wait(std::chrono::steady_clock::duration timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      // Look without reaping: while binkd is a zombie its id (and so its
      // group's) cannot be taken by another process.
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_) {
        kill(-pid_, SIGTERM);  // whatever it left behind in its group
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    if (!Wait(kStopTimeout)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class BinkdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, access(kBinkd, X_OK)) << "binkd is required (scripts/install-deps.sh)";
    for (const char* sub :
         {"a/out", "a/in", "a/tmp", "b/out", "b/in", "b/tmp", "b/mail", "b/idx"}) {
      std::filesystem::create_directories(dir_ / sub);
    }
    WriteFile(dir_ / "areas/pub/NODELIST.352", "nodelist for day 352\n");
    WriteFile(dir_ / "areas/pub/readme.txt", std::string(3000, 'r'));
    WriteFile(dir_ / "areas/private/members.txt", "the members\n");
    WriteFile(dir_ / "b/index.cfg",
              "SetMode PathAliases BinarySearch\nFileArea " + dir_ / "areas/pub" + "\nFileArea " +
                  dir_ / "areas/private" + " PW secret\nIndex " + dir_ / "b/idx/all" + "\n");
    const ProgramResult indexed = RunProgram(kIndexProgram, {"-c", dir_ / "b/index.cfg"});
    ASSERT_EQ(0, indexed.status) << indexed.out;

    portB_ = FreePort();
    WriteFile(dir_ / "b/binkd.cfg",
              "domain fidonet " + dir_ / "b/out" + " 2\naddress 2:5020/1@fidonet\n" +
                  "sysname B\nsysop \"Sysop B\"\nlocation here\nnodeinfo TCP,BINKP\n" + "iport " +
                  std::to_string(portB_) + "\nbindaddr 127.0.0.1\n" + "log " +
                  dir_ / "b/binkd.log" + "\nloglevel 4\nconlog 0\ninbound " + dir_ / "b/in" +
                  "\ninbound-nonsecure " + dir_ / "b/in" + "\ntemp-inbound " + dir_ / "b/tmp" +
                  "\npid-file " + dir_ / "b/binkd.pid" + "\nnode 2:5020/2@fidonet - pw\n" +
                  "exec \"" + kSrifProgram + " -c " + dir_ / "b/srif.cfg" + " -s *S\" *.req\n");
    WriteFile(dir_ / "a/binkd.cfg",
              "domain fidonet " + dir_ / "a/out" + " 2\naddress 2:5020/2@fidonet\n" +
                  "sysname A\nsysop \"Sysop A\"\nlocation there\nnodeinfo TCP,BINKP\n" + "log " +
                  dir_ / "a/binkd.log" + "\nloglevel 4\nconlog 0\ninbound " + dir_ / "a/in" +
                  "\ninbound-nonsecure " + dir_ / "a/in" + "\ntemp-inbound " + dir_ / "a/tmp" +
                  "\npid-file " + dir_ / "a/binkd.pid" +
                  "\nnode 2:5020/1@fidonet 127.0.0.1:" + std::to_string(portB_) + " pw\n");
    Reports("SetMode NetMail TextMail LogRequest\n");

    nodeB_.emplace(std::vector<std::string>{"-s", dir_ / "b/binkd.cfg"}, dir_ / "b/stdout");
    ASSERT_TRUE(nodeB_->Started());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening(portB_) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(Listening(portB_)) << ReadFile(dir_ / "b/stdout");
  }

  void TearDown() override {
    if (nodeB_) nodeB_->Stop();
  }

  void Reports(const std::string& modes) {
    WriteFile(dir_ / "b/srif.cfg", "LogFile " + dir_ / "b/srif.log" +
                                       "\nAddress 2:5020/1@fidonet\nIndex " + dir_ / "b/idx/all" +
                                       "\nMailDir " + dir_ / "b/mail" + "\n" + modes);
  }

  // One session of A with B, carrying `requests` as A's request file for B
  // (net 5020 = 0x139c, node 1). Returns A's exit status.
  int Poll(const std::string& requests) {
    std::filesystem::remove_all(dir_ / "a/in");
    std::filesystem::create_directories(dir_ / "a/in");
    WriteFile(dir_ / "a/out/139c0001.req", requests);
    Binkd nodeA({"-p", "-P", "2:5020/1@fidonet", dir_ / "a/binkd.cfg"}, dir_ / "a/stdout");
    const std::optional<int> status = nodeA.Wait(kSessionTimeout);
    EXPECT_TRUE(status.has_value()) << "session did not end";
    return status.value_or(-1);
  }

  std::string SessionEnd() const {
    const std::string log = ReadFile(dir_ / "a/binkd.log");
    const std::size_t done = log.rfind("done (to 2:5020/1@fidonet, ");
    return done == std::string::npos ? "" : log.substr(done, 30);
  }

  TempDir dir_;
  int portB_ = 0;
  std::optional<Binkd> nodeB_;
};

TEST_F(BinkdTest, RequestedFilesAndBothReportsArrive) {
  ASSERT_EQ(0, Poll("NODELIST.352\nreadme.txt\nmembers.txt !secret\n"));
  EXPECT_EQ("done (to 2:5020/1@fidonet, OK,", SessionEnd());
  const std::vector<std::string> got = Names(dir_ / "a/in");
  // Sorted: the packet's hex name, the three files, the textmail.
  ASSERT_EQ(5u, got.size()) << ReadFile(dir_ / "b/binkd.log");
  EXPECT_EQ((std::vector<std::string>{"NODELIST.352", "members.txt", "readme.txt"}),
            std::vector<std::string>(got.begin() + 1, got.begin() + 4));
  EXPECT_EQ(ReadFile(dir_ / "areas/pub/NODELIST.352"), ReadFile(dir_ / "a/in/NODELIST.352"));
  EXPECT_EQ(ReadFile(dir_ / "areas/pub/readme.txt"), ReadFile(dir_ / "a/in/readme.txt"));
  EXPECT_EQ(ReadFile(dir_ / "areas/private/members.txt"), ReadFile(dir_ / "a/in/members.txt"));
  EXPECT_TRUE(got[0].ends_with(".pkt"));
  EXPECT_TRUE(got[4].starts_with("resp") && got[4].ends_with(".txt"));
  const std::string textmail = ReadFile(dir_ / ("a/in/" + got[4]));
  EXPECT_NE(std::string::npos, textmail.find("  - members.txt (12 Bytes)\r\n"));
  EXPECT_NE(std::string::npos, ReadFile(dir_ / ("a/in/" + got[0])).find(textmail));
  // The packet and the textmail were made for this request alone: sent, gone.
  EXPECT_TRUE(Names(dir_ / "b/mail").empty());
  // The area files stay where they are.
  EXPECT_TRUE(FileExists(dir_ / "areas/pub/NODELIST.352"));
  EXPECT_EQ("tulix-srif v3.05 ended.", LogLines(ReadFile(dir_ / "b/srif.log")).back());
}

TEST_F(BinkdTest, PasswordProtectedFileOnlyWithTheRightPassword) {
  Reports("");
  ASSERT_EQ(0, Poll("members.txt !wrong\nmembers.txt\n"));
  EXPECT_EQ("done (to 2:5020/1@fidonet, OK,", SessionEnd());
  EXPECT_TRUE(Names(dir_ / "a/in").empty());
  ASSERT_EQ(0, Poll("members.txt !secret\n"));
  EXPECT_EQ(std::vector<std::string>{"members.txt"}, Names(dir_ / "a/in"));
}

TEST_F(BinkdTest, MissingFileSendsNothingAndTheSessionEndsNormally) {
  Reports("");
  ASSERT_EQ(0, Poll("no-such-file.zip\n"));
  EXPECT_EQ("done (to 2:5020/1@fidonet, OK,", SessionEnd());
  EXPECT_TRUE(Names(dir_ / "a/in").empty());
  const std::vector<std::string> log = LogLines(ReadFile(dir_ / "b/srif.log"));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ("Totals: 0 files / 0 Bytes", log[log.size() - 2]);
  EXPECT_EQ("tulix-srif v3.05 ended.", log.back());
}

}  // namespace
