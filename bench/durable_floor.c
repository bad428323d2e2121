/* What a hatch must cost at the least: three small files written unnamed, each flushed to the
 * disk, given their names, and both directories flushed, as a hatch leaves the TIC file and its
 * two messages whole after a power cut. No configuration, no CRC, no checks.
 *
 *   durable_floor OUTBOUND NETMAIL    names OUTBOUND/ZV120001.tic, NETMAIL/1.msg and 2.msg
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int fail(const char* what) {
  perror(what);
  return 1;
}

static int write_named(const char* dir, const char* name, size_t size) {
  char bytes[512];
  char path[4096];
  char proc[64];
  int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return fail(dir);
  memset(bytes, 'x', sizeof bytes);
  if (write(fd, bytes, size) != (ssize_t)size || fsync(fd) != 0) return fail(name);
  snprintf(path, sizeof path, "%s/%s", dir, name);
  if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) != 0) {
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) return fail(path);
  }
  return close(fd) == 0 ? 0 : fail(path);
}

static int flush_directory(const char* dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) return fail(dir);
  return close(fd) == 0 ? 0 : fail(dir);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: durable_floor OUTBOUND NETMAIL\n");
    return 2;
  }
  if (write_named(argv[1], "ZV120001.tic", 234) || write_named(argv[2], "1.msg", 271) ||
      write_named(argv[2], "2.msg", 283)) {
    return 1;
  }
  return flush_directory(argv[1]) || flush_directory(argv[2]);
}
