// SPDX-License-Identifier: MIT
// The netmail of a caller with a UTF-8 name, tossed by the tossers our users
// run beside us: crashmail into a *.msg netmail area, and ifgate's iftoss
// into an RFC 822 mail. Each must read the packet whole, keep the name and
// the text, and see the character set the packet names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "srif/test_index.h"
#include "tests/testing.h"

namespace {

// A hex escape takes in every hex digit after it, so a literal has to be split where one follows,
// as in the MailFooter below; here an r and an l end the escapes. The name has 13 characters in 15
// bytes and fits the 36-byte name field of a *.msg file.
const std::string kName = "J\xc3\xbcrgen M\xc3\xbcller";  // "Jürgen Müller"

// Who asks, and how the session went.
struct Caller {
  std::string aka = "2:5020/2@fidonet";
  std::string sysop = kName;  // as binkd writes it into the SRIF
  const char* status = "UNPROTECTED";
  std::string config;  // more lines of srif.cfg
};

// One answered request with a netmail, in a fresh directory.
class Answer {
 public:
  explicit Answer(const Caller& caller = {}) {
    WriteFile(dir_ / "area/readme.txt", "r");
    WriteTestIndex(dir_ / "index/all", {{"readme.txt", "%0%/", {}}}, {dir_ / "area"});
    mkdir((dir_ / "mail").c_str(), 0700);
    WriteFile(dir_ / "srif.cfg", "Address 2:5020/1@fidonet\nIndex " + dir_ / "index/all" +
                                     "\nMailDir " + dir_ / "mail" +
                                     "\nSetMode NetMail\nMailFooter \"Gr\xc3\xbc\xc3\x9f" +
                                     "e aus Moskau\"\n" + caller.config);
    WriteFile(dir_ / "in/x.req", "readme.txt\r\n");
    WriteFile(dir_ / "in/x.srif", "Sysop " + caller.sysop + "\nAKA " + caller.aka +
                                      "\nBaud 115200\nTime -1\nRequestList " + dir_ / "in/x.req" +
                                      "\nResponseList " + dir_ / "in/x.rsp" + "\nRemoteStatus " +
                                      caller.status + "\n");
    const ProgramResult result = RunProgram(
        kSrifProgram, {"-c", dir_ / "srif.cfg", "-s", dir_ / "in/x.srif", "-l", dir_ / "srif.log"});
    EXPECT_EQ(0, result.status) << ReadFile(dir_ / "srif.log");
    for (const std::string& name : ReportNames(dir_ / "mail")) packet_ = dir_ / ("mail/" + name);
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  const std::string& packet() const { return packet_; }

 private:
  // Removed together with this object, and packet_ names a file inside it, so the Answer has to
  // live until the tosser has run.
  TempDir dir_;
  std::string packet_;
};

// The first NUL-terminated string at `offset`.
std::string Field(const std::string& bytes, std::size_t offset) {
  // A field cut off by the end of the file ends at the string's own terminator, and an offset at
  // or past the end gives an empty string, so a short message fails the comparison.
  return offset < bytes.size() ? std::string(bytes.c_str() + offset) : "";
}

// The full path of `program` on PATH; empty when it is not there.
std::string OnPath(const char* program) {
  // The name goes in as $0, so the shell does not parse it as part of the script.
  const ProgramResult found = RunProgram("/bin/sh", {"-c", "command -v \"$0\"", program});
  std::string path = found.status == 0 ? found.out : "";
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

// What crashmail made of the answer's packet.
struct Tossed {
  ProgramResult result;
  std::vector<std::string> messages;  // *.msg files of its netmail area
  std::vector<std::string> bad;       // its bad area
  std::vector<std::string> inbound;   // what stayed in its inbound (a refused packet: *.bad)
  std::string log;
};

// Runs crashmail as the system `aka`, the answer's packet in its inbound;
// `prefs` adds lines to its configuration.
Tossed CrashmailToss(const Answer& answer, const std::string& crashmail, const std::string& aka,
                     const std::string& prefs = "") {
  const std::string packetName = std::filesystem::path(answer.packet()).filename();
  WriteFile(answer / ("cm/in/" + packetName), ReadFile(answer.packet()));
  for (const char* sub : {"cm/out", "cm/tmp", "cm/netmail", "cm/bad"}) {
    std::filesystem::create_directories(answer / sub);
  }
  const std::string cm = answer / "cm";
  WriteFile(cm + "/crashmail.prefs",
            "SYSOP \"" + kName + "\"\nLOGFILE \"" + cm + "/log\"\nLOGLEVEL 6\nINBOUND \"" + cm +
                "/in\"\nOUTBOUND \"" + cm + "/out\"\nTEMPDIR \"" + cm + "/tmp\"\nCREATEPKTDIR \"" +
                cm + "/tmp\"\nPACKETDIR \"" + cm + "/out\"\nDUPEFILE \"" + cm +
                "/dupes\" 200\nSTATSFILE \"" + cm + "/stats\"\n" + prefs + "AKA " + aka +
                "\nDOMAIN \"fidonet\"\nNETMAIL \"NETMAIL\" " + aka + " MSG \"" + cm +
                "/netmail\"\nAREA \"BAD\" " + aka + " MSG \"" + cm + "/bad\"\n");
  Tossed tossed;
  tossed.result = RunProgram(crashmail, {"SETTINGS", cm + "/crashmail.prefs", "TOSS"}, cm);
  for (const std::string& name : DirectoryNames(cm + "/netmail")) {
    tossed.messages.push_back(cm + "/netmail/" + name);
  }
  tossed.bad = DirectoryNames(cm + "/bad");
  tossed.inbound = DirectoryNames(cm + "/in");
  tossed.log = ReadFile(cm + "/log");
  return tossed;
}

TEST(PacketTossers, CrashmailImportsTheNetmailWithTheNameAndTheCharacterSet) {
  const std::string crashmail = OnPath("crashmail");
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
  Answer answer;
  ASSERT_FALSE(answer.packet().empty());
  const Tossed tossed = CrashmailToss(answer, crashmail, "2:5020/2");
  ASSERT_EQ(0, tossed.result.status) << tossed.result.out << tossed.result.err;
  ASSERT_EQ(1u, tossed.messages.size()) << tossed.result.out;
  EXPECT_TRUE(tossed.bad.empty());
  // A *.msg file: from-name, to-name and subject at 0, 36 and 72; text at 190.
  const std::string message = ReadFile(tossed.messages[0]);
  EXPECT_EQ("tulix", Field(message, 0));
  EXPECT_EQ(kName, Field(message, 36));
  EXPECT_EQ("Your Frequest", Field(message, 72));
  const std::string text = Field(message, 190);
  EXPECT_NE(std::string::npos, text.find("\1CHRS: UTF-8 4\r\n"));
  EXPECT_NE(std::string::npos,
            text.find("Requested \"readme.txt\":\r\n  - readme.txt (1 Bytes)\r\n"));
  EXPECT_NE(std::string::npos, text.find("Gr\xc3\xbc\xc3\x9f"
                                         "e aus Moskau\r\n"));
}

// A type 2 header has no point fields: a tosser that checks the packet's
// destination, run as the point, would refuse a packet to its boss.
TEST(PacketTossers, CrashmailAsThePointThatChecksTheDestinationImportsTheNetmail) {
  const std::string crashmail = OnPath("crashmail");
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
  Caller point;
  point.aka = "2:5020/2.7@fidonet";
  point.sysop = "Jo\\x5ce Doe";  // binkd's escape of "Jo\e Doe"
  Answer answer(point);
  ASSERT_FALSE(answer.packet().empty());
  const Tossed tossed = CrashmailToss(answer, crashmail, "2:5020/2.7", "CHECKPKTDEST\n");
  ASSERT_EQ(0, tossed.result.status) << tossed.result.out << tossed.result.err;
  ASSERT_EQ(1u, tossed.messages.size()) << tossed.log;
  EXPECT_TRUE(tossed.bad.empty());
  EXPECT_TRUE(tossed.inbound.empty()) << tossed.log;
  EXPECT_NE(std::string::npos, tossed.log.find("from 2:5020/1.0")) << tossed.log;
  EXPECT_NE(std::string::npos, tossed.log.find(") / 4d\n")) << tossed.log;  // type 2+
  const std::string message = ReadFile(tossed.messages[0]);
  EXPECT_EQ("Jo\\e Doe", Field(message, 36));  // the caller's name, one backslash
  EXPECT_NE(std::string::npos, Field(message, 190).find("\1TOPT 7\r\n"));
}

// A link whose tosser keeps a packet password for us gets it in the answers
// of its password sessions; an unprotected caller claiming the address does
// not, and the tosser refuses that packet.
TEST(PacketTossers, CrashmailKeepingAPacketPasswordImportsTheAnswersOfProtectedSessions) {
  const std::string crashmail = OnPath("crashmail");
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
  struct Case {
    const char* status;
    bool imported;
  };
  for (const Case& c : {Case{"PROTECTED", true}, Case{"UNPROTECTED", false}}) {
    SCOPED_TRACE(c.status);
    Caller caller;
    caller.status = c.status;
    caller.config = "PacketPassword 2:5020/3* other\nPacketPassword 2:5020/2.0* Secret8\n";
    Answer answer(caller);
    ASSERT_FALSE(answer.packet().empty());
    const Tossed tossed =
        CrashmailToss(answer, crashmail, "2:5020/2", "NODE 2:5020/1 \"\" \"Secret8\"\n");
    EXPECT_EQ(c.imported ? 1u : 0u, tossed.messages.size()) << tossed.log;
    EXPECT_EQ(c.imported, tossed.log.find("Wrong password") == std::string::npos) << tossed.log;
    // The password is the link's secret: never in our log.
    EXPECT_EQ(std::string::npos, ReadFile(answer / "srif.log").find("Secret8"));
  }
}

// Also to a point: iftoss reads the type 2+ header as well.
TEST(PacketTossers, IftossGatesTheNetmailWithTheNameAndTheCharacterSet) {
  const std::string iftoss = TULIX_IFGATE_DIR "/usr/lib/ifmail/iftoss";
  if (access(iftoss.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "no iftoss at " << iftoss
                 << ": scripts/fetch-ifgate.sh unpacks it from the Debian package ifgate";
  }
  for (const char* aka : {"2:5020/2@fidonet", "2:5020/2.7@fidonet"}) {
    SCOPED_TRACE(aka);
    Caller caller;
    caller.aka = aka;
    Answer answer(caller);
    ASSERT_FALSE(answer.packet().empty());
    const std::string gate = answer / "gate";
    for (const char* sub : {"gate/in", "gate/out"}) {
      std::filesystem::create_directories(answer / sub);
    }
    // iftoss hands every mail to "sendmail": here a script that keeps it.
    WriteFile(gate + "/sendmail", "#!/bin/sh\ncat >> \"" + gate + "/mail\"\n");
    chmod((gate + "/sendmail").c_str(), 0755);
    WriteFile(gate + "/Areas", "");
    WriteFile(gate + "/config", "address " + std::string(aka) + "\nlogfile " + gate +
                                    "/log\nerrfile " + gate + "/err\ndebugfile " + gate +
                                    "/debug\nsendmail " + gate +
                                    "/sendmail\nmyfqdn example.org\noutbound " + gate +
                                    "/out\ninbound " + gate + "/in\nareas " + gate + "/Areas\n");
    const ProgramResult result = RunProgram(
        "/bin/sh",
        {"-c", "exec \"$0\" -I \"$1\" < \"$2\"", iftoss, gate + "/config", answer.packet()}, gate);
    ASSERT_EQ(0, result.status) << result.out << result.err << ReadFile(gate + "/err");
    const std::string log = ReadFile(gate + "/log");
    EXPECT_NE(std::string::npos, log.find("1 netmail messages processed")) << log;
    const std::string mail = ReadFile(gate + "/mail");
    EXPECT_NE(std::string::npos, mail.find("\nX-FTN-CHRS: UTF-8\n")) << mail;
    EXPECT_NE(std::string::npos, mail.find("\nContent-Type: text/plain; charset=utf-8\n")) << mail;
    EXPECT_NE(std::string::npos, mail.find("\nTo: " + kName + " <")) << mail;
    EXPECT_NE(std::string::npos, mail.find("\nSubject: Your Frequest\n")) << mail;
    EXPECT_NE(std::string::npos, mail.find("Requested \"readme.txt\":\n  - readme.txt (1 Bytes)\n"))
        << mail;
    EXPECT_NE(std::string::npos, mail.find("Gr\xc3\xbc\xc3\x9f"
                                           "e aus Moskau"))
        << mail;
  }
}

}  // namespace
