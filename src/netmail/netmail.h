// Netmail: the stored message under construction, its file bytes, and the two attach messages.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "config/config.h"
#include "files/files.h"
#include "frame/frame.h"
#include "host/clock.h"
#include "text/text.h"

namespace zadazi {

inline constexpr std::size_t kHeaderSize = 190;

// The stored-message header, 16-bit numbers little-endian.
using MsgHeader = std::array<std::uint8_t, kHeaderSize>;

namespace header {
inline constexpr std::size_t kFromName = 0, kToName = 36, kSubject = 72, kDateTime = 144, kTimesRead = 164,
                             kDestNode = 166, kOrigNode = 168, kCost = 170, kOrigNet = 172, kDestNet = 174,
                             kReplyTo = 184, kAttribute = 186, kNextReply = 188;
}  // namespace header

// Private, File attached, Kill/sent and Local.
inline constexpr std::uint16_t kAttachAttribute = 0x0191;

// One message under construction; what a second message does not set again keeps its value.
struct MessageWriter {
  MsgHeader header{};
  FidoAddress dest;  // the zones and points travel in the kludge lines
  FidoAddress orig;
  std::mt19937 serialSource;  // seeded once per run, so the run's messages get distinct serials
};

// A writer with its serial source seeded from the system's entropy and a fine clock.
[[nodiscard]] MessageWriter NewMessageWriter();

void SetDestAddress(MessageWriter& writer, const FidoAddress& address);
void SetOrigAddress(MessageWriter& writer, const FidoAddress& address);
void SetFromName(MessageWriter& writer, std::string_view name);
void SetToName(MessageWriter& writer, std::string_view name);
void SetSubject(MessageWriter& writer, std::string_view subject);
void SetDateTime(MessageWriter& writer, const host::ClockReading& now);
void SetAttribute(MessageWriter& writer, std::uint16_t attribute);

// "07 Jan 97  09:05:03": 19 characters, so that the field keeps its NUL.
[[nodiscard]] std::string MsgDateText(const host::ClockReading& now);
// "destination origin", each as zone:net/node; the points travel in FMPT and TOPT.
[[nodiscard]] std::string IntlText(const MessageWriter& writer);
// The origin as zone:net/node.point for the MSGID line, the point also when it is 0.
[[nodiscard]] std::string MsgIdAddress(const MessageWriter& writer);
// Eight lower-case hexadecimal digits, the next from the writer's serial source.
[[nodiscard]] std::string NewSerial(MessageWriter& writer);

// The message file: the header, then the INTL, MSGID, FMPT and TOPT lines, and with
// withKfs the FLAGS KFS line that asks the mailer to delete the attached file once sent.
[[nodiscard]] std::string MessageBytes(const MessageWriter& writer, std::string_view serial, bool withKfs);

// Prepares the message as an unnamed file in dir, flushed (or, with Flush::later, on its way to
// the disk), for the publish step to name; shownPath names it in a failure's report.
[[nodiscard]]
PreparedFile WriteMessage(Console& console, MessageWriter& writer, const std::string& dir, bool withKfs,
                          const std::string& shownPath, Flush flush = Flush::now);

// The two attach messages, prepared.
struct PreparedAttaches {
  PreparedFile fileAttach;
  PreparedFile ticAttach;
};

// What the two subjects are; each was checked where its name became final.
struct AttachSubjects {
  std::string file;
  std::string tic;
};

// Prepares the file-attach and TIC-attach messages, both dated now, reported on the
// console. Their data is on its way to the disk; FlushPrepared flushes it.
// With -k the file-attach message asks the mailer to delete the file once sent.
[[nodiscard]]
PreparedAttaches WriteAttaches(Console& console, const HatchCommand& command, const HatchConfig& config,
                               const HatchArea& area, const FreeNames& names, const AttachSubjects& subjects,
                               MessageWriter& writer, const host::ClockReading& now);
// When the TIC file's name moved on at publishing, the TIC-attach message made again for it;
// the writer still holds everything else of the message.
[[nodiscard]]
PreparedFile RewriteTicAttach(Console& console, MessageWriter& writer, const HatchConfig& config,
                              const FreeName& ticAttach, const std::string& ticSubject);

}  // namespace zadazi
