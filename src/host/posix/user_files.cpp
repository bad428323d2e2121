// The user's files and names on POSIX hosts: what a name leads to, names private to a process,
// the log, and where zadazi.cfg takes its code set from.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/code_page.h"
#include "host/paths.h"
#include "host/posix/posix_io.h"
#include "host/posix/system_calls.h"
#include "host/process.h"
#include "host/user_files.h"

namespace zadazi::host {

using posix::sys;

namespace {

// The kernel gives up after 40 links in one name; so does the walk below.
constexpr int kMaxLinks = 40;

std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// /dev/stdin and its kin, /dev/fd, and /proc's directories of a process.
bool IsProcessName(const std::vector<std::string>& parts) {
  if (parts.size() < 2) return false;
  if (parts[0] == "dev") {
    return parts[1] == "fd" || parts[1] == "stdin" || parts[1] == "stdout" || parts[1] == "stderr";
  }
  return parts[0] == "proc" && (parts[1] == "self" || parts[1] == "thread-self" || IsDigits(parts[1]));
}

std::string LinkTarget(const std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = sys.readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

// True when the kernel finds no symbolic link on the way to the name's end, asked in one call
// instead of one for each name on the way; false where it cannot be asked (before Linux 5.6)
// or found one. A name missing on the way has no link before it, and nothing after it.
bool WithoutLinks(const std::string& path) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) {
    sys.close(static_cast<int>(fd));
    return true;
  }
  return errno == ENOENT || errno == ENOTDIR;
#else
  return false;
#endif
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  struct stat st {};
  if (sys.stat(path.c_str(), &st) != 0) {
    switch (posix::ErrorFromErrno(errno, kAccessDenied, path.c_str())) {
      case kFileNotFound:
        return PathKind::missing;
      case kPathNotFound:
        return PathKind::missingDirectory;
      default:
        return PathKind::inaccessible;
    }
  }
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return S_ISREG(st.st_mode) ? PathKind::regularFile : PathKind::other;
}

// Resolves the name one component at a time, as the kernel does, but looks at every name on
// the way before following it: /proc/self/fd/0 leads to a real file, whose path would hide
// where it came from.
std::string_view TextLineEnd() { return "\n"; }

bool LeadsThroughProcessNames(const std::string& path) {
  std::vector<std::string> resolved;
  std::deque<std::string> left = Components(path);
  if (!path.starts_with("/")) {
    const std::deque<std::string> current = Components(CurrentDirectory());
    left.insert(left.begin(), current.begin(), current.end());
  }
  const bool withoutLinks = WithoutLinks(path);
  int links = 0;
  while (!left.empty()) {
    std::string part = std::move(left.front());
    left.pop_front();
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    if (IsProcessName(resolved)) return true;
    if (withoutLinks) continue;
    const std::string now = Joined(resolved);
    struct stat st {};
    if (sys.lstat(now.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (++links > kMaxLinks) return false;
    const std::string target = LinkTarget(now);
    resolved.pop_back();
    if (target.starts_with("/")) resolved.clear();
    const std::deque<std::string> more = Components(target);
    left.insert(left.begin(), more.begin(), more.end());
  }
  return false;
}

namespace {

LogRefusal RefusalOfOpened(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return LogRefusal::notRegularFile;
  // Root may append anywhere: a file another user owns (or a link they made to one) would let
  // them choose which of root's files grows.
  if (::geteuid() == 0 && st.st_uid != 0) return LogRefusal::anotherUsersFile;
  return LogRefusal::none;
}

// Why an open that failed failed, where it was the kind of the name and not its access.
LogRefusal RefusalOfUnopened(const std::string& path, int error) {
  struct stat st {};
  if (sys.lstat(path.c_str(), &st) != 0) return LogRefusal::none;
  if (S_ISLNK(st.st_mode) && (error == ELOOP || error == EMLINK)) return LogRefusal::symbolicLink;
  // A directory gives EISDIR, a FIFO nobody reads ENXIO, a device of no driver ENXIO or ENODEV.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return LogRefusal::notRegularFile;
  return LogRefusal::none;
}

}  // namespace

LogOpenResult OpenLogForAppending(const std::string& path) {
  // O_NONBLOCK so that a FIFO nobody reads cannot hang the open; O_NOFOLLOW so that the name
  // itself is the file.
  const int fd = sys.open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                        0666);
  if (fd < 0) {
    const int error = errno;
    const LogRefusal refusal = RefusalOfUnopened(path, error);
    return {File{}, refusal == LogRefusal::none ? posix::ErrorFromErrno(error, kAccessDenied, path.c_str()) : kOk,
            refusal, {}};
  }
  struct stat st {};
  if (sys.fstat(fd, &st) != 0) {
    const ErrorNumber error = posix::ErrorFromErrno(errno, kAccessDenied, nullptr);
    sys.close(fd);
    return {File{}, error, LogRefusal::none, {}};
  }
  const LogRefusal refusal = RefusalOfOpened(st);
  const IdentityResult identity = IdentityOfFile(File{fd});
  if (refusal != LogRefusal::none) {
    sys.close(fd);
    return {File{}, kOk, refusal, identity.identity};
  }
  const int flags = sys.fcntl(fd, F_GETFL, 0);
  if (flags < 0 || sys.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const ErrorNumber error = posix::ErrorFromErrno(errno, kAccessDenied, nullptr);
    sys.close(fd);
    return {File{}, error, LogRefusal::none, {}};
  }
  return {File{fd}, kOk, LogRefusal::none, identity.identity};
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

bool ConfigTellsItsCoding() { return false; }

unsigned AnsiCodePage() { return 0; }

// Only code page 866, which the program knows itself; the rest of the conversions are the locale's.
std::optional<std::string> CodePageToUtf8(unsigned codePage, std::string_view text) {
  if (codePage != 866) return std::nullopt;
  return Cp866ToUtf8(text);
}

}  // namespace zadazi::host
