// Runs the built program in a fresh point setup and reads back what it left behind.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace zadazi::testing {

struct RunOptions {
  std::string input = "A test file\n";    // standard input: the description
  std::string locale = "C";                // LC_ALL
  std::optional<rlim_t> fileSizeLimit;     // RLIMIT_FSIZE: a full disk
  std::optional<rlim_t> addressSpaceLimit;  // RLIMIT_AS, in bytes: memory runs out
  bool asNobody = false;                   // unprivileged, so that permission bits count under root too
  bool removeDirectory = false;            // the run's (empty) directory is removed once entered
  std::string preload;                     // LD_PRELOAD: a library of tests/ that changes a call
  std::vector<std::string> environment;    // more variables, NAME=value: for the preloaded library
  // Called once the description prompt has appeared; the input is typed after it returns.
  std::function<void()> atPrompt;
};

inline constexpr const char* kDescriptionPrompt = " ? Description: ";

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output, byte for byte
  std::string errors;  // standard error
};

// Point setups keep their directories within the path limits: TMPDIR/zadazi-XXXXXX may have
// this many characters, so that TMPDIR may have 35.
inline constexpr std::size_t kMaxTreePath = 49;

// A temporary directory zadazi-XXXXXX in base ($TMPDIR, else /tmp, by default), removed at the
// end of the test.
class TempTree {
 public:
  explicit TempTree(const std::filesystem::path& base = TestTempRoot());
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // The six random characters of the name, which golden files spell XXXXXX.
  std::string suffix() const { return path_.filename().string().substr(7); }

 private:
  std::filesystem::path path_;
};

// Runs the program in dir with the arguments.
RunResult RunZadazi(const std::filesystem::path& dir, const std::vector<std::string>& args,
                    const RunOptions& options = {});

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);
// The names in dir, sorted.
std::vector<std::string> ListDir(const std::filesystem::path& dir);
// A golden file from tests/golden, with XXXXXX replaced by the tree's suffix.
std::string Golden(const std::string& name, const TempTree& tree);
// A directory on another file system than the temporary directories, where files can only be copied from there;
// empty when the machine has none (/dev/shm is a tmpfs almost everywhere).
std::filesystem::path OtherFileSystem();
// Whether runs with asNobody are unprivileged here: a user that is not root, or root with setpriv
// and a TMPDIR the unprivileged user can enter.
bool CanRunAsNobody();

}  // namespace zadazi::testing
