// Hashing a file: the reading, the second thread and the copy written during the read.
#include "crc/file_hash.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "crc/crc32.h"
#include "host/interrupts.h"
#include "host/parallel_reading.h"
#include "host/threads.h"

namespace zadazi {

namespace {

// Large enough that the cost of a read() call and of starting the CRC kernel vanishes; small
// enough that the block stays in the core's own cache while the system copies the file into
// it and the CRC reads it back.
constexpr std::size_t kBlockSize = 128 * 1024;

// The system copies a file out of its cache several times faster into a block that starts on a
// page than into one a few bytes past a page's start, and where an allocation of this size
// lands otherwise depends on what was allocated before it (the lengths of the paths, say).
// 64 KiB is a whole number of pages wherever pages are 4, 16 or 64 KiB.
constexpr std::size_t kBlockAlignment = 64 * 1024;

struct AlignedDelete {
  void operator()(char* block) const { ::operator delete[](block, std::align_val_t{kBlockAlignment}); }
};
using ReadBlock = std::unique_ptr<char[], AlignedDelete>;

// Left unfilled, so that a small file keeps only the pages it was read into resident.
ReadBlock NewReadBlock() {
  return ReadBlock(static_cast<char*>(::operator new[](kBlockSize, std::align_val_t{kBlockAlignment})));
}

// A file of at least this size is read by two threads at once. Most of the time of hashing a
// cached file goes to copying it out of the system's cache, and two cores copy it in half the
// time; a file the system must fetch from its disk comes in faster as two streams than as one.
// Below a few MiB the thread costs about what it saves.
constexpr std::uint64_t kSplitFrom = 8 << 20;

// Which part of the file the second thread hashes.
enum class PartKind {
  // The end, block by block backwards, of what the system holds in memory, until it meets the
  // main thread wherever it does, so that neither waits for the other.
  tailInMemory,
  // From the middle on, waiting for the disk, until the main thread reaches the middle; the
  // system then reads ahead in two places at once.
  secondHalf,
};

// The second thread's part: [begin, end) once joined. The main thread reads everything before
// it, and after it what the thread left.
struct SecondPart {
  PartKind kind = PartKind::tailInMemory;
  host::File file;
  host::File copyTo;       // open where the file is copied as it is read
  std::uint64_t size = 0;  // when the file was opened
  ReadBlock block;
  std::mutex mutex;
  bool stop = false;          // guarded by mutex
  std::uint64_t front = 0;    // guarded: the main thread reads below this
  std::uint64_t claimed = 0;  // guarded: the main thread may read up to this
  std::uint64_t begin = 0;    // the thread's, until joined
  std::uint64_t end = 0;      // the thread's, until joined
  BackwardCrc32 tailCrc;      // the thread's, until joined: of a tail read backwards
  std::uint32_t halfCrc = 0;  // the thread's, until joined: of a second half, from 0
  std::thread thread;

  ~SecondPart() { Join(); }
  void Join() {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    if (thread.joinable()) thread.join();
  }
  [[nodiscard]] std::uint32_t CrcFromZero() const {
    return kind == PartKind::tailInMemory ? tailCrc.fromZero() : halfCrc;
  }
  // How much the main thread may read at `at`: up to the part. 0 where it meets the part, after
  // which the thread has ended.
  std::size_t ClaimFront(std::uint64_t at) {
    if (thread.joinable()) {
      const std::lock_guard lock(mutex);
      if (claimed > at) {
        front = at + std::min<std::uint64_t>(kBlockSize, claimed - at);
        return static_cast<std::size_t>(front - at);
      }
    }
    Join();
    return static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, begin - at));
  }
};

bool CopiedAt(const SecondPart& part, std::uint64_t offset, std::string_view bytes) {
  return part.copyTo.handle == -1 || host::WriteAllAt(part.copyTo, offset, bytes) == host::kOk;
}

// The threads never end the run: a block they cannot get, or a read or a write to the copy that
// fails, is left to the main thread, which reads and writes it as every other block and fails
// as they do.
void HashTailInMemory(SecondPart& part) {
  for (;;) {
    std::uint64_t from = 0;
    {
      const std::lock_guard lock(part.mutex);
      if (part.stop || part.begin == 0) return;
      from = (part.begin - 1) / kBlockSize * kBlockSize;
      if (from < part.front) return;
      part.claimed = from;
    }
    // A read from memory may fall short where the system starts reading ahead; the rest then
    // follows.
    const std::span<char> block(part.block.get(), part.begin - from);
    std::size_t got = 0;
    for (host::ReadResult read; got < block.size(); got += read.count) {
      read = host::ReadInMemoryAt(part.file, from + got, block.subspan(got));
      if (read.error != host::kOk || read.count == 0) break;
    }
    const std::string_view bytes(block.data(), block.size());
    if (got != block.size() || !CopiedAt(part, from, bytes)) {
      const std::lock_guard lock(part.mutex);
      part.claimed = part.begin;
      return;
    }
    part.tailCrc.Prepend(bytes);
    part.begin = from;
  }
}

