// Builds the stored messages byte by byte and writes the two attach messages.
#include "netmail/netmail.h"
#include "host/clock.h"
#include "host/entropy.h"

#include <algorithm>
#include <chrono>

namespace zadazi {

namespace {

// The setters put words and NUL-ended texts into the writer's fixed header, and the address
// setters also keep the whole address, since zone and point go only into the kludge lines.
// MessageBytes joins header and kludge lines, and WriteMessage passes them on to PrepareFile under
// a fresh serial. One writer serves both attach messages, so a field stays as set until it is set
// again. The widths here count the closing NUL.
constexpr std::size_t kNameWidth = 36, kSubjectWidth = 72, kDateWidth = 20;

// Low byte first whatever the host's own order: 0x1234 is stored as 0x34, 0x12.
void PutWord(MsgHeader& header, std::size_t offset, std::uint16_t value) {
  header[offset] = static_cast<std::uint8_t>(value & 0xFFu);
  header[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The text and one NUL; bytes after the NUL keep what they held.
void CopyToField(MsgHeader& header, std::size_t offset, std::size_t width, std::string_view text) {
  // One byte stays reserved for the NUL, so an 80-byte subject is cut to 71 bytes in its field of
  // 72. A width of 0 would wrap around here and lift the limit.
  const std::size_t length = std::min(text.size(), width - 1);
  for (std::size_t i = 0; i < length; ++i) header[offset + i] = static_cast<std::uint8_t>(text[i]);
  header[offset + length] = 0;
}

// Leaves the point out: INTL has no place for it, and MSGID appends its own.
std::string NodeText(const FidoAddress& address) {
  return IntToStr(address.zone) + ":" + IntToStr(address.net) + "/" + IntToStr(address.node);
}

// Appended in place: a literal + std::string temporary trips a false -Wrestrict in g++ 12 at -O3.
std::string KludgeLine(std::string_view text) {
  std::string line(1, '\x01');
  line += text;
  line += "\r\n";
  return line;
}

}  // namespace

MessageWriter NewMessageWriter() {
  const std::uint64_t entropy = host::SystemEntropy();
  const auto ticks = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  // A seed_seq keeps only 32 bits of each value, so both 64-bit numbers go in as halves; passed
  // whole, they would lose their upper bits.
  std::seed_seq seed{static_cast<unsigned>(entropy), static_cast<unsigned>(entropy >> 32), static_cast<unsigned>(ticks),
                     static_cast<unsigned>(ticks >> 32)};
  MessageWriter writer;
  writer.serialSource.seed(seed);
  return writer;
}

// The copy and the header words must change together: INTL and TOPT are built from the copy, so
// setting just one would make the message contradict itself.
void SetDestAddress(MessageWriter& writer, const FidoAddress& address) {
  writer.dest = address;
  PutWord(writer.header, header::kDestNet, address.net);
  PutWord(writer.header, header::kDestNode, address.node);
}

void SetOrigAddress(MessageWriter& writer, const FidoAddress& address) {
  writer.orig = address;
  PutWord(writer.header, header::kOrigNet, address.net);
  PutWord(writer.header, header::kOrigNode, address.node);
}

void SetFromName(MessageWriter& writer, std::string_view name) {
  CopyToField(writer.header, header::kFromName, kNameWidth, name);
}

void SetToName(MessageWriter& writer, std::string_view name) {
  CopyToField(writer.header, header::kToName, kNameWidth, name);
}

void SetSubject(MessageWriter& writer, std::string_view subject) {
  CopyToField(writer.header, header::kSubject, kSubjectWidth, subject);
}

void SetDateTime(MessageWriter& writer, const host::ClockReading& now) {
  CopyToField(writer.header, header::kDateTime, kDateWidth, MsgDateText(now));
}

void SetAttribute(MessageWriter& writer, std::uint16_t attribute) {
  PutWord(writer.header, header::kAttribute, attribute);
}

// The remainders keep each number to two digits, so the year 2024 gives "24". With a three-letter
// month the text has 19 characters, which with its NUL exactly fills the date field; the two
// spaces before the time count.
std::string MsgDateText(const host::ClockReading& now) {
  return TwoDigits(now.day % 100) + " " + std::string(MonthAbbreviation(now.month)) + " " + TwoDigits(now.year % 100) + "  " +
         TwoDigits(now.hour % 100) + ":" + TwoDigits(now.minute % 100) + ":" + TwoDigits(now.second % 100);
}

// Destination first, then origin.
std::string IntlText(const MessageWriter& writer) { return NodeText(writer.dest) + " " + NodeText(writer.orig); }

std::string MsgIdAddress(const MessageWriter& writer) {
  return NodeText(writer.orig) + "." + IntToStr(writer.orig.point);
}

std::string NewSerial(MessageWriter& writer) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::uniform_int_distribution<std::uint32_t> draw;  // every 32-bit value alike
  std::uint32_t value = draw(writer.serialSource);
  std::string serial(8, '0');
  // Filled from the last digit backwards, so small values keep their leading zeros: 0x1A2B gives
  // "00001a2b".
  for (auto digit = serial.rbegin(); digit != serial.rend(); ++digit, value >>= 4) *digit = kDigits[value & 0xFu];
  return serial;
}

std::string MessageBytes(const MessageWriter& writer, std::string_view serial, bool withKfs) {
  std::string bytes(writer.header.begin(), writer.header.end());
  bytes += KludgeLine("INTL " + IntlText(writer));
  bytes += KludgeLine("MSGID: " + MsgIdAddress(writer) + " " + std::string(serial));
  bytes += KludgeLine("FMPT " + IntToStr(writer.orig.point));
  bytes += KludgeLine("TOPT " + IntToStr(writer.dest.point));
  if (withKfs) bytes += KludgeLine("FLAGS KFS");
  return bytes;
}

PreparedFile WriteMessage(Console& console, MessageWriter& writer, const std::string& dir, bool withKfs,
                          const std::string& shownPath, Flush flush) {
  // The serial is drawn on each call, so a message written again gets a new MSGID.
  return PrepareFile(console, dir, MessageBytes(writer, NewSerial(writer), withKfs), "WriteMessage", shownPath, flush);
}

PreparedAttaches WriteAttaches(Console& console, const HatchCommand& command, const HatchConfig& config,
                               const HatchArea& area, const FreeNames& names, const AttachSubjects& subjects,
                               MessageWriter& writer, const host::ClockReading& now) {
  const std::string& netmailDir = config.netmailDir.str();
  PreparedAttaches attaches;
  Print(console, std::string(kStep) + "Writing File Attach - ");
  SetDestAddress(writer, area.uplink);
  SetOrigAddress(writer, config.pointAddress);
  SetFromName(writer, kProgramName);
  SetToName(writer, area.entry.uplinkName.view());
  SetDateTime(writer, now);
  SetSubject(writer, subjects.file);
  SetAttribute(writer, kAttachAttribute);
  // The free name serves only for the path shown; PrepareFile itself is given just the directory.
  attaches.fileAttach =
      WriteMessage(console, writer, netmailDir, command.killAfterSend, netmailDir + names.fileAttach.name, Flush::later);
  PrintLine(console, "Done");

  Print(console, std::string(kStep) + "Writing TIC Attach - ");
  // Addresses, names, date and attribute carry over from the first message; only the subject
  // differs.
  SetSubject(writer, subjects.tic);
  attaches.ticAttach =
      WriteMessage(console, writer, netmailDir, true, netmailDir + names.ticAttach.name, Flush::later);
  PrintLine(console, "Done");
  return attaches;
}

// Relies on the writer still holding what WriteAttaches set, as only the subject is replaced here.
PreparedFile RewriteTicAttach(Console& console, MessageWriter& writer, const HatchConfig& config,
                              const FreeName& ticAttach, const std::string& ticSubject) {
  SetSubject(writer, ticSubject);
  const std::string& netmailDir = config.netmailDir.str();
  return WriteMessage(console, writer, netmailDir, true, netmailDir + ticAttach.name);
}

}  // namespace zadazi
