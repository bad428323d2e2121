// Description texts read from a file named on the command line.
#include <span>

#include "files/files.h"
#include "host/file_system.h"

namespace zadazi {

TextFileBytes ReadTextFile(Console& console, const std::string& path, std::string_view what) {
  host::OpenResult opened = host::OpenForReading(path);
  if (opened.error != host::kOk) {
    Refuse(console, "Can't read " + std::string(what) + " " + Quoted(path) + ": " + WhyNotReadable(path, opened.error));
  }
  TextFileBytes text;
  // The extra byte tells a file of exactly kMaxDizBytes, which is whole, from a longer one, which
  // fills the buffer and is cut back to the limit below.
  text.bytes.resize(kMaxDizBytes + 1);
  std::size_t got = 0;
  host::ErrorNumber error = host::kOk;
  // One read may bring fewer bytes than asked for, so reading goes on until the buffer is full,
  // the file ends or an error comes.
  while (got < text.bytes.size()) {
    const host::ReadResult read = host::ReadSome(opened.file, std::span<char>(text.bytes).subspan(got));
    error = read.error;
    if (error != host::kOk || read.count == 0) break;
    got += read.count;
  }
  // Closed before Guard looks at the read error, so a failed read doesn't leave the file open.
  host::CloseFile(opened.file);
  Guard(console, error, "ReadTextFile", path);
  text.whole = got <= kMaxDizBytes;
  text.bytes.resize(got < kMaxDizBytes ? got : kMaxDizBytes);
  return text;
}

}  // namespace zadazi
