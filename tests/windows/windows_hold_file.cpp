// Holds a file open as another program would, until its standard input ends, for the run tests:
// "write" opens it for writing and lets others read (a download still running), "alone" opens it
// for reading and shares nothing, "read" opens it for reading and lets others only read. Prints
// "held" once it holds the file. "short" prints the path's short form instead, the aliases the
// file system gives its long names.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (std::strcmp(argv[1], "short") == 0) {
    char shortPath[MAX_PATH + 1];
    const DWORD length = ::GetShortPathNameA(argv[2], shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath) return 1;
    std::puts(shortPath);
    return 0;
  }
  DWORD access = GENERIC_READ, share = FILE_SHARE_READ;
  if (std::strcmp(argv[1], "write") == 0) access = GENERIC_WRITE;
  if (std::strcmp(argv[1], "alone") == 0) share = 0;
  HANDLE file = ::CreateFileA(argv[2], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::puts("held");
  std::fflush(stdout);
  char rest[64];
  while (std::fread(rest, 1, sizeof rest, stdin) > 0) {
  }
  ::CloseHandle(file);
  return 0;
}
