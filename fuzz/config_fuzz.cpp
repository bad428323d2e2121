// Fuzzes the configuration reader with its checks, and the TIC file and message bytes built
// from each area it read: nothing may crash, and no setting may break a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "config/config.h"
#include "fuzz_support.h"
#include "host/clock.h"
#include "host/code_page.h"
#include "host/paths.h"
#include "netmail/netmail.h"
#include "tic/tic.h"

namespace zadazi {
namespace {

// Every line ends in CR LF, and no other control byte is in a line.
void ExpectTicLines(const std::string& tic) {
  int lines = 0;
  for (std::size_t at = 0; at < tic.size(); ++at) {
    if (tic[at] == '\r' && at + 1 < tic.size() && tic[at + 1] == '\n') {
      ++lines;
      ++at;
      continue;
    }
    fuzz::Expect(!IsControlByte(tic[at]), "a control byte inside a TIC line");
  }
  fuzz::Expect(lines == 12, "a TIC file of other than twelve lines");
}

// After the header only kludge lines: ^A, text without control bytes, CR LF.
void ExpectKludgeLines(std::string_view message) {
  fuzz::Expect(message.size() > kHeaderSize, "a message without kludge lines");
  std::string_view body = message.substr(kHeaderSize);
  while (!body.empty()) {
    fuzz::Expect(body.front() == '\x01', "a kludge line without ^A");
    const std::size_t end = body.find("\r\n");
    fuzz::Expect(end != std::string_view::npos, "a kludge line without CR LF");
    fuzz::Expect(!HasControlBytes(body.substr(1, end - 1)), "a control byte inside a kludge line");
    body.remove_prefix(end + 2);
  }
}

void BuildArea(const HatchConfig& config, const AreaEntry& area) {
  HatchCommand command;
  command.areaTag = area.tag.view();
  command.filePath = "/home/point/files/arc.zip";
  command.fileName = "arc.zip";
  const HatchArea hatchArea{area, ParseFidoAddress(area.uplinkAddress.view()).value_or(FidoAddress{})};
  const HashedFile hashed{"5AB1E1CB", {}};
  fuzz::Expect(!area.tag.wasCut() && !area.password.wasCut(), "a tag or password was cut");
  ExpectTicLines(TicText(command, config, hatchArea, hashed, FileDescription{Description("A fuzzed area"), {}},
                         host::ClockReading{2026, 12, 24, 22, 9, 54, 1798150194}));

  MessageWriter writer{};
  // The run writes messages only to addresses that parsed.
  SetDestAddress(writer, hatchArea.uplink);
  SetOrigAddress(writer, config.pointAddress);
  SetFromName(writer, kProgramName);
  SetToName(writer, area.uplinkName.view());
  SetSubject(writer, command.filePath.view());
  SetAttribute(writer, kAttachAttribute);
  const std::string message = MessageBytes(writer, "0123abcd", true);
  fuzz::Expect(message.size() >= kHeaderSize, "a short message");
  ExpectKludgeLines(message);
}

void ExpectConsoleLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    fuzz::Expect(!HasControlBytes(host::ConsoleBytes(line, host::TextCoding::utf8)),
                 "a control byte in a console line");
  }
}

}  // namespace
}  // namespace zadazi

// The first byte chooses the console's code set (bit 0), whether the file tells its own code
// set (bit 2) and the path rules (POSIX; DOS with bit 1; Windows with bit 3); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zadazi;
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const host::TextCoding console = (choice & 1) != 0 ? host::TextCoding::utf8 : host::TextCoding::cp866;
  const host::PathRules& chosen = (choice & 8) != 0   ? host::kWindowsRules
                                  : (choice & 2) != 0 ? host::kDosRules
                                                      : host::kPosixRules;
  const ConfigCoding coding = CodingOfConfig(bytes, console, (choice & 4) != 0);
  auto config = std::make_unique<HatchConfig>();
  const ConfigReport report = ParseConfigText(bytes, *config, coding);
  ExpectConsoleLines(report.lines);
  const std::vector<std::string> problems =
      CheckConfig(*config, report, chosen, chosen.style == host::PathStyle::dos ? "C:\\POINT" : "/home/point");
  ExpectConsoleLines(problems);
  if (problems.empty()) {
    fuzz::Expect(!HasControlBytes(config->netmailDir.view()) && !HasControlBytes(config->outboundDir.view()) &&
                     !HasControlBytes(config->logPath),
                 "a control byte in a path that passed");
  }
  for (int number = 1; number <= config->areas.count; ++number) {
    const int found = FindArea(*config, config->areas[number].tag.view());
    fuzz::Expect(found >= 1 && found <= number, "FindArea missed an area");
    BuildArea(*config, config->areas[number]);
  }
  return 0;
}
