// The CRC-32 of a file read from start to end by one thread, in blocks of the size and alignment
// the hatch reads: the yardstick for the hatch's two-thread reads (cached, on tmpfs, from the
// disk, partly in memory), and what the hatch took before it had a second thread.
//
//   one_thread_crc FILE     prints the CRC as the TIC file gives it
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string_view>

#include "crc/crc32.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: one_thread_crc FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr std::size_t kBlockSize = 128 * 1024;
  char* block = static_cast<char*>(::operator new[](kBlockSize, std::align_val_t{64 * 1024}));
  std::uint32_t crc = 0xFFFFFFFFu;
  for (;;) {
    const ssize_t n = ::read(fd, block, kBlockSize);
    if (n < 0) {
      std::perror(argv[1]);
      return 1;
    }
    if (n == 0) break;
    crc = zadazi::UpdateCrc32Block(std::string_view(block, static_cast<std::size_t>(n)), crc);
  }
  std::printf("%s\n", zadazi::HexLong(~crc).c_str());
  ::operator delete[](block, std::align_val_t{64 * 1024});
  return ::close(fd) == 0 ? 0 : 1;
}
