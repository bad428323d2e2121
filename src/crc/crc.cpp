// The CRC-32 of the file to hatch.
#include "crc/crc.h"
#include "host/file_system.h"
#include "host/interrupts.h"
#include "host/threads.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>

namespace zadazi {

namespace {

// Large enough that the cost of a read() call and of starting the CRC kernel vanishes; small
// enough that the block stays in the core's own cache while the system copies the file into
// it and the CRC reads it back. Measured on a cached 1 GiB file: 64 and 128 KiB as fast as cat
// (1.06 x), 256 KiB to 1 MiB a third slower, the copy then missing the cache.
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

// A polynomial of the reflected order times x, modulo the CRC's polynomial 0xEDB88320.
constexpr std::uint32_t TimesX(std::uint32_t c) { return (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1; }

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = TimesX(c);
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();
static_assert(kCrc32Table[1] == 0x77073096u && kCrc32Table[255] == 0x2D02EF8Du);

// Tables for eight bytes a step: entry n of table k is the CRC of byte n followed by k zero
// bytes. Large files are hashed about four times faster than a byte a step.
using SlicingTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SlicingTables MakeSlicingTables() {
  SlicingTables tables{};
  tables[0] = kCrc32Table;
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[k - 1][n];
      tables[k][n] = (previous >> 8) ^ kCrc32Table[previous & 0xFFu];
    }
  }
  return tables;
}

constexpr SlicingTables kSlicingTables = MakeSlicingTables();

std::uint32_t ByteAt(const char* bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

// Product of two polynomials modulo the CRC's, in the table's reflected order: bit 31 holds the
// coefficient of x^0.
std::uint32_t MultiplyModulo(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t term = 0x80000000u; term != 0; term >>= 1) {
    if ((a & term) != 0) product ^= b;
    b = TimesX(b);
  }
  return product;
}

// x^(8 n) modulo the CRC's polynomial: what n zero bytes multiply the running value by.
std::uint32_t ShiftOfBytes(std::uint64_t n) {
  std::uint32_t shift = 0x80000000u;  // x^0
  for (std::uint32_t power = 0x00800000u; n != 0; n >>= 1) {  // x^8, x^16, x^32, ...
    if ((n & 1) != 0) shift = MultiplyModulo(shift, power);
    power = MultiplyModulo(power, power);
  }
  return shift;
}

}  // namespace

std::uint32_t CombineCrc32(std::uint32_t first, std::uint32_t secondFromZero, std::uint64_t secondSize) {
  // The running value is linear in what went in: after A and B it is the value after A shifted
  // over B's bytes, plus B's value from 0.
  return MultiplyModulo(first, ShiftOfBytes(secondSize)) ^ secondFromZero;
}

std::uint32_t UpdateCrc32BlockReference(std::string_view bytes, std::uint32_t crc) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  const SlicingTables& t = kSlicingTables;
  for (; left >= 8; p += 8, left -= 8) {
    const std::uint32_t low = crc ^ (ByteAt(p, 0) | ByteAt(p, 1) << 8 | ByteAt(p, 2) << 16 | ByteAt(p, 3) << 24);
    crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
          t[3][ByteAt(p, 4)] ^ t[2][ByteAt(p, 5)] ^ t[1][ByteAt(p, 6)] ^ t[0][ByteAt(p, 7)];
  }
  for (std::size_t i = 0; i < left; ++i) crc = UpdateCrc32(static_cast<std::uint8_t>(p[i]), crc);
  return crc;
}

const std::array<std::uint32_t, 256>& Crc32Table() { return kCrc32Table; }

std::uint32_t UpdateCrc32(std::uint8_t b, std::uint32_t crc) { return kCrc32Table[(crc ^ b) & 0xFFu] ^ (crc >> 8); }

std::string HexLong(std::uint32_t v) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) text[static_cast<std::size_t>(i)] = kDigits[v & 0xFu];
  return text;
}

