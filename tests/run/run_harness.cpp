// Runs the built program as a child process with piped standard streams.
#include "run_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace zadazi::testing {

namespace fs = std::filesystem;

TempTree::TempTree(const fs::path& base) {
  std::string name = (base / "zadazi-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + base.string());
  path_ = name;
  if (path_.string().size() > kMaxTreePath) {
    fs::remove(path_);
    throw std::runtime_error("TMPDIR is too long for the point setups: " + path_.string() + " has more than " +
                             std::to_string(kMaxTreePath) + " characters");
  }
  // Readable and searchable by an unprivileged run.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

TempTree::~TempTree() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

namespace {

std::string DrainFd(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

// Reads until the text has appeared or the stream ends, and returns what was read.
std::string ReadUntil(int fd, std::string_view text) {
  std::string bytes;
  char buffer[4096];
  while (bytes.find(text) == std::string::npos) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// A copy of the program that an unprivileged user can reach: the build tree may lie in a
// directory only root may enter.
struct UnprivilegedCopy {
  fs::path dir;
  std::string binary;
  UnprivilegedCopy() {
    dir = MakeTestTempDir("zadazi-bin");
    fs::copy_file(ZADAZI_BINARY, dir / "zadazi");
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    binary = (dir / "zadazi").string();
  }
  ~UnprivilegedCopy() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

const std::string& UnprivilegedBinary() {
  static const UnprivilegedCopy copy;
  return copy.binary;
}

bool RunningAsRoot() { return geteuid() == 0; }

// Everything the child needs, made before the fork: a child of a process with threads may
// only call async-signal-safe functions (no allocation) until it execs.
struct ChildPlan {
  std::string dir;
  std::vector<std::string> command;
  std::vector<char*> argv;
  std::string locale;
  std::string preload;
  std::vector<std::string> environment;
  std::vector<char*> envp;
  std::optional<rlim_t> fileSizeLimit;
  std::optional<rlim_t> addressSpaceLimit;
  bool removeDirectory = false;
};

ChildPlan PlanChild(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options) {
  ChildPlan plan;
  plan.dir = dir.string();
  plan.fileSizeLimit = options.fileSizeLimit;
  plan.addressSpaceLimit = options.addressSpaceLimit;
  plan.removeDirectory = options.removeDirectory;
  if (options.asNobody && RunningAsRoot()) {
    plan.command = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                    UnprivilegedBinary()};
  } else {
    plan.command.push_back(ZADAZI_BINARY);
  }
  plan.command.insert(plan.command.end(), args.begin(), args.end());
  for (std::string& word : plan.command) plan.argv.push_back(word.data());
  plan.argv.push_back(nullptr);
  plan.locale = "LC_ALL=" + options.locale;
  plan.envp = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), plan.locale.data()};
  if (!options.preload.empty()) {
    plan.preload = "LD_PRELOAD=" + options.preload;
    plan.envp.push_back(plan.preload.data());
  }
  plan.environment = options.environment;
  for (std::string& variable : plan.environment) plan.envp.push_back(variable.data());
  plan.envp.push_back(nullptr);
  return plan;
}

[[noreturn]] void ExecChild(const ChildPlan& plan, int in, int out, int err) {
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (chdir(plan.dir.c_str()) != 0) _exit(126);
  if (plan.removeDirectory && rmdir(plan.dir.c_str()) != 0) _exit(125);
  if (plan.fileSizeLimit) {
    // SIGXFSZ keeps its default action: the program itself must turn the limit into an error.
    const rlimit limit{*plan.fileSizeLimit, *plan.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (plan.addressSpaceLimit) {
    const rlimit limit{*plan.addressSpaceLimit, *plan.addressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
  }
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  _exit(127);
}

}  // namespace

RunResult RunZadazi(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options) {
  const ChildPlan plan = PlanChild(dir, args, options);
  // Close-on-exec, so that runs started at the same time do not hold each other's pipes open.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid == 0) ExecChild(plan, in[0], out[1], err[1]);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::promise<void> promptHandled;
  std::thread feeder([&] {
    signal(SIGPIPE, SIG_IGN);
    if (options.atPrompt) promptHandled.get_future().wait();
    [[maybe_unused]] const ssize_t written = write(in[1], options.input.data(), options.input.size());
    close(in[1]);
  });
  RunResult result;
  std::thread errorReader([&] { result.errors = DrainFd(err[0]); });
  if (options.atPrompt) {
    result.output = ReadUntil(out[0], kDescriptionPrompt);
    if (result.output.find(kDescriptionPrompt) != std::string::npos) options.atPrompt();
    promptHandled.set_value();
  }
  result.output += DrainFd(out[0]);
  errorReader.join();
  feeder.join();
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream stream(file, std::ios::binary);
  stream << bytes;
}

std::vector<std::string> ListDir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Golden(const std::string& name, const TempTree& tree) {
  std::string bytes = ReadBytes(fs::path(ZADAZI_GOLDEN_DIR) / name);
  // Golden files were made under /tmp; a tree elsewhere ($TMPDIR) has a path of another
  // length, which a NUL-padded field of a message header takes up in its padding.
  const std::string goldenTree = "/tmp/zadazi-XXXXXX";
  const std::string actualTree = tree.str();
  for (std::size_t at = bytes.find(goldenTree); at != std::string::npos; at = bytes.find(goldenTree, at + 1)) {
    bytes.replace(at, goldenTree.size(), actualTree);
    const std::size_t padding = bytes.find('\0', at + actualTree.size());
    if (padding == std::string::npos) continue;
    if (actualTree.size() > goldenTree.size()) {
      bytes.erase(padding, actualTree.size() - goldenTree.size());
    } else {
      bytes.insert(padding, goldenTree.size() - actualTree.size(), '\0');
    }
  }
  for (std::size_t at = bytes.find("XXXXXX"); at != std::string::npos; at = bytes.find("XXXXXX", at + 6)) {
    bytes.replace(at, 6, tree.suffix());
  }
  return bytes;
}

bool CanRunAsNobody() {
  // The unprivileged user must also reach the temporary directories.
  const std::string reach = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ls -d '" + TestTempRoot() +
                            "/.' >/dev/null 2>&1";
  return !RunningAsRoot() || std::system(reach.c_str()) == 0;
}

fs::path OtherFileSystem() {
  struct stat shm {}, tmp {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(TestTempRoot().c_str(), &tmp) != 0) return {};
  if (!S_ISDIR(shm.st_mode) || shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0) return {};
  return "/dev/shm";
}

}  // namespace zadazi::testing
