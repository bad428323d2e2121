// The table of the system calls the POSIX file system code makes, filled with the system's own.
#include "host/posix/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>  // renameat2

namespace zadazi::host::posix {

// The calls of variable arguments get a fixed form of their own.
constexpr SystemCalls kSystemsOwnCalls = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openat = [](int dirFd, const char* name, int flags, mode_t mode) { return ::openat(dirFd, name, flags, mode); },
    .close = ::close,
    .read = ::read,
    .pread = ::pread,
    .preadv2 = ::preadv2,
    .write = ::write,
    .pwrite = ::pwrite,
    .lseek = ::lseek,
    .fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    .fsync = ::fsync,
    .flock = ::flock,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .fstatat = ::fstatat,
    .fstatfs = ::fstatfs,
    .statvfs = ::statvfs,
    .faccessat = ::faccessat,
    .fchown = ::fchown,
    .fchmod = ::fchmod,
    .futimens = ::futimens,
    .link = ::link,
    .linkat = ::linkat,
    .unlink = ::unlink,
    .unlinkat = ::unlinkat,
    .rename = ::rename,
    .renameat2 = ::renameat2,
    .readlink = ::readlink,
    .opendir = ::opendir,
    .readdir = ::readdir,
};

constinit SystemCalls sys = kSystemsOwnCalls;

}  // namespace zadazi::host::posix
