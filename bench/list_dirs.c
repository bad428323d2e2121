/* The floor of reading a point's directories: lists each directory given once, name by name,
 * and with -m also reads the first 190 bytes (a stored message's header) of each *.msg in it,
 * as a hatch must to know which files are queued. Prints how many names and headers it read.
 *
 *   list_dirs [-m] DIR...
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int is_message(const char *name) {
  const size_t length = strlen(name);
  return length > 4 && strcasecmp(name + length - 4, ".msg") == 0;
}

int main(int argc, char **argv) {
  int read_headers = 0, first = 1;
  if (argc > 1 && strcmp(argv[1], "-m") == 0) read_headers = 1, first = 2;
  long names = 0, headers = 0;
  for (int i = first; i < argc; ++i) {
    DIR *dir = opendir(argv[i]);
    if (dir == NULL) {
      perror(argv[i]);
      return 1;
    }
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
      ++names;
      if (!read_headers || !is_message(entry->d_name)) continue;
      const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) continue;
      char header[190];
      if (read(fd, header, sizeof header) >= 0) ++headers;
      close(fd);
    }
    closedir(dir);
  }
  printf("%ld names, %ld headers\n", names, headers);
  return 0;
}
