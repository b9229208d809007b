// SPDX-License-Identifier: MIT
#include "srif/packet.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/values.h"
#include "srif/mail_dir.h"
#include "srif/msgid.h"
#include "srif/report.h"
#include "srif/responder_config.h"
#include "srif/srif_reader.h"

namespace {

constexpr std::uint16_t kPacketType = 2;
// Type 2+ (FSC-0039): the capability word says so, and its byte-swapped copy
// at offset 40 lets a reader tell it from a type 2 header's fill.
constexpr std::uint16_t kCapabilityWord = 0x0001;
constexpr std::uint16_t kCapabilityCopy = 0x0100;
constexpr std::size_t kPasswordOffset = 26;
constexpr std::uint16_t kMessageType = 2;
constexpr std::uint16_t kAttributePrivate = 0x0001;
constexpr unsigned char kProductCode = 0xFE;
// Offset 14 plus the 20 bytes of the field gives 34, the whole kMessageHeaderSize.
constexpr std::size_t kDateFieldOffset = 14;
constexpr std::size_t kDateFieldSize = 20;  // 19 characters and the NUL
constexpr const char* kFromName = "tulix";
constexpr const char* kSubject = "Your Frequest";
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rooms of the kludge lines, terminator included.
constexpr std::size_t kIntlRoom = 50;
// A five-digit point fits: "FMPT 65535", CR LF and the terminator take 13 bytes.
constexpr std::size_t kPointRoom = 15;
// The fixed parts, the eight hex digits, CR LF and the terminator take 19 bytes, which leaves 31
// for the address text before the line is cut.
constexpr std::size_t kMsgidRoom = 50;
constexpr std::size_t kChrsRoom = 20;
// The fixed text, CR LF and the terminator take 14 bytes, which leaves 16 for the version.
constexpr std::size_t kPidRoom = 30;

// The to-name field: the caller's name with its control bytes (a NUL among
// them) escaped as the logs show them, a backslash as it is, cut at the
// field's room between whole escapes and whole UTF-8 characters.
std::string ToName(const ResponderState& state) {
  const std::string name = SysopName(state.session);
  std::string field;
  for (std::size_t at = 0; at < name.size();) {
    const unsigned char byte = static_cast<unsigned char>(name[at]);
    std::size_t length = 1;
    std::string unit;
    if (byte < 0x20 || byte == 0x7F) {
      unit = EscapeControls(name.substr(at, 1));
    } else {
      length = std::max<std::size_t>(1, Utf8SequenceLength(name, at));
      unit = name.substr(at, length);
    }
    if (field.size() + unit.size() > kMaxToNameLength) break;
    field += unit;
    at += length;
  }
  return field;
}

// Low byte first, whatever the byte order of the machine: 5020 is 0x139C and is stored as 9C 13.
// Bits above the lowest 16 are dropped.
void Put16(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

std::array<unsigned char, kPacketHeaderSize> PacketHeader(const ResponderState& state) {
  const FtnAddress& from = *state.ourAddress;
  const FtnAddress& to = *state.remoteAddress;
  const std::tm& tm = state.startTm;
  std::array<unsigned char, kPacketHeaderSize> header{};
  Put16(&header[0], from.node);
  Put16(&header[2], to.node);
  Put16(&header[4], static_cast<unsigned>(tm.tm_year + 1900));
  Put16(&header[6], static_cast<unsigned>(tm.tm_mon));
  Put16(&header[8], static_cast<unsigned>(tm.tm_mday));
  Put16(&header[10], static_cast<unsigned>(tm.tm_hour));
  Put16(&header[12], static_cast<unsigned>(tm.tm_min));
  Put16(&header[14], static_cast<unsigned>(tm.tm_sec));
  Put16(&header[18], kPacketType);
  Put16(&header[20], from.net);
  Put16(&header[22], to.net);
  header[24] = kProductCode;
  const std::string password = PacketPasswordFor(state);
  std::memcpy(&header[kPasswordOffset], password.data(),
              std::min(password.size(), kPacketPasswordLength));
  Put16(&header[34], from.zone);
  Put16(&header[36], to.zone);
  // The type 2+ tail: a type 2 reader sees fill, a type 2+ reader the points.
  Put16(&header[40], kCapabilityCopy);
  Put16(&header[44], kCapabilityWord);
  Put16(&header[46], from.zone);
  Put16(&header[48], to.zone);
  Put16(&header[50], from.point);
  Put16(&header[52], to.point);
  return header;
}

// The fixed part of the message, its date field and the three names.
std::string MessageHeader(const ResponderState& state) {
  const FtnAddress& from = *state.ourAddress;
  const FtnAddress& to = *state.remoteAddress;
  const std::tm& tm = state.startTm;
  std::string message(kMessageHeaderSize, '\0');
  unsigned char* bytes = reinterpret_cast<unsigned char*>(message.data());
  Put16(bytes + 0, kMessageType);
  Put16(bytes + 2, from.node);
  Put16(bytes + 4, to.node);
  Put16(bytes + 6, from.net);
  Put16(bytes + 8, to.net);
  Put16(bytes + 10, kAttributePrivate);
  char date[64];
  const int month = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
  std::snprintf(date, sizeof date, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, kMonths[month],
                tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  const std::string dateText = std::string(date).substr(0, kDateFieldSize - 1);
  message.replace(kDateFieldOffset, dateText.size(), dateText);
  message.append(ToName(state));
  message.push_back('\0');
  message.append(kFromName);
  message.push_back('\0');
  message.append(kSubject);
  message.push_back('\0');
  return message;
}

// One kludge line: 0x01, the text composed in its room. A text cut at the
// room still ends with CR LF, so the next kludge stays a line of its own.
void AppendKludge(std::string& block, std::size_t room, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void AppendKludge(std::string& block, std::size_t room, const char* format, ...) {
  char text[kTextBufferSize];
  std::va_list arguments;
  va_start(arguments, format);
  // `room` must not exceed the size of `text`. The result is the length the uncut line would have
  // had, which is how the cut is noticed below.
  const int length = std::vsnprintf(text, room, format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  std::string line(text);
  // With room 15 and a line of 20, `text` holds 14 characters, and the last two of them give way
  // to CR LF.
  if (static_cast<std::size_t>(length) >= room && line.size() >= 2) {
    line.replace(line.size() - 2, 2, "\r\n");
  }
  block.push_back('\x01');
  block.append(line);
}

// `utf8`: the text of the message is UTF-8 (IsUtf8Text), else Latin-1 is named.
std::string Kludges(const ResponderState& state, bool utf8, std::uint32_t msgidSerial) {
  const FtnAddress& from = *state.ourAddress;
  const FtnAddress& to = *state.remoteAddress;
  std::string block;
  AppendKludge(block, kIntlRoom, "INTL %u:%u/%u %u:%u/%u\r\n", to.zone, to.net, to.node, from.zone,
               from.net, from.node);
  if (from.point != 0) AppendKludge(block, kPointRoom, "FMPT %u\r\n", from.point);
  if (to.point != 0) AppendKludge(block, kPointRoom, "TOPT %u\r\n", to.point);
  AppendKludge(block, kMsgidRoom, "MSGID: %s %08x\r\n", from.text.c_str(),
               static_cast<unsigned>(msgidSerial));
  AppendKludge(block, kChrsRoom, utf8 ? "CHRS: UTF-8 4\r\n" : "CHRS: LATIN-1 2\r\n");
  AppendKludge(block, kPidRoom, "%s\r\n", PidKludge().c_str());
  return block;
}

bool WriteAll(std::FILE* file, const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, file) == size;
}

// The report text, composed in memory so that its character set is known
// before the kludges are written. None when no memory stream can be made.
std::optional<std::string> ReportText(const ResponderState& state) {
  char* data = nullptr;
  std::size_t size = 0;
  // The stream sets `data` and `size` dependably only on a flush or close, so both are read after
  // fclose.
  std::FILE* stream = open_memstream(&data, &size);
  if (stream == nullptr) return std::nullopt;
  WriteReportText(stream, state);
  const bool closed = std::fclose(stream) == 0;
  // Takes the buffer before the result of the close is tested, so it is freed on the failing path
  // as well.
  const std::unique_ptr<char, decltype(&std::free)> owned(data, &std::free);
  if (!closed || data == nullptr) return std::nullopt;
  return std::string(data, size);
}

bool WritePacket(std::FILE* file, const ResponderState& state, std::uint32_t msgidSerial) {
  static constexpr unsigned char kZeros[2] = {0, 0};
  const std::optional<std::string> text = ReportText(state);
  if (!text) return false;
  const auto header = PacketHeader(state);
  if (!WriteAll(file, header.data(), header.size())) return false;
  const std::string message = MessageHeader(state);
  if (!WriteAll(file, message.data(), message.size())) return false;
  const std::string kludges =
      Kludges(state, IsUtf8Text(ShownSysop(state.session) + *text), msgidSerial);
  if (!WriteAll(file, kludges.data(), kludges.size())) return false;
  if (!WriteAll(file, text->data(), text->size())) return false;
  if (!WriteAll(file, kZeros, 1)) return false;  // end of the message text
  return WriteAll(file, kZeros, 2);              // end of the packet
}

}  // namespace

bool WriteNetmail(ResponderState& state) {
  state.netmailPath.clear();
  if (!state.ourAddress || !state.remoteAddress) return false;
  const std::string mailDir = state.config.mailDir.value_or("");
  const std::optional<std::string> path =
      MakeReport(ReportKind::kPacket, mailDir, [&state, &mailDir](std::FILE* file) {
        return WritePacket(file, state, NextMsgidSerial(mailDir, state.startTime));
      });
  if (!path) return false;
  state.netmailPath = *path;
  return true;
}
