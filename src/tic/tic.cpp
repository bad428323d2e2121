// Writes the TIC file.
#include "tic/tic.h"

namespace zadazi {

namespace {

void AddLine(std::string& text, std::string_view keyword, std::string_view value) {
  text.append(keyword).append(" ").append(value).append("\r\n");
}

}  // namespace

std::string TicText(const HatchJob& job, const HatchConfig& config) {
  std::string text;
  AddLine(text, "AREA", job.areaTag.view());
  AddLine(text, "Origin", config.address.view());
  AddLine(text, "From", config.address.view());
  AddLine(text, "To", job.uplinkName.str() + ", " + job.uplinkAddress.str());
  AddLine(text, "File", job.fileName.view());
  AddLine(text, "Desc", job.description.view());
  AddLine(text, "Crc", job.crcText.view());
  AddLine(text, "Created", "by " + std::string(kProgramName) + " " + std::string(kProgramVersion));
  AddLine(text, "Seenby", config.address.view());
  AddLine(text, "Pw", job.password.view());
  return text;
}

PreparedFile WriteTic(const HatchJob& job, const HatchConfig& config, const std::string& shownPath) {
  Print(std::string(kStep) + "Writing TIC - ");
  PreparedFile tic = PrepareFile(config.outboundDir.str(), TicText(job, config), "WriteTic", shownPath);
  PrintLine("Done");
  return tic;
}

}  // namespace zadazi
