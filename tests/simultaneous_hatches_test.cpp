// Many hatches at once into one point setup, half of them moving their file: every run gets
// names of its own, and every TIC file and moved file is attached exactly once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "message_check.h"
#include "point_setup.h"

namespace zadazi::testing {
namespace {

namespace fs = std::filesystem;

TEST(SimultaneousHatches, SixtyFourRunsHalfWithKillKeepEveryFile) {
  constexpr int kRuns = 64;
  PointSetup point;
  std::vector<std::vector<std::string>> args(kRuns);
  std::set<std::string> expectedFiles;  // what the file-attach messages must name, once each
  for (int i = 0; i < kRuns; ++i) {
    if (i % 2 == 0) {
      args[i] = {"myfiles", "files/arc.zip"};
      continue;
    }
    // Each moved file has a name of its own: a same-named file waiting in the outbound stops a move.
    const std::string name = "k" + std::to_string(i) + ".zip";
    WriteBytes(point.files / name, TestArchive());
    args[i] = {"myfiles", "files/" + name, "-k"};
    expectedFiles.insert((point.outbound / name).string());
  }
  std::vector<RunResult> runs(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) threads.emplace_back([&, i] { runs[i] = point.Hatch(args[i]); });
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kRuns; ++i) EXPECT_EQ(runs[i].exitCode, 0) << "run " << i << ":\n" << runs[i].output;

  std::vector<std::string> tics;
  for (const std::string& name : ListDir(point.outbound)) {
    if (name.ends_with(".tic")) tics.push_back(name);
  }
  EXPECT_EQ(tics.size(), static_cast<std::size_t>(kRuns));
  const std::vector<std::string> messages = ListDir(point.netmail);
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(2 * kRuns));
  std::map<std::string, int> attached;
  std::set<std::string> serials;
  for (const std::string& name : messages) {
    const std::string message = ReadBytes(point.netmail / name);
    attached[message.substr(72, message.find('\0', 72) - 72)]++;
    EXPECT_TRUE(serials.insert(SerialOf(message)).second) << "serial " << SerialOf(message) << " in " << name;
  }
  for (const std::string& tic : tics) EXPECT_EQ(attached[(point.outbound / tic).string()], 1) << tic;
  for (const std::string& file : expectedFiles) {
    EXPECT_EQ(attached[file], 1) << file;
    EXPECT_EQ(ReadBytes(file), TestArchive()) << file;
  }
  EXPECT_EQ(attached[point.archive.string()], kRuns / 2);
  EXPECT_EQ(attached.size(), tics.size() + expectedFiles.size() + 1);
  EXPECT_EQ(ListDir(point.files), std::vector<std::string>{"arc.zip"});
}

}  // namespace
}  // namespace zadazi::testing
