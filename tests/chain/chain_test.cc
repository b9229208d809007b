// SPDX-License-Identifier: MIT
// The whole chain of a file-request node: real files in a few areas,
// tulix-index writes the index from an index.cfg, two binkd nodes on
// 127.0.0.1 carry a request from A to B, B's binkd hands it to tulix-srif and
// sends what the response list names, and tulix-list writes the file list of
// the same areas from a list.cfg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/binkd_node.h"
#include "tests/testing.h"

namespace {

// Bounds for a hung program or session only, far beyond what one takes even
// under the sanitizers on a small, loaded machine.
constexpr auto kProgramTimeout = std::chrono::seconds(60);
constexpr auto kSessionTimeout = std::chrono::seconds(60);

// Runs a tulix program to its end (or kills it after kProgramTimeout).
ProgramResult RunBounded(const std::string& program, const std::vector<std::string>& args,
                         const std::string& output, const std::string& workDir) {
  Process process(program, args, output, workDir);
  ProgramResult result;
  result.status = process.Wait(kProgramTimeout).value_or(-2);
  result.out = ReadFile(output);
  return result;
}

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename());
  }
  return names;
}

// Bytes of every value, in an order that no text conversion leaves alone.
std::string BinaryContent(std::size_t size) {
  std::string content(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : content) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return content;
}

// The requestable entries of an index: every data line resolved to the
// full path of the file it sends, as tulix-srif resolves it: a directory
// field gets the name, then an alias "%n%" becomes the alias line at byte n
// (see format/index_format.h).
struct IndexEntry {
  std::string name;
  std::string path;
  std::optional<std::string> password;
};

std::vector<IndexEntry> ReadIndex(const std::string& base) {
  const std::string aliases = ReadFile(base + ".alias");
  std::vector<IndexEntry> entries;
  std::istringstream data(ReadFile(base + ".data"));
  for (std::string line; std::getline(data, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\x1f');) fields.push_back(field);
    EXPECT_GE(fields.size(), 2u) << line;
    if (fields.size() < 2) continue;
    IndexEntry entry{fields[0], fields[1], std::nullopt};
    if (fields.size() > 2) entry.password = fields[2];
    std::string& path = entry.path;
    if (path.ends_with('/')) path += entry.name;
    if (path.starts_with('%')) {
      const std::size_t close = path.find('%', 1);
      const std::size_t at = std::stoul(path.substr(1, close - 1));
      path = aliases.substr(at, aliases.find('\n', at) - at) + path.substr(close + 1);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The file names of every block of a file list, by the block's title: a
// block is a dash line, the title, an optional info line, a dash line, then
// one line per file that begins with its name.
std::map<std::string, std::set<std::string>> ListBlocks(const std::string& list) {
  std::vector<std::string> lines;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto isDashes = [](const std::string& line) {
    return !line.empty() && line.find_first_not_of('-') == std::string::npos;
  };
  std::map<std::string, std::set<std::string>> blocks;
  std::set<std::string>* current = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (isDashes(lines[i]) && i + 1 < lines.size()) {
      current = &blocks[lines[i + 1]];
      ++i;
      while (i + 1 < lines.size() && !isDashes(lines[i + 1])) ++i;  // the info line
      ++i;                                                          // the closing dashes
      continue;
    }
    if (current != nullptr && !lines[i].empty() && lines[i][0] != ' ') {
      current->insert(lines[i].substr(0, lines[i].find(' ')));
    }
  }
  return blocks;
}

std::uint16_t Get16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, access(kBinkd, X_OK)) << "binkd is required (scripts/install-deps.sh)";
    for (const char* sub : {"a/out", "a/in", "a/tmp", "b/out", "b/in", "b/tmp", "b/mail", "b/idx",
                            "b/lists", "node/areas/docs/old"}) {
      std::filesystem::create_directories(dir_ / sub);
    }
    // The nodelist area, with AutoMagic names.
    Area("nodelist", "Nodelist and diffs of zone 2",
         {{"NODELIST.352", std::string(40000, 'n') + "\n"}, {"NODEDIFF.352", "diff of day 352\n"}});
    // The documents, one level of subdirectories.
    Area("docs", "Documents",
         {{"readme.txt", "read me first\r\n"},
          {"guide.txt", std::string(5000, 'g')},
          {"tools.zip", BinaryContent(300000)}});
    Area("docs/old", "Old documents", {{"history.txt", "how it began\n"}});
    // For members only.
    Area("private", "Members only",
         {{"members.txt", "the members\n"}, {"roster.lst", "the roster\n"}});
    // The magic name TOOLS sends the tools archive.
    WriteFile(dir_ / "node/magic/TOOLS", dir_ / "node/areas/docs/tools.zip" + "\n");

    // Run from the node's top, like a cron job there: the areas are relative.
    WriteFile(dir_ / "node/index.cfg",
              "LogFile " + dir_ / "b/index.log" +
                  "\nSetMode PathAliases BinarySearch\nExclude files.bbs\nExclude dir.bbs\n"
                  "FileArea areas/nodelist AutoMagic\nFileArea areas/docs Depth 1\n"
                  "FileArea areas/private PW secret\nMagicPath magic\nIndex " +
                  dir_ / "b/idx/node" + "\n");
    const ProgramResult indexed =
        RunBounded(kIndexProgram, {"-c", "index.cfg"}, dir_ / "b/index.out", dir_ / "node");
    ASSERT_EQ(0, indexed.status) << indexed.out << ReadFile(dir_ / "b/index.log");
  }

  // An area directory with its files, a files.bbs describing them and a dir.bbs title.
  void Area(const std::string& name, const std::string& title,
            const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string area = dir_ / ("node/areas/" + name);
    std::string filesBbs;
    for (const auto& [file, content] : files) {
      WriteFile(area + "/" + file, content);
      filesBbs +=
          file + std::string(file.size() < 20 ? 21 - file.size() : 1, ' ') + "About " + file + "\n";
    }
    WriteFile(area + "/files.bbs", filesBbs);
    WriteFile(area + "/dir.bbs", title + "\n");
  }

  TempDir dir_;
};