void HashSecondHalf(SecondPart& part) {
  for (;;) {
    {
      const std::lock_guard lock(part.mutex);
      if (part.stop) return;
    }
    const std::uint64_t at = part.end;
    if (at >= part.size) return;
    const std::span<char> block(part.block.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, part.size - at)));
    const host::ReadResult read = host::ReadAtOffset(part.file, at, block);
    if (read.error != host::kOk || read.count == 0) return;
    const std::string_view bytes(block.data(), read.count);
    if (!CopiedAt(part, at, bytes)) return;
    part.halfCrc = UpdateCrc32Block(bytes, part.halfCrc);
    part.end = at + read.count;
  }
}

// The second thread, started for a large file: on its tail where its last byte is in memory,
// on its second half where the disk reads two places well. Null otherwise, for a small file,
// and where no thread can be started.
std::unique_ptr<SecondPart> StartSecondPart(host::File file, std::uint64_t size, host::File copyTo) {
  if (size < kSplitFrom) return nullptr;
  const bool endInMemory = host::ByteInMemory(file, size - 1);
  try {
    // A rotating disk read in two places at once would seek between them.
    if (!endInMemory && !host::TwoPlacesReadWell(file)) return nullptr;
    auto part = std::make_unique<SecondPart>();
    part->kind = endInMemory ? PartKind::tailInMemory : PartKind::secondHalf;
    part->file = file;
    part->copyTo = copyTo;
    part->size = size;
    part->claimed = part->begin = part->end = endInMemory ? size : size / 2 / kBlockSize * kBlockSize;
    part->block = NewReadBlock();
    part->thread = host::StartThreadWithoutInterrupts([&hashed = *part] {
      if (hashed.kind == PartKind::tailInMemory) {
        HashTailInMemory(hashed);
      } else {
        HashSecondHalf(hashed);
      }
    });
    return part;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return nullptr;  // one thread reads it all
}

// Once the main thread has read up to the second part (the thread has ended): adds what the
// thread hashed, and moves the reading on after it.
host::ErrorNumber AddSecondPart(host::File file, const SecondPart& part, FileHash& sum,
                                const std::function<void(std::uint64_t)>& advance) {
  if (part.end == part.begin) return host::kOk;
  sum.crc = CombineCrc32(sum.crc, part.CrcFromZero(), part.end - part.begin);
  sum.count = part.end;
  const host::ErrorNumber moved = host::SetReadPosition(file, sum.count);
  if (moved == host::kOk) advance(part.end - part.begin);
  return moved;
}

FileHash Stopped(FileHash sum, HashStop stop, host::ErrorNumber error) {
  sum.stop = stop;
  sum.error = error;
  return sum;
}

}  // namespace

FileHash HashOpenFile(host::File file, std::uint64_t size, host::File copyTo,
                      const std::function<void(std::uint64_t bytes)>& advance) {
  host::AdviseSequentialReading(file);
  FileHash sum;
  const ReadBlock block = NewReadBlock();
  std::unique_ptr<SecondPart> second = StartSecondPart(file, size, copyTo);
  for (;;) {
    std::size_t want = kBlockSize;
    if (second) want = second->ClaimFront(sum.count);
    if (want == 0) {
      const host::ErrorNumber moved = AddSecondPart(file, *second, sum, advance);
      second.reset();
      if (moved != host::kOk) return Stopped(sum, HashStop::readFailed, moved);
      want = kBlockSize;
    }
    const host::ReadResult read = host::ReadSome(file, std::span<char>(block.get(), want));
    if (host::PendingInterrupt() != 0) return Stopped(sum, HashStop::interrupted, host::kOk);
    if (read.error != host::kOk) return Stopped(sum, HashStop::readFailed, read.error);
    if (read.count == 0) return sum;
    const std::string_view bytes(block.get(), read.count);
    sum.crc = UpdateCrc32Block(bytes, sum.crc);
    sum.count += read.count;
    if (copyTo.handle != -1) {
      // At its place: the second thread writes its part of the copy meanwhile.
      const host::ErrorNumber written = host::WriteAllAt(copyTo, sum.count - read.count, bytes);
      if (written != host::kOk) return Stopped(sum, HashStop::copyFailed, written);
    }
    advance(read.count);
  }
}

}  // namespace zadazi