namespace {

struct FileSum {
  std::uint32_t crc = 0xFFFFFFFFu;  // the register after every byte
  std::uint64_t count = 0;          // the bytes read
};

// A file of at least this size is read by two threads at once when its end is in memory
// already (with a copy, each writes what it read to the same place in the copy): this one from the start, the other from the end backwards, until
// they meet wherever they do, so that neither waits for the other. Most of the time of hashing
// a cached file goes to copying it out of the system's cache, and two cores copy it in half the
// time. A cached 1 GiB file took 1.02 to 1.13 x cat's time instead of 1.69 x (written in 1 MiB
// blocks), 0.63 x instead of 1.22 x (written in small ones); a second thread that took the
// second half and stopped where this one reached it was left with a third of it in some runs. A
// thread handing its blocks to this one for the CRC was slower than one thread alone: the
// blocks moving between the two cores' caches doubled the copy's time. Below a few MiB the
// thread costs about what it saves. A copy gains as much: its writes into the system's cache
// are copies of memory too.
constexpr std::uint64_t kSplitFrom = 8 << 20;

// The end of a large file, hashed block by block backwards by a thread of its own, from what the
// system holds in memory; the main thread reads everything before it.
struct Tail {
  host::File file;
  host::File copyTo;       // open where the file is copied as it is read
  std::uint64_t size = 0;  // when the file was opened
  ReadBlock block;
  std::mutex mutex;
  bool stop = false;           // guarded by mutex
  std::uint64_t front = 0;     // guarded: the main thread reads below this
  std::uint64_t claimed = 0;   // guarded: the thread hashes from this on
  std::uint64_t start = 0;     // the thread's, until joined: where the hashed tail starts
  std::uint32_t crc = 0;       // the thread's, until joined: the tail's running value from 0
  std::thread thread;

  ~Tail() { Join(); }
  void Join() {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    if (thread.joinable()) thread.join();
  }
  // How much the main thread may read at `at`: up to the tail. 0 where it meets the tail, after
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
    return static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, start - at));
  }
};

// Never ends the run: a block it cannot get from memory, or a read or a write to the copy that
// fails, is left to the main thread, which reads and writes it as every other block and fails
// as they do.
void HashTail(Tail& tail) {
  std::uint32_t shift = 0x80000000u;  // over the tail's bytes
  const std::uint32_t blockShift = ShiftOfBytes(kBlockSize);
  for (;;) {
    std::uint64_t from = 0;
    {
      const std::lock_guard lock(tail.mutex);
      if (tail.stop || tail.start == 0) return;
      from = (tail.start - 1) / kBlockSize * kBlockSize;
      if (from < tail.front) return;
      tail.claimed = from;
    }
    // A read from memory may fall short where the system starts reading ahead; the rest then
    // follows.
    const std::span<char> block(tail.block.get(), tail.start - from);
    std::size_t got = 0;
    for (host::ReadResult read; got < block.size(); got += read.count) {
      read = host::ReadInMemoryAt(tail.file, from + got, block.subspan(got));
      if (read.error != host::kOk || read.count == 0) break;
    }
    const std::string_view bytes(block.data(), block.size());
    if (got != block.size() || (tail.copyTo.handle != -1 && host::WriteAllAt(tail.copyTo, from, bytes) != host::kOk)) {
      const std::lock_guard lock(tail.mutex);
      tail.claimed = tail.start;
      return;
    }
    tail.crc ^= MultiplyModulo(UpdateCrc32Block(bytes, 0), shift);
    shift = MultiplyModulo(shift, block.size() == kBlockSize ? blockShift : ShiftOfBytes(block.size()));
    tail.start = from;
  }
}

