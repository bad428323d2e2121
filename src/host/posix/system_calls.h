// The system calls the POSIX file system code makes, all through one table: the program calls
// the system's own functions, and a test may replace any of them by name (host/testing.h) to
// make it fail as the system would, so that no code of the program has a branch for tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <ctime>

namespace zadazi::host::posix {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dirFd, const char* name, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*preadv2)(int fd, const struct iovec* pieces, int count, off_t offset, int flags);
  ssize_t (*write)(int fd, const void* bytes, size_t count);
  ssize_t (*pwrite)(int fd, const void* bytes, size_t count, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fcntl)(int fd, int command, int argument);
  int (*fsync)(int fd);
  int (*flock)(int fd, int operation);
  int (*fstat)(int fd, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*fstatat)(int dirFd, const char* name, struct stat* status, int flags);
  int (*fstatfs)(int fd, struct statfs* status);
  int (*statvfs)(const char* path, struct statvfs* status);
  int (*faccessat)(int dirFd, const char* path, int mode, int flags);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fchmod)(int fd, mode_t mode);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*link)(const char* from, const char* to);
  int (*linkat)(int fromDirFd, const char* from, int toDirFd, const char* to, int flags);
  int (*unlink)(const char* path);
  int (*unlinkat)(int dirFd, const char* name, int flags);
  int (*rename)(const char* from, const char* to);
  int (*renameat2)(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned flags);
  ssize_t (*readlink)(const char* path, char* buffer, size_t size);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* stream);
};

// The table the file system code calls through, and the system's own calls it starts with.
extern SystemCalls sys;
extern const SystemCalls kSystemsOwnCalls;

// Calls visit.template operator()<&SystemCalls::member>("name") for every call of the table, so
// that code can be made for each of them by its type.
template <typename Visit>
void ForEachSystemCall(Visit&& visit) {
  visit.template operator()<&SystemCalls::open>("open");
  visit.template operator()<&SystemCalls::openat>("openat");
  visit.template operator()<&SystemCalls::close>("close");
  visit.template operator()<&SystemCalls::read>("read");
  visit.template operator()<&SystemCalls::pread>("pread");
  visit.template operator()<&SystemCalls::preadv2>("preadv2");
  visit.template operator()<&SystemCalls::write>("write");
  visit.template operator()<&SystemCalls::pwrite>("pwrite");
  visit.template operator()<&SystemCalls::lseek>("lseek");
  visit.template operator()<&SystemCalls::fcntl>("fcntl");
  visit.template operator()<&SystemCalls::fsync>("fsync");
  visit.template operator()<&SystemCalls::flock>("flock");
  visit.template operator()<&SystemCalls::fstat>("fstat");
  visit.template operator()<&SystemCalls::stat>("stat");
  visit.template operator()<&SystemCalls::lstat>("lstat");
  visit.template operator()<&SystemCalls::fstatat>("fstatat");
  visit.template operator()<&SystemCalls::fstatfs>("fstatfs");
  visit.template operator()<&SystemCalls::statvfs>("statvfs");
  visit.template operator()<&SystemCalls::faccessat>("faccessat");
  visit.template operator()<&SystemCalls::fchown>("fchown");
  visit.template operator()<&SystemCalls::fchmod>("fchmod");
  visit.template operator()<&SystemCalls::futimens>("futimens");
  visit.template operator()<&SystemCalls::link>("link");
  visit.template operator()<&SystemCalls::linkat>("linkat");
  visit.template operator()<&SystemCalls::unlink>("unlink");
  visit.template operator()<&SystemCalls::unlinkat>("unlinkat");
  visit.template operator()<&SystemCalls::rename>("rename");
  visit.template operator()<&SystemCalls::renameat2>("renameat2");
  visit.template operator()<&SystemCalls::readlink>("readlink");
  visit.template operator()<&SystemCalls::opendir>("opendir");
  visit.template operator()<&SystemCalls::readdir>("readdir");
}

}  // namespace zadazi::host::posix