// A asks B by exact name, by wildcard, by magic and AutoMagic name, and with
// and without the password of the protected area; the files that are due
// arrive whole in A's inbound with the netmail packet and the textmail, the
// protected files asked for without the password stay home.
TEST_F(ChainTest, RequestAnsweredThroughBinkd) {
  WriteFile(dir_ / "b/srif.cfg",
            "LogFile " + dir_ / "b/srif.log" + "\nAddress 2:5020/1@fidonet\nIndex " +
                dir_ / "b/idx/node" + "\nMailDir " + dir_ / "b/mail" +
                "\nSetMode BinarySearch NetMail TextMail LogRequest\n"
                "MailHeader \"Files of 2:5020/1\"\nLimit 2:5020/* Files 20 Bytes 1MB\n");
  const int portB = FreePort();
  WriteFile(dir_ / "b/binkd.cfg", AnsweringNodeConfig(dir_ / "b", portB, dir_ / "b/srif.cfg"));
  WriteFile(dir_ / "a/binkd.cfg", CallingNodeConfig(dir_ / "a", portB));
  // A's request file for B (net 5020 = 0x139c, node 1).
  WriteFile(dir_ / "a/out/139c0001.req",
            "NODELIST.352\r\n*.txt\r\nroster.lst\r\nmembers.txt !secret\r\nTOOLS\r\nNODEDIFF\r\n");

  Process nodeB(kBinkd, {"-s", dir_ / "b/binkd.cfg"}, dir_ / "b/stdout");
  ASSERT_TRUE(nodeB.Started());
  ASSERT_TRUE(AwaitListening(portB, std::chrono::seconds(30))) << ReadFile(dir_ / "b/stdout");
  const std::optional<int> status = PollOnce(dir_ / "a", kSessionTimeout);
  ASSERT_TRUE(status.has_value()) << "session did not end";
  EXPECT_EQ(0, *status) << ReadFile(dir_ / "a/binkd.log");
  nodeB.Stop();
  const std::string logA = ReadFile(dir_ / "a/binkd.log");
  EXPECT_NE(std::string::npos, logA.find("done (to 2:5020/1@fidonet, OK,")) << logA;

  // Every file due, byte for byte, and nothing of the protected area without its password.
  const std::map<std::string, std::string> sent = {
      {"NODELIST.352", "nodelist"}, {"guide.txt", "docs"},      {"history.txt", "docs/old"},
      {"readme.txt", "docs"},       {"members.txt", "private"}, {"tools.zip", "docs"},
      {"NODEDIFF.352", "nodelist"}};
  std::set<std::string> got = Names(dir_ / "a/in");
  for (const auto& [name, area] : sent) {
    ASSERT_EQ(1u, got.erase(name)) << name << "\n" << ReadFile(dir_ / "b/srif.log");
    EXPECT_EQ(ReadFile(dir_ / ("node/areas/" + area + "/" + name)),
              ReadFile(dir_ / ("a/in/" + name)))
        << name;
  }
  // What is left: the netmail packet and the textmail, nothing else.
  ASSERT_EQ(2u, got.size());
  const std::string packetName = *got.begin();
  const std::string textmailName = *got.rbegin();
  EXPECT_TRUE(packetName.ends_with(".pkt")) << packetName;
  EXPECT_TRUE(textmailName.starts_with("resp") && textmailName.ends_with(".txt")) << textmailName;

  // The textmail: every request with what it got; a protected file asked for
  // without the password is named with the reason.
  const std::string textmail = ReadFile(dir_ / ("a/in/" + textmailName));
  EXPECT_EQ(
      "Files of 2:5020/1\r\n"
      "\r\nRequested \"NODELIST.352\":\r\n  - NODELIST.352 (39 kBytes)\r\n"
      "\r\nRequested \"*.txt\":\r\n  - guide.txt (5000 Bytes)\r\n  - history.txt (13 Bytes)\r\n"
      "  - members.txt (password required)\r\n  - readme.txt (15 Bytes)\r\n"
      "\r\nRequested \"roster.lst\":\r\n  - roster.lst (password required)\r\n"
      "\r\nRequested \"members.txt\":\r\n  - members.txt (12 Bytes)\r\n"
      "\r\nRequested \"TOOLS\":\r\n  - tools.zip (292 kBytes)\r\n"
      "\r\nRequested \"NODEDIFF\":\r\n  - NODEDIFF.352 (16 Bytes)\r\n"
      "\r\nTotals:\r\n  - 7 files\r\n  - 336 kBytes\r\n",
      textmail);

  // The packet: from B to A's sysop, the same report as its message text.
  const std::string packet = ReadFile(dir_ / ("a/in/" + packetName));
  ASSERT_GT(packet.size(), 58u);
  EXPECT_EQ(1, Get16(packet, 0));      // from node
  EXPECT_EQ(2, Get16(packet, 2));      // to node
  EXPECT_EQ(2, Get16(packet, 18));     // packet type 2
  EXPECT_EQ(5020, Get16(packet, 20));  // from net
  EXPECT_EQ(5020, Get16(packet, 22));  // to net
  EXPECT_EQ(2, Get16(packet, 34));     // from zone
  EXPECT_EQ(2, Get16(packet, 36));     // to zone
  EXPECT_NE(std::string::npos, packet.find(std::string("Sysop A\0tulix\0Your Frequest\0", 28)));
  EXPECT_NE(std::string::npos, packet.find("\x01INTL 2:5020/2 2:5020/1\r\n"));
  EXPECT_TRUE(packet.ends_with(textmail + std::string("\0\0\0", 3)));

  // B made the reports for this request alone: sent and gone.
  EXPECT_TRUE(ReportNames(dir_ / "b/mail").empty());
  // Nothing of the areas moved.
  EXPECT_TRUE(FileExists(dir_ / "node/areas/docs/tools.zip"));
  const std::string srifLog = ReadFile(dir_ / "b/srif.log");
  EXPECT_NE(std::string::npos, srifLog.find("Password error for roster.lst")) << srifLog;
  EXPECT_NE(std::string::npos, srifLog.find("Password error for members.txt")) << srifLog;
  EXPECT_EQ("tulix-srif v3.05 ended.", LogLines(srifLog).back());
}