// The tail's thread, started where it pays: a large file whose last byte is in memory (a file on
// a disk is then read in one stream from its start, as a rotating disk needs). Null otherwise,
// and where no thread can be started.
std::unique_ptr<Tail> StartTail(host::File file, std::uint64_t size, host::File copyTo) {
  if (size < kSplitFrom) return nullptr;
  char probe = 0;
  if (host::ReadInMemoryAt(file, size - 1, std::span<char>(&probe, 1)).count != 1) return nullptr;
  try {
    auto tail = std::make_unique<Tail>();
    tail->file = file;
    tail->copyTo = copyTo;
    tail->size = tail->claimed = tail->start = size;
    tail->block = NewReadBlock();
    tail->thread = host::StartThreadWithoutInterrupts([&hashed = *tail] { HashTail(hashed); });
    return tail;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return nullptr;  // one thread reads it all
}

// Once the main thread has read up to the tail: adds what the tail's thread hashed, and reads on
// after it, to the file's end as it is now.
void AddTail(Console& console, host::File& file, const std::string& path, const Tail& tail, FileSum& sum,
             Progress& progress) {
  if (tail.start == tail.size) return;
  sum.crc = CombineCrc32(sum.crc, tail.crc, tail.size - tail.start);
  sum.count += tail.size - tail.start;
  const host::ErrorNumber moved = host::SetReadPosition(file, sum.count);
  // The failure told is the move's; a file only read loses nothing by its close.
  if (moved != host::kOk) static_cast<void>(host::CloseFile(file));
  Guard(console, moved, "FileCrc32", path);
  AdvanceProgress(console, progress, tail.size - tail.start);
}

// The CRC register after every byte of the open file, which is then closed; the bytes also go
// to copyTo when it is open. size is the file's size when it was opened.
FileSum Crc32OfOpenFile(Console& console, host::File& file, const std::string& path, host::File copyTo,
                        std::uint64_t size) {
  host::AdviseSequentialReading(file);
  FileSum sum;
  const ReadBlock block = NewReadBlock();
  std::unique_ptr<Tail> tail = StartTail(file, size, copyTo);
  // However the reading ends, the tail's thread has ended before the file is closed.
  const auto endReading = [&] {
    if (tail) tail->Join();
    return host::CloseFile(file);
  };
  Progress progress = StartProgress(console, file);
  for (;;) {
    std::size_t want = kBlockSize;
    if (tail) want = tail->ClaimFront(sum.count);
    if (want == 0) {
      AddTail(console, file, path, *tail, sum, progress);
      tail.reset();
      want = kBlockSize;
    }
    const host::ReadResult read = host::ReadSome(file, std::span<char>(block.get(), want));
    if (read.error != host::kOk || host::PendingInterrupt() != 0) endReading();
    CheckInterrupt();
    Guard(console, read.error, "FileCrc32", path);
    if (read.count == 0) break;
    const std::string_view bytes(block.get(), read.count);
    sum.crc = UpdateCrc32Block(bytes, sum.crc);
    sum.count += read.count;
    if (copyTo.handle != -1) {
      // At its place: the tail's thread writes the copy's end meanwhile.
      const host::ErrorNumber written = host::WriteAllAt(copyTo, sum.count - read.count, bytes);
      if (written != host::kOk) {
        endReading();
        CopyFailed(console, path, written);
      }
    }
    AdvanceProgress(console, progress, read.count);
  }
  Guard(console, endReading(), "FileCrc32", path);
  return sum;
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
  PrintLine(console, std::string(kProblem) + "Error reading " + Quoted(path) + ": " + WhyNotReadable(path, openError));
  PrintLine(console, std::string(kOutcome) + "Exiting...");
  EndRun(1);
}

HashedFile FileCrc32(Console& console, const std::string& path, host::File copyTo) {
  host::OpenResult opened = host::OpenForReading(path);
  if (opened.error != host::kOk) RefuseUnreadable(console, path, opened.error);
  // Noted before the first byte is read: any later change shows in its size or time.
  const host::IdentityResult identity = host::IdentityOfFile(opened.file);
  // The failure told is the identity's; a file only read loses nothing by its close.
  if (identity.error != host::kOk) static_cast<void>(host::CloseFile(opened.file));
  Guard(console, identity.error, "FileCrc32", path);
  // Closed should the run end before the reading takes the file over (a console that fails):
  // on Windows an open file keeps the undo from erasing the -k trial name that shares it.
  struct CloseUnlessTaken {
    host::File& file;
    ~CloseUnlessTaken() {
      if (file.handle != -1) static_cast<void>(host::CloseFile(file));  // only read
    }
  } const closer{opened.file};
  HashedFile hashed;
  hashed.identity = identity.identity;
  PrintLine(console, std::string(kStep) + "Counting CRC...");
  const FileSum sum = Crc32OfOpenFile(console, opened.file, path, copyTo, hashed.identity.size);
  CheckWholeFileRead(console, hashed.identity, path, sum.count);
  hashed.crcText = HexLong(~sum.crc);
  PrintLine(console, std::string(kStep) + "CRC is: " + hashed.crcText);
  return hashed;
}

}  // namespace zadazi
