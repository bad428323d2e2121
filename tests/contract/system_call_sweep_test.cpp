// Every system call of the host's table failed in turn, in-process: each hatch either ends with
// the point's directories as they were and the file where it was, or is hatched whole.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/testing.h"
#include "refused_calls.h"
#include "run/run.h"
#include "temp_dir.h"

namespace zadazi {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfig =
    "ADDRESS = 2:123/45.6\n"
    "SYSOP = Point Operator\n"
    "NETMAIL = netmail\n"
    "OUTBOUND = outbound\n"
    "FECHO = myfiles,secret,2:123/45,Boss Node\n";

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every file under the point, by its path there, with its bytes.
using Tree = std::map<std::string, std::string>;
Tree TreeOf(const fs::path& point) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(point)) {
    const std::string name = fs::relative(entry.path(), point).generic_string();
    tree[name] = entry.is_regular_file() ? Bytes(entry.path()) : "(directory)";
  }
  return tree;
}

// The bytes of the file of that name, in any case (Windows gives the copy a DOS name); none
// where there is no such file.
std::optional<std::string> BytesIn(const Tree& tree, std::string name) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  name = lower(name);
  for (const auto& [path, bytes] : tree) {
    if (lower(path) == name) return bytes;
  }
  return std::nullopt;
}

// The names and sizes: what a hatch writes differs from one run to the next only in its times.
std::map<std::string, std::size_t> SizesOf(const Tree& tree) {
  std::map<std::string, std::size_t> sizes;
  for (const auto& [name, bytes] : tree) sizes[name] = bytes.size();
  return sizes;
}

class SystemCallSweep : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { home_ = fs::current_path(); }
  void TearDown() override {
    host::RestoreSystemCalls();
    fs::current_path(home_);
    RemovePoint();
  }
  // Windows erases no file that is open: a run that leaves one open fails here.
  void RemovePoint() const {
    if (!point_.empty()) fs::remove_all(point_);
  }

  // A fresh point with files/arc.zip, the current directory from now on.
  void FreshPoint() {
    fs::current_path(home_);
    RemovePoint();
    point_ = MakeTestTempDir("zs");  // short: the outbound must fit a long TMPDIR
    for (const char* dir : {"netmail", "outbound", "files"}) fs::create_directory(fs::path(point_) / dir);
    std::ofstream(fs::path(point_) / "zadazi.cfg", std::ios::binary) << kConfig;
    std::ofstream(fs::path(point_) / "files" / "arc.zip", std::ios::binary) << kArchive;
    fs::current_path(point_);
  }

  int Hatch() const {
    std::vector<std::string> args = {"myfiles", (fs::path("files") / "arc.zip").string(), "-d", "A test file"};
    if (GetParam()) args.push_back("-k");
    return RunHatch(args);
  }

  const std::string kArchive = std::string(3000, 'z');
  fs::path home_;
  std::string point_;
};

TEST_P(SystemCallSweep, EachFailedCallUndoesTheHatchOrLeavesItWhole) {
  FreshPoint();
  host::FailNthSystemCall(0);
  ASSERT_EQ(Hatch(), 0);
  const std::uint64_t calls = host::SystemCallsCounted();
  const Tree hatched = TreeOf(point_);
  ASSERT_GT(calls, 20u);
  ASSERT_EQ(BytesIn(hatched, GetParam() ? "outbound/arc.zip" : "files/arc.zip"), kArchive);

  int failed = 0;
  for (std::uint64_t n = 1; n <= calls; ++n) {
    FreshPoint();
    const Tree before = TreeOf(point_);
    host::FailNthSystemCall(n);
    const int code = Hatch();
    host::RestoreSystemCalls();
    const Tree after = TreeOf(point_);
    if (code != 0) {
      ++failed;
      EXPECT_EQ(after, before) << "call " << n << " failed, exit " << code << ": not undone";
      continue;
    }
    // Whole: the files of a clean hatch, the file sent as it was. A moved file whose source
    // could not be erased is sent all the same, and the source stays as it was (the run says so).
    Tree whole = after;
    if (GetParam() && hatched.count("files/arc.zip") == 0 && whole.count("files/arc.zip") == 1) {
      EXPECT_EQ(whole.at("files/arc.zip"), kArchive) << "call " << n << " failed, exit 0";
      whole.erase("files/arc.zip");
    }
    EXPECT_EQ(SizesOf(whole), SizesOf(hatched)) << "call " << n << " failed, exit 0";
    const std::string sent = GetParam() ? "outbound/arc.zip" : "files/arc.zip";
    EXPECT_EQ(BytesIn(whole, sent), kArchive) << "call " << n << " failed, exit 0";
  }
  EXPECT_GT(failed, 0) << "no failed call ended a hatch";
}

// A fault in the program (an exception no stage expects) once the publish step has begun: the
// run is undone as for any failure, and ends with its own code, 204.
TEST_P(SystemCallSweep, AnUnexpectedExceptionIsUndoneWithItsOwnCode) {
  for (const char* words : {"thrown by a test", static_cast<const char*>(nullptr)}) {
    FreshPoint();
    const Tree before = TreeOf(point_);
    int code = 0;
    {
      const testing::ThrowsOncePublishing fault(words);
      code = Hatch();
    }
    EXPECT_EQ(code, 204) << (words != nullptr ? "a std::runtime_error" : "an int");
    EXPECT_EQ(TreeOf(point_), before) << "not undone";
  }
}

INSTANTIATE_TEST_SUITE_P(InProcess, SystemCallSweep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "moved" : "sent_where_it_is";
                         });

}  // namespace
}  // namespace zadazi