// tulix-list over the same areas: every block names exactly the files that
// the index made requestable from that directory.
TEST_F(ChainTest, FileListNamesWhatTheIndexOffers) {
  WriteFile(dir_ / "node/list.cfg",
            "LogFile " + dir_ / "b/list.log" +
                "\nDefine files.bbs NameFormat Long NameWidth 20 DescPos 22\n"
                "Define Filelist NameFormat Long NameWidth 20 SizePos 22 SizeWidth 7 "
                "SizeFormat Unit DatePos 30 DateFormat ISO DescPos 41 DescWidth 38\n"
                "Exclude files.bbs\nExclude dir.bbs\nInfoMode files.bbs dir.bbs\n"
                "FileList " +
                dir_ / "b/lists/allfiles.txt" +
                "\nAddText \"Files of 2:5020/1\"\n"
                "FileArea Nodelists Path areas/nodelist\n"
                "FileArea Documents Path areas/docs\n"
                "FileArea \"Old documents\" Path areas/docs/old\n"
                "FileArea Private Path areas/private Info \"Members only\"\n");
  const ProgramResult listed =
      RunBounded(kListProgram, {"-c", "list.cfg"}, dir_ / "b/list.out", dir_ / "node");
  ASSERT_EQ(0, listed.status) << listed.out << ReadFile(dir_ / "b/list.log");

  // What the index offers, by area directory; magic files are in no area.
  const std::map<std::string, std::string> titles = {
      {dir_ / "node/areas/nodelist", "Nodelists"},
      {dir_ / "node/areas/docs", "Documents"},
      {dir_ / "node/areas/docs/old", "Old documents"},
      {dir_ / "node/areas/private", "Private"}};
  std::map<std::string, std::set<std::string>> offered;
  for (const IndexEntry& entry : ReadIndex(dir_ / "b/idx/node")) {
    const std::filesystem::path path(entry.path);
    const auto title = titles.find(path.parent_path());
    if (title != titles.end()) offered[title->second].insert(path.filename());
    // The password of the protected area, on its entries alone.
    EXPECT_EQ(path.parent_path() == dir_ / "node/areas/private" ? "secret" : "",
              entry.password.value_or(""))
        << entry.name;
  }
  ASSERT_EQ(4u, offered.size());
  EXPECT_EQ((std::set<std::string>{"guide.txt", "readme.txt", "tools.zip"}), offered["Documents"]);

  const std::string list = ReadFile(dir_ / "b/lists/allfiles.txt");
  EXPECT_EQ(offered, ListBlocks(list)) << list;
  EXPECT_TRUE(list.starts_with("Files of 2:5020/1\n")) << list;
  EXPECT_NE(std::string::npos, list.find("About roster.lst")) << list;
}

}  // namespace
