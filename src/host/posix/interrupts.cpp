// Removing temporary files when the process is interrupted, on POSIX hosts.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "host/host.h"

namespace zadazi::host {

namespace {

// Fixed storage: the signal handler may only read memory and call async-signal-safe functions.
constexpr std::size_t kSlots = 4;
constexpr std::size_t kPathSize = 4096;

std::array<std::array<char, kPathSize>, kSlots> paths{};
std::array<volatile sig_atomic_t, kSlots> inUse{};
bool handlersInstalled = false;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveTempFilesAndDie(int signal) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (inUse[i]) ::unlink(paths[i].data());
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = RemoveTempFilesAndDie;
  sigfillset(&action.sa_mask);
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
  // A file size limit then fails the write (EFBIG, a write error) rather than killing us.
  ::signal(SIGXFSZ, SIG_IGN);
  handlersInstalled = true;
}

}  // namespace

void TrackTempFile(const std::string& path) {
  if (!handlersInstalled) InstallHandlers();
  if (path.size() >= kPathSize) return;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (inUse[i]) continue;
    std::memcpy(paths[i].data(), path.c_str(), path.size() + 1);
    inUse[i] = 1;
    return;
  }
}

void UntrackTempFile(const std::string& path) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (inUse[i] && path == paths[i].data()) inUse[i] = 0;
  }
}

}  // namespace zadazi::host
