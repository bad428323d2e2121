// Files prepared unnamed in the directory they are published to, discarded unless named.
#include "files/files.h"
#include "host/file_system.h"
#include "host/writeback.h"

#include <memory>
#include <span>
#include <vector>

namespace zadazi {

// The paths move with the file, never copied: a copy would need memory where none may be asked.
PreparedFile::PreparedFile(PreparedFile&& other) noexcept : unnamed(std::move(other.unnamed)) {
  // A moved-from string may keep some value, and other's destructor still runs its discard: both
  // members are reset so that other no longer refers to the file now owned here.
  other.unnamed.file = host::File{};
  other.unnamed.tempPath.clear();
}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
  if (this != &other) {
    // The file held so far goes first, while its handle and path are still known. Without the self
    // check above, assigning a file to itself would discard it.
    host::DiscardUnnamedFile(unnamed);
    unnamed = std::move(other.unnamed);
    other.unnamed.file = host::File{};
    other.unnamed.tempPath.clear();
  }
  return *this;
}

PreparedFile::~PreparedFile() { host::DiscardUnnamedFile(unnamed); }

PreparedFile CreatePrepared(Console& console, const std::string& dir, std::string_view operation,
                            const std::string& shownPath) {
  host::UnnamedResult created = host::CreateUnnamedFile(dir);
  Guard(console, created.error, operation, shownPath);
  PreparedFile file;
  file.unnamed = created.unnamed;
  return file;
}

// The file is created in dir, while shownPath only reaches Guard for its reports. Should a Guard
// here leave by an exception, file's destructor discards what was written.
PreparedFile PrepareFile(Console& console, const std::string& dir, std::string_view bytes, std::string_view operation,
                         const std::string& shownPath, Flush flush) {
  PreparedFile file = CreatePrepared(console, dir, operation, shownPath);
  Guard(console, host::WriteAll(file.unnamed.file, bytes), operation, shownPath);
  if (flush == Flush::now) {
    FlushPrepared(console, file, operation, shownPath);
  } else {
    // Only started, with no result looked at: a caller that needs the bytes on disk still has to
    // call FlushPrepared.
    host::StartWriteback(file.unnamed.file);
  }
  return file;
}

void FlushPrepared(Console& console, const PreparedFile& file, std::string_view operation, const std::string& shownPath) {
  Guard(console, host::FlushToDisk(file.unnamed.file), operation, shownPath);
}

}  // namespace zadazi
