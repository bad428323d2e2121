// Plain file I/O through the platform layer: open, read, write, flush, close, erase and lock a
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/errors.h"

namespace zadazi::host {

// An open file. The value is the implementation's own handle; -1 means not open.
struct File {
  std::intptr_t handle = -1;
};

struct [[nodiscard]] OpenResult {
  File file;
  ErrorNumber error = kOk;
};

struct [[nodiscard]] ReadResult {
  std::size_t count = 0;  // 0 at the end of the file
  ErrorNumber error = kOk;
};

struct [[nodiscard]] SizeResult {
  std::uint64_t size = 0;
  ErrorNumber error = kOk;
};

// Opens an existing regular file for reading raw bytes; a directory gives kAccessDenied.
[[nodiscard]] OpenResult OpenForReading(const std::string& path);

// Keeps other programs from opening the file for writing while it lives, so that the bytes the
// run hashed are the bytes the mailer sends (Windows: a handle sharing only reading and
// deleting; the run may still erase the name). Where the system has no such sharing rules
// (POSIX), or the file cannot be held, nothing is kept out: the reading and the checks of the
// file's identity tell.
class WritersKeptOut {
 public:
  explicit WritersKeptOut(const std::string& path);
  ~WritersKeptOut();
  WritersKeptOut(const WritersKeptOut&) = delete;
  WritersKeptOut& operator=(const WritersKeptOut&) = delete;
  // kSharingViolation where another program has the file open for writing or without sharing,
  // else kOk (other failures are left to the reading).
  [[nodiscard]] ErrorNumber error() const { return error_; }

 private:
  [[maybe_unused]] File file_;  // unused where nothing is kept out
  ErrorNumber error_ = kOk;
};

[[nodiscard]] ReadResult ReadSome(File file, std::span<char> buffer);
// Tells the system the file will be read once from start to end, so it reads further ahead.
// Only advice: where the system takes none, nothing happens.
void AdviseSequentialReading(File file);
// Reads at offset, leaving the position ReadSome reads from, only what the system holds in
// memory already: it never waits for a disk. 0 bytes at the end, where the next byte is not in
// memory, and where the system cannot tell (Windows). A file system that keeps every file in
// memory (tmpfs) is read as such.
[[nodiscard]] ReadResult ReadInMemoryAt(File file, std::uint64_t offset, std::span<char> buffer);
// Moves the position ReadSome reads from.
[[nodiscard]] ErrorNumber SetReadPosition(File file, std::uint64_t offset);
// Writes all bytes; a write that falls short is kDiskWriteError.
[[nodiscard]] ErrorNumber WriteAll(File file, std::string_view bytes);
// Writes all bytes at offset, as WriteAll does; on POSIX the position WriteAll writes at stays.
[[nodiscard]] ErrorNumber WriteAllAt(File file, std::uint64_t offset, std::string_view bytes);
// Pushes the file's data to stable storage.
[[nodiscard]] ErrorNumber FlushToDisk(File file);
[[nodiscard]] SizeResult FileSize(File file);
[[nodiscard]] ErrorNumber CloseFile(File& file);

// Pushes the data of the file at path to stable storage, as FlushToDisk does for an open one.
// Windows needs write access for that: a file it may not open so is left to the system.
[[nodiscard]] ErrorNumber FlushFileData(const std::string& path);

[[nodiscard]] ErrorNumber EraseFile(const std::string& path);

// Locks the file at path against other runs hatching it: exclusive to move it, shared to send it
// where it is. The lock lasts while the returned file is open (to the end of the process).
// kLockViolation when another run holds a lock that conflicts; where the system has no such
// locks the file is returned unlocked.
enum class LockKind { shared, exclusive };
[[nodiscard]] OpenResult LockForHatch(const std::string& path, LockKind kind);

// The line end of the text files the host's own programs write and read (the log): CR LF on
// Windows, LF on POSIX.
[[nodiscard]] std::string_view TextLineEnd();

}  // namespace zadazi::host
