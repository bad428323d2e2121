// The CRC step of a hatch: opens the file, hashes it, and says so on the console; every line
// it prints and every end of the run it comes to is here.
#include "crc/crc.h"

#include "crc/file_hash.h"
#include "host/owned_file.h"

namespace zadazi {

namespace {

// Ends the run as the reading of the file ended: by the interrupt, the failed read or the
// failed copy.
void EndStoppedHash(Console& console, const std::string& path, const FileHash& hash) {
  switch (hash.stop) {
    case HashStop::none:
      return;
    case HashStop::interrupted:
      CheckInterrupt();
      return;
    case HashStop::readFailed:
      FailRun(console, hash.error, "FileCrc32", path);
    case HashStop::copyFailed:
      CopyFailed(console, path, hash.error);
  }
}

// A file whose reading gives other bytes than its size says (/proc, /sys) is no file a mailer
// sends as it was hashed; one that changed meanwhile is told as such.
void CheckWholeFileRead(Console& console, const host::FileIdentity& hashed, const std::string& path,
                        std::uint64_t count) {
  if (count == hashed.size) return;
  const host::IdentityResult now = host::IdentityOfPath(path);
  if (now.error != host::kOk || !host::UnchangedFile(now.identity, hashed)) {
    Refuse(console, Quoted(path) + " changed while it was being hatched");
  }
  Refuse(console, Quoted(path) + " gave " + std::to_string(count) + " bytes, but its size is " +
                      std::to_string(hashed.size) +
                      ": a mailer would send other bytes than the CRC is of (a file of /proc or /sys?)");
}

}  // namespace

void RefuseUnreadable(Console& console, const std::string& path, host::ErrorNumber openError) {
  std::string problem = "Error reading " + Quoted(path) + ": " + WhyNotReadable(path, openError);
  PrintLine(console, std::string(kProblem) + problem);
  PrintLine(console, std::string(kOutcome) + "Exiting...");
  EndRun(Refusal(std::move(problem)));
}

HashedFile FileCrc32(Console& console, const std::string& path, host::File copyTo) {
  const host::OpenResult opened = host::OpenForReading(path);
  if (opened.error != host::kOk) RefuseUnreadable(console, path, opened.error);
  host::OwnedFile file(opened.file);
  // Noted before the first byte is read: any later change shows in its size or time.
  const host::IdentityResult identity = host::IdentityOfFile(file.get());
  Guard(console, identity.error, "FileCrc32", path);
  PrintLine(console, std::string(kStep) + "Counting CRC...");
  Progress progress = StartProgress(console, file.get());
  const FileHash hash = HashOpenFile(file.get(), identity.identity.size, copyTo,
                                     [&](std::uint64_t bytes) { AdvanceProgress(console, progress, bytes); });
  if (hash.stop != HashStop::none) static_cast<void>(file.Close());  // what failed is told instead
  EndStoppedHash(console, path, hash);
  Guard(console, file.Close(), "FileCrc32", path);
  CheckWholeFileRead(console, identity.identity, path, hash.count);
  HashedFile hashed{HexLong(~hash.crc), identity.identity};
  PrintLine(console, std::string(kStep) + "CRC is: " + hashed.crcText);
  return hashed;
}

}  // namespace zadazi
