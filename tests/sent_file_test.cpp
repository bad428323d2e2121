// The file hashed is the file sent: a file that changes while the run waits for its description
// fails the run, which then leaves nothing; -k moves only regular files and keeps their mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>

#include "point_setup.h"

namespace zadazi::testing {
namespace {

namespace fs = std::filesystem;

// Narrower than the mode a new file usually gets, so a copy made with the default mode would be
// noticed.
constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

// Maps each name to its bytes, so that comparing two snapshots shows a file that was added, lost,
// renamed or altered in a single check.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : ListDir(dir)) contents[name] = ReadBytes(dir / name);
  return contents;
}

// Another file of the archive's size and modification time, so that only its identity differs.
fs::path LookAlike(const PointSetup& point, const std::string& name) {
  const fs::path other = point.files / name;
  // Takes size and time from the archive, so it has to be called while the archive is still in
  // place.
  WriteBytes(other, std::string(TestArchive().size(), 'o'));
  fs::last_write_time(other, fs::last_write_time(point.archive));
  return other;
}

// Decides which checks follow the run. Both failures must end with 1 and leave netmail and
// outbound as they were; they differ in whether the description prompt was reached.
enum class Outcome { kChangedWhileHatched, kRefusedBeforeWriting, kHatched };

TEST(SentFile, ChangesAndLinksAreCaughtBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    bool kill;
    // Plain function pointers suffice because the lambdas below capture nothing. This one runs
    // before the hatch; the next runs while the hatch waits at its prompt, and null there means
    // that nothing happens at the prompt.
    void (*prepare)(const PointSetup&);
    void (*atPrompt)(const PointSetup&);
    Outcome outcome;
  };
  const auto noChange = [](const PointSetup&) {};
  const auto inPlace = [](const PointSetup& point) {
    // Opened for reading as well as writing, so the file isn't emptied: ten bytes change and the
    // size stays at 3000.
    std::fstream file(point.archive, std::ios::in | std::ios::out | std::ios::binary);
    file.write("XXXXXXXXXX", 10);
  };
  const auto appended = [](const PointSetup& point) {
    std::ofstream(point.archive, std::ios::app | std::ios::binary) << "more";
  };
  const auto cutShort = [](const PointSetup& point) { fs::resize_file(point.archive, 1000); };
  // The rename puts another file under the same path in one step, with size and time equal to the
  // old one's.
  const auto replaced = [](const PointSetup& point) { fs::rename(LookAlike(point, "new.zip"), point.archive); };
  const auto symlinked = [](const PointSetup& point) {
    // The look-alike is made first because it copies the archive's time; the archive then has to
    // go, as a link can't be created over an existing name. The relative target is resolved in the
    // link's own directory.
    LookAlike(point, "other.zip");
    fs::remove(point.archive);
    fs::create_symlink("other.zip", point.archive);
  };
  const auto sourceIsLink = [](const PointSetup& point) {
    fs::rename(point.archive, point.files / "real.zip");
    fs::create_symlink("real.zip", point.archive);
  };
  const auto ownerOnly = [](const PointSetup& point) { fs::permissions(point.archive, kOwnerOnly); };
  const Case cases[] = {
      {"changed in place", false, noChange, inPlace, Outcome::kChangedWhileHatched},
      {"changed in place, -k", true, noChange, inPlace, Outcome::kChangedWhileHatched},
      {"appended to", false, noChange, appended, Outcome::kChangedWhileHatched},
      {"appended to, -k", true, noChange, appended, Outcome::kChangedWhileHatched},
      {"cut short", false, noChange, cutShort, Outcome::kChangedWhileHatched},
      {"cut short, -k", true, noChange, cutShort, Outcome::kChangedWhileHatched},
      {"replaced by another file", false, noChange, replaced, Outcome::kChangedWhileHatched},
      {"replaced by another file, -k", true, noChange, replaced, Outcome::kChangedWhileHatched},
      {"replaced by a symbolic link", false, noChange, symlinked, Outcome::kChangedWhileHatched},
      {"replaced by a symbolic link, -k", true, noChange, symlinked, Outcome::kChangedWhileHatched},
      {"-k of a symbolic link", true, sourceIsLink, nullptr, Outcome::kRefusedBeforeWriting},
      {"-k of a file only its owner may read", true, ownerOnly, nullptr, Outcome::kHatched},
  };
  for (const Case& c : cases) {
    PointSetup point;
    // Files from earlier work under names a run might want. A failing run has to leave them
    // untouched, so clearing the whole directory would not pass as taking back its own files.
    WriteBytes(point.outbound / "ZV120001.tic", "an older TIC file");
    WriteBytes(point.netmail / "1.msg", "a waiting message");
    // Written an hour ago, as a file to hatch usually is: a change now shows in its time.
    fs::last_write_time(point.archive, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Comes before the snapshots, so that the preparation isn't mistaken for something the run
    // did.
    c.prepare(point);
    const auto outboundBefore = Contents(point.outbound);
    const auto netmailBefore = Contents(point.netmail);
    RunOptions options;
    std::vector<std::string> args{"myfiles", "files/arc.zip"};
    if (c.kill) args.push_back("-k");
    const std::string sourceBefore = ReadBytes(point.archive);
    const bool sourceWasLink = fs::is_symlink(point.archive);
    std::string sourceLeft;
    // Remembers the source as the change left it: the failed run must keep that content, not bring
    // back the earlier one.
    if (c.atPrompt) options.atPrompt = [&] { c.atPrompt(point); sourceLeft = ReadBytes(point.archive); };
    const RunResult run = point.Hatch(args, options);

    if (c.outcome == Outcome::kHatched) {
      EXPECT_EQ(run.exitCode, 0) << c.what << ":\n" << run.output;
      const fs::path moved = point.outbound / "arc.zip";
      EXPECT_EQ(ReadBytes(moved), sourceBefore) << c.what;
      EXPECT_EQ(fs::status(moved).permissions(), kOwnerOnly) << c.what;
      EXPECT_FALSE(fs::exists(point.archive)) << c.what;
      // The checks below are for failed runs only.
      continue;
    }
    EXPECT_EQ(run.exitCode, 1) << c.what << ":\n" << run.output;
    if (c.outcome == Outcome::kChangedWhileHatched) {
      EXPECT_NE(run.output.find(" - \"" + point.archive.string() + "\" changed while it was being hatched\n"),
                std::string::npos)
          << c.what << ":\n" << run.output;
      EXPECT_EQ(ReadBytes(point.archive), sourceLeft) << c.what;
    } else {
      // The link is refused before the user is asked for a description, and it stays a link with
      // its target's content unchanged.
      EXPECT_EQ(run.output.find(kDescriptionPrompt), std::string::npos) << c.what;
      EXPECT_EQ(fs::is_symlink(point.archive), sourceWasLink) << c.what;
      EXPECT_EQ(ReadBytes(point.archive), sourceBefore) << c.what;
    }
    EXPECT_EQ(Contents(point.outbound), outboundBefore) << c.what;
    EXPECT_EQ(Contents(point.netmail), netmailBefore) << c.what;
  }
}

// Across file systems -k copies; the copy keeps the source's mode, not the default one.
TEST(SentFile, CopyAcrossFileSystemsKeepsTheMode) {
  struct stat shm {}, tmp {};
  // The devices are compared only after both calls have succeeded. A rename can't cross file
  // systems, which is what forces the copy this test is about.
  if (stat("/dev/shm", &shm) != 0 || stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  PointSetup point;
  const TempTree elsewhere("/dev/shm");
  const fs::path source = elsewhere.path() / "arc.zip";
  WriteBytes(source, TestArchive());
  fs::permissions(source, kOwnerOnly);
  const RunResult run = point.Hatch({"myfiles", source.string(), "-k"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Shows that the file was really copied; without this line a plain move would satisfy the checks
  // below too.
  EXPECT_NE(run.output.find(" \xFE Copying 3000 bytes - Done.\n"), std::string::npos) << run.output;
  EXPECT_EQ(ReadBytes(point.outbound / "arc.zip"), TestArchive());
  EXPECT_EQ(fs::status(point.outbound / "arc.zip").permissions(), kOwnerOnly);
  // After a copy the source still has to be removed, as -k asks.
  EXPECT_FALSE(fs::exists(source));
}

}  // namespace
}  // namespace zadazi::testing
