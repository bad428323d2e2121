// Builds the stored messages byte by byte and writes the two attach messages.
#include "netmail/netmail.h"

#include <chrono>

namespace zadazi {

namespace {

constexpr std::size_t kNameWidth = 36, kSubjectWidth = 72, kDateWidth = 20;

void PutWord(MsgHeader& header, std::size_t offset, std::uint16_t value) {
  header[offset] = static_cast<std::uint8_t>(value & 0xFFu);
  header[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetWord(const MsgHeader& header, std::size_t offset) {
  return static_cast<std::uint16_t>(header[offset] | (header[offset + 1] << 8));
}

// The text and one NUL; bytes after the NUL keep what they held. A text that fills the whole
// field (only the date can) has no NUL.
void CopyToField(MsgHeader& header, std::size_t offset, std::size_t width, std::string_view text,
                 bool nulRequired = true) {
  const std::size_t length = std::min(text.size(), nulRequired ? width - 1 : width);
  for (std::size_t i = 0; i < length; ++i) header[offset + i] = static_cast<std::uint8_t>(text[i]);
  if (length < width) header[offset + length] = 0;
}

// The value StrToInt leaves, whether or not the text was a number.
std::uint16_t NumberOf(std::string_view text) {
  std::uint16_t value = 0;
  StrToInt(text, value);
  return value;
}

struct NodeNumbers {
  std::uint16_t net, node, point;
};

NodeNumbers SplitAddress(std::string_view address) {
  const std::string point = ExtractWord(4, address, "./:");
  return {NumberOf(ExtractWord(2, address, "/:")), NumberOf(ExtractWord(3, address, "./:")),
          point.empty() ? std::uint16_t{0} : NumberOf(point)};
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
  std::random_device entropy;
  const auto ticks = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  std::seed_seq seed{entropy(), entropy(), static_cast<unsigned>(ticks), static_cast<unsigned>(ticks >> 32)};
  MessageWriter writer;
  writer.serialSource.seed(seed);
  return writer;
}

void SetDestAddress(MessageWriter& writer, std::string_view address) {
  writer.intlText = std::string(address) + " " + ExtractWord(2, writer.intlText.view(), " ");
  const NodeNumbers numbers = SplitAddress(address);
  PutWord(writer.header, header::kDestNet, numbers.net);
  PutWord(writer.header, header::kDestNode, numbers.node);
  writer.destPoint = numbers.point;
}

void SetOrigAddress(MessageWriter& writer, std::string_view address) {
  writer.intlText = ExtractWord(1, writer.intlText.view(), " ") + " " + std::string(address);
  const NodeNumbers numbers = SplitAddress(address);
  PutWord(writer.header, header::kOrigNet, numbers.net);
  PutWord(writer.header, header::kOrigNode, numbers.node);
  writer.origPoint = numbers.point;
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
  CopyToField(writer.header, header::kDateTime, kDateWidth, MsgDateText(now), false);
}

void SetDateTimeNow(MessageWriter& writer) { SetDateTime(writer, host::ReadClock()); }

void SetAttribute(MessageWriter& writer, std::uint16_t attribute) {
  PutWord(writer.header, header::kAttribute, attribute);
}

std::string MsgDateText(const host::ClockReading& now) {
  constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string_view month = now.month >= 1 && now.month <= 12 ? kMonths[now.month - 1] : "???";
  return IntToStr(now.day) + " " + std::string(month) + " " + IntToStr(now.year) + " " + TwoDigits(now.hour) +
         ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
}

std::string MsgIdAddress(const MessageWriter& writer) {
  const std::string origin = ExtractWord(2, writer.intlText.view(), " ");
  return IntToStr(NumberOf(ExtractWord(1, origin, ":"))) + ":" + IntToStr(GetWord(writer.header, header::kOrigNet)) +
         "/" + IntToStr(GetWord(writer.header, header::kOrigNode)) + "." + IntToStr(writer.origPoint);
}

std::string NewSerial(MessageWriter& writer) {
  std::uniform_int_distribution<int> draw(0, 74);
  std::string serial;
  while (serial.size() < 8) {
    const char c = static_cast<char>('0' + draw(writer.serialSource));
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) serial += c;
  }
  return serial;
}

std::string MessageBytes(const MessageWriter& writer, std::string_view serial, bool withKfs) {
  std::string bytes(writer.header.begin(), writer.header.end());
  bytes += KludgeLine("INTL " + writer.intlText.str());
  bytes += KludgeLine("MSGID: " + MsgIdAddress(writer) + " " + std::string(serial));
  bytes += KludgeLine("FMPT " + IntToStr(writer.origPoint));
  bytes += KludgeLine("TOPT " + IntToStr(writer.destPoint));
  if (withKfs) bytes += KludgeLine("FLAGS KFS");
  return bytes;
}

PreparedFile WriteMessage(MessageWriter& writer, const std::string& dir, bool withKfs, const std::string& shownPath) {
  return PrepareFile(dir, MessageBytes(writer, NewSerial(writer), withKfs), "WriteMessage", shownPath);
}

PreparedAttaches WriteAttaches(const HatchJob& job, const HatchConfig& config, const FreeNames& names,
                               const AttachSubjects& subjects, MessageWriter& writer) {
  const std::string& netmailDir = config.netmailDir.str();
  PreparedAttaches attaches;
  Print(std::string(kStep) + "Writing File Attach - ");
  SetDestAddress(writer, job.uplinkAddress.view());
  SetOrigAddress(writer, config.address.view());
  SetFromName(writer, kProgramName);
  SetToName(writer, job.uplinkName.view());
  SetDateTimeNow(writer);
  SetSubject(writer, subjects.file);
  SetAttribute(writer, kAttachAttribute);
  attaches.fileAttach = WriteMessage(writer, netmailDir, job.killAfterSend, netmailDir + names.fileAttach.name);
  PrintLine("Done");

  Print(std::string(kStep) + "Writing TIC Attach - ");
  SetDateTimeNow(writer);
  SetSubject(writer, subjects.tic);
  attaches.ticAttach = WriteMessage(writer, netmailDir, true, netmailDir + names.ticAttach.name);
  PrintLine("Done");
  return attaches;
}

PreparedFile RewriteTicAttach(MessageWriter& writer, const HatchConfig& config, const FreeName& ticAttach,
                              const std::string& ticSubject) {
  SetSubject(writer, ticSubject);
  const std::string& netmailDir = config.netmailDir.str();
  return WriteMessage(writer, netmailDir, true, netmailDir + ticAttach.name);
}

}  // namespace zadazi
