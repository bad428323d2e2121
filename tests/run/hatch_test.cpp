// Whole hatches in fresh point setups: console, TIC file and messages byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>

#include "message_check.h"
#include "point_setup.h"

namespace zadazi::testing {
namespace {

namespace fs = std::filesystem;

TEST(Hatch, WritesTheTicFileAndBothAttachMessages) {
  PointSetup point;
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(AfterBanner(run.output), Golden("plain.console", point.tree));
  EXPECT_EQ(ListDir(point.outbound), std::vector<std::string>{"ZV120001.tic"});
  const std::string tic = ReadBytes(point.outbound / "ZV120001.tic");
  EXPECT_TRUE(TicMatches(tic, Golden("plain.ZV120001.tic", point.tree)));
  EXPECT_EQ(ListDir(point.netmail), (std::vector<std::string>{"2.msg", "3.msg"}));
  const std::string fileAttach = ReadBytes(point.netmail / "2.msg");
  const std::string ticAttach = ReadBytes(point.netmail / "3.msg");
  EXPECT_TRUE(MessageMatches(fileAttach, Golden("plain.2.msg", point.tree)));
  EXPECT_TRUE(MessageMatches(ticAttach, Golden("plain.3.msg", point.tree)));
  EXPECT_NE(SerialOf(fileAttach), SerialOf(ticAttach)) << "an uplink's dupe checker would drop the second";
  // One reading of the clock: the Path line and both messages name the same second.
  EXPECT_EQ(MessageTime(fileAttach), FindPathLine(tic).time);
  EXPECT_EQ(MessageTime(ticAttach), FindPathLine(tic).time);
  EXPECT_EQ(ReadBytes(point.archive), TestArchive());
}

TEST(Hatch, KillMovesTheFileIntoTheOutbound) {
  PointSetup point;
  const RunResult run = point.Hatch({"myfiles", point.archive.string(), "-k"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(AfterBanner(run.output), Golden("kill.console", point.tree));
  EXPECT_FALSE(fs::exists(point.archive));
  EXPECT_EQ(ListDir(point.outbound), (std::vector<std::string>{"ZV120001.tic", "arc.zip"}));
  EXPECT_EQ(ReadBytes(point.outbound / "arc.zip"), TestArchive());
  EXPECT_TRUE(TicMatches(ReadBytes(point.outbound / "ZV120001.tic"), Golden("plain.ZV120001.tic", point.tree)));
  EXPECT_TRUE(MessageMatches(ReadBytes(point.netmail / "2.msg"), Golden("kill.2.msg", point.tree)));
  EXPECT_TRUE(MessageMatches(ReadBytes(point.netmail / "3.msg"), Golden("kill.3.msg", point.tree)));
}

// -k on one file system gives the file a second name and erases the first; from another file
// system it is copied. Either way the bytes, the permissions and the time stay the file's.
TEST(Hatch, KillMovesTheFileFromThisAndFromAnotherFileSystem) {
  const fs::path other = OtherFileSystem();
  for (const bool fromElsewhere : {false, true}) {
    if (fromElsewhere && other.empty()) GTEST_SKIP() << "needs a second file system (/dev/shm)";
    PointSetup point;
    TempTree elsewhere(fromElsewhere ? other : fs::path(TestTempRoot()));
    const fs::path source = fromElsewhere ? elsewhere.path() / "arc.zip" : point.archive;
    const std::string bytes = TestArchive() + std::string(3 * 1024 * 1024, 'q');
    WriteBytes(source, bytes);
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
    const auto modified = fs::last_write_time(source) - std::chrono::hours(24 * 400);
    fs::last_write_time(source, modified);
    struct stat before {};
    ASSERT_EQ(::stat(source.c_str(), &before), 0);

    const RunResult run = point.Hatch({"myfiles", source.string(), "-k"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(" \xFE Copying " + std::to_string(bytes.size()) + " bytes - Done.\n"), std::string::npos)
        << run.output;
    const fs::path moved = point.outbound / "arc.zip";
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(ReadBytes(moved), bytes);
    EXPECT_EQ(fs::status(moved).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::last_write_time(moved), modified);
    struct stat after {};
    ASSERT_EQ(::stat(moved.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino && after.st_dev == before.st_dev, !fromElsewhere)
        << "on one file system the file is not copied";
    EXPECT_NE(ReadBytes(point.netmail / "2.msg").find(moved.string() + '\0'), std::string::npos);
  }
}

// A copy from another file system keeps its owner and group as mv does: as root it is another
// user's still; a user who may not give it away keeps it, without the set-ID bits, so that a
// hatch never makes another user's set-user-ID program its own.
TEST(Hatch, KillCopyKeepsTheOwnerOrDropsTheSetIdBits) {
  const fs::path other = OtherFileSystem();
  if (other.empty()) GTEST_SKIP() << "needs a second file system (/dev/shm)";
  if (geteuid() != 0 || !CanRunAsNobody()) GTEST_SKIP() << "needs root, and setpriv to drop its privileges";
  constexpr uid_t kOwner = 4242;
  constexpr gid_t kGroup = 4243;
  constexpr mode_t kSetIdProgram = S_ISUID | S_ISGID | 0755;
  struct Case {
    bool asNobody;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const Case cases[] = {
      {false, kOwner, kGroup, kSetIdProgram},
      {true, nobody->pw_uid, nobody->pw_gid, 0755},
  };
  for (const Case& c : cases) {
    PointSetup point;
    TempTree elsewhere(other);
    for (const fs::path& dir : {point.tree.path(), point.netmail, point.outbound, elsewhere.path()}) {
      fs::permissions(dir, fs::perms::all);
    }
    const fs::path source = elsewhere.path() / "arc.zip";
    WriteBytes(source, TestArchive());
    ASSERT_EQ(::chown(source.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(source.c_str(), kSetIdProgram), 0);
    const auto modified = fs::last_write_time(source) - std::chrono::hours(24);
    fs::last_write_time(source, modified);

    const RunResult run = point.Hatch({"myfiles", source.string(), "-k"}, {.asNobody = c.asNobody});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const fs::path moved = point.outbound / "arc.zip";
    struct stat copy {};
    ASSERT_EQ(::stat(moved.c_str(), &copy), 0);
    const std::string who = c.asNobody ? "as nobody" : "as root";
    EXPECT_EQ(copy.st_uid, c.owner) << who;
    EXPECT_EQ(copy.st_gid, c.group) << who;
    EXPECT_EQ(copy.st_mode & 07777, c.mode) << who;
    EXPECT_EQ(fs::last_write_time(moved), modified) << who;
    EXPECT_EQ(ReadBytes(moved), TestArchive()) << who;
  }
}

// Waiting files are never replaced; the first free numbers are used, gaps first. 1.msg is the
// tosser's: it is never taken, and one that is there stays as it is.
TEST(Hatch, FreeNamesSkipWaitingFiles) {
  struct Case {
    std::vector<std::string> waitingMessages, waitingTics;
    std::vector<std::string> messagesAfter, ticsAfter;
  } cases[] = {
      {{"1.msg"}, {}, {"1.msg", "2.msg", "3.msg"}, {"ZV120001.tic"}},
      {{"2.msg"}, {}, {"2.msg", "3.msg", "4.msg"}, {"ZV120001.tic"}},
      {{"1.msg", "2.msg", "4.msg"}, {}, {"1.msg", "2.msg", "3.msg", "4.msg", "5.msg"}, {"ZV120001.tic"}},
      {{}, {"ZV120001.tic"}, {"2.msg", "3.msg"}, {"ZV120001.tic", "ZV120002.tic"}},
  };
  for (const Case& c : cases) {
    PointSetup point;
    for (const std::string& name : c.waitingMessages) WriteBytes(point.netmail / name, "waiting " + name);
    for (const std::string& name : c.waitingTics) WriteBytes(point.outbound / name, "waiting " + name);
    EXPECT_EQ(point.Hatch({"myfiles", "files/arc.zip"}).exitCode, 0);
    EXPECT_EQ(ListDir(point.netmail), c.messagesAfter);
    EXPECT_EQ(ListDir(point.outbound), c.ticsAfter);
    for (const std::string& name : c.waitingMessages) EXPECT_EQ(ReadBytes(point.netmail / name), "waiting " + name);
    for (const std::string& name : c.waitingTics) EXPECT_EQ(ReadBytes(point.outbound / name), "waiting " + name);
    // The TIC-attach message names the TIC file that was written, the first free one.
    const std::string lastMessage = ReadBytes(point.netmail / c.messagesAfter.back());
    EXPECT_NE(lastMessage.find(point.outbound.string() + "/" + c.ticsAfter.back() + '\0'), std::string::npos);
  }
}

// A file named like the next TIC file keeps its name in the outbound with -k; the TIC file
// takes the next free one, and each message attaches its own.
TEST(Hatch, KillOfAFileNamedLikeTheNextTicFile) {
  for (const char* name : {"ZV120001.tic", "zv120001.TIC"}) {
    // A short outbound directory, so that the subject of the file's twelve-character name fits
    // under a TMPDIR of 35 characters.
    std::string config = kStandardConfig;
    config.replace(config.find("OUTBOUND = outbound"), 19, "OUTBOUND = o");
    PointSetup point(config);
    point.outbound = point.tree.path() / "o";
    fs::create_directory(point.outbound);
    const fs::path file = point.files / name;
    fs::rename(point.archive, file);
    const RunResult run = point.Hatch({"myfiles", file.string(), "-k"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadBytes(point.outbound / name), TestArchive()) << name;
    EXPECT_NE(ReadBytes(point.outbound / "ZV120002.tic").find("\r\nFile " + std::string(name) + "\r\n"),
              std::string::npos);
    EXPECT_NE(ReadBytes(point.netmail / "2.msg").find((point.outbound / name).string() + '\0'), std::string::npos);
    EXPECT_NE(ReadBytes(point.netmail / "3.msg").find((point.outbound / "ZV120002.tic").string() + '\0'),
              std::string::npos);
  }
}

// A run killed outright where files have no unnamed form leaves its hidden temporary files; the
// next hatch there removes those no run holds, and leaves those a run still holds, whatever
// process ids their names carry (a run in another PID namespace or on another host).
TEST(Hatch, RemovesTemporaryFilesOfKilledRuns) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  PointSetup point;
  const std::string left = ".zadazi-" + std::to_string(::getpid()) + "-0123456789abcdef.tmp";
  const std::string running = ".zadazi-" + std::to_string(ended) + "-0123456789abcdef.tmp";
  std::vector<int> held;
  for (const fs::path& dir : {point.outbound, point.netmail}) {
    WriteBytes(dir / left, "half a file");
    WriteBytes(dir / running, "being written");
    held.push_back(::open((dir / running).c_str(), O_RDWR));
    ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
  }
  EXPECT_EQ(point.Hatch({"myfiles", "files/arc.zip"}).exitCode, 0);
  EXPECT_EQ(ListDir(point.outbound), (std::vector<std::string>{running, "ZV120001.tic"}));
  EXPECT_EQ(ListDir(point.netmail), (std::vector<std::string>{running, "2.msg", "3.msg"}));
  for (const int fd : held) ::close(fd);
}

// Runs at the same time take different names and never overwrite each other's files; half of
// them move their own file with -k. Each hatches a file of its own name, as one name is queued
// once at a time.
TEST(Hatch, SimultaneousRunsKeepEveryFile) {
  constexpr int kRuns = 64;
  PointSetup point;
  const auto fileName = [](int i) {
    return std::string(i % 2 == 0 ? "k" : "p").append(std::to_string(i)).append(".zip");
  };
  std::vector<std::string> leftInPlace{"arc.zip"};
  for (int i = 0; i < kRuns; ++i) {
    WriteBytes(point.files / fileName(i), TestArchive());
    if (i % 2 != 0) leftInPlace.push_back(fileName(i));
  }
  std::sort(leftInPlace.begin(), leftInPlace.end());
  std::vector<std::thread> runs;
  std::vector<int> exitCodes(kRuns, -1);
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      std::vector<std::string> args{"myfiles", "files/" + fileName(i)};
      if (i % 2 == 0) args.push_back("-k");
      exitCodes[static_cast<std::size_t>(i)] = point.Hatch(args).exitCode;
    });
  }
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(exitCodes, std::vector<int>(kRuns, 0));
  EXPECT_EQ(ListDir(point.files), leftInPlace) << "every moved file left its place";
  ASSERT_EQ(ListDir(point.outbound).size(), static_cast<std::size_t>(kRuns + kRuns / 2));
  ASSERT_EQ(ListDir(point.netmail).size(), static_cast<std::size_t>(2 * kRuns));
  std::set<std::string> ticsAttached, filesAttached, serials;
  for (const std::string& name : ListDir(point.netmail)) {
    const std::string message = ReadBytes(point.netmail / name);
    const std::string subject = message.substr(72, message.find('\0', 72) - 72);
    EXPECT_TRUE(serials.insert(SerialOf(message)).second) << "serial of " << name << " seen before";
    if (subject.ends_with(".tic")) {
      EXPECT_TRUE(ticsAttached.insert(subject).second) << subject << " attached twice";
      const std::string tic = ReadBytes(subject);
      EXPECT_NE(tic.find("\r\nCrc 4636A985\r\n"), std::string::npos) << tic;
    } else {
      EXPECT_TRUE(filesAttached.insert(subject).second) << subject << " attached twice";
      EXPECT_EQ(ReadBytes(subject), TestArchive());
    }
  }
  EXPECT_EQ(ticsAttached.size(), static_cast<std::size_t>(kRuns));
  EXPECT_EQ(filesAttached.size(), static_cast<std::size_t>(kRuns));
}

TEST(Hatch, EmptyFileHasCrcZeroAndCopiesAsEmpty) {
  PointSetup point;
  WriteBytes(point.archive, "");
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-K"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find(" \xFE CRC is: 00000000\n"), std::string::npos);
  EXPECT_NE(run.output.find(" \xFE Copying 0 bytes - Done.\n"), std::string::npos);
  EXPECT_EQ(fs::file_size(point.outbound / "arc.zip"), 0u);
  EXPECT_NE(ReadBytes(point.outbound / "ZV120001.tic").find("\r\nCrc 00000000\r\n"), std::string::npos);
}

TEST(Hatch, DestinationNode26LeavesTheKludgesInPlace) {
  PointSetup point("ADDRESS = 2:123/45.6\nNETMAIL = netmail\nOUTBOUND = outbound\nFECHO = myfiles,pw,2:123/26,Boss\n");
  ASSERT_EQ(point.Hatch({"myfiles", "files/arc.zip"}).exitCode, 0);
  const std::string message = ReadBytes(point.netmail / "2.msg");
  EXPECT_EQ(message[166], '\x1A');
  EXPECT_EQ(message.substr(190, 25), "\x01INTL 2:123/26 2:123/45\r\n");
}

// The description is one line, whatever ends it, and reaches the TIC file in code page 866; the
// console shows it after the prompt as a terminal would have. An empty line is an empty
// description; input with no line at all, or a line over 80 bytes, is refused, never cut.
TEST(Hatch, DescriptionIsOneLineOfAtMostEightyBytes) {
  struct Case {
    std::string typed, locale, desc;
    int exitCode;
  } cases[] = {
      {"Windows line\r\nsecond line\r\n", "C", "Windows line", 0},
      {"Old Mac line\rsecond line\r", "C", "Old Mac line", 0},
      {"\n", "C", "", 0},
      {"no line end", "C", "no line end", 0},
      {std::string(80, 'x') + "\n", "C", std::string(80, 'x'), 0},
      {"\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82 \xE2\x80\x94 ok\n", "C.UTF-8", "\x92\xA5\xE1\xE2 - ok", 0},  // "Тест — ok"
      {"", "C", "", 1},
      {std::string(81, 'x') + "\n", "C", std::string(81, 'x'), 1},
      {std::string(79, 'x') + "\xD0\xA2\xD0\xA2\n", "C.UTF-8", std::string(79, 'x') + "\x92\x92", 1},
  };
  for (const Case& c : cases) {
    PointSetup point;
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip"}, {.input = c.typed, .locale = c.locale});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.typed << run.output;
    if (c.exitCode != 0) {
      EXPECT_TRUE(ListDir(point.outbound).empty() && ListDir(point.netmail).empty()) << c.typed;
      const std::string refusal = c.typed.empty() ? " ? Description: \n - Standard input ended before a description"
                                                  : " - The description is longer than the 80 bytes";
      EXPECT_NE(run.output.find(refusal), std::string::npos) << run.output;
      continue;
    }
    if (c.locale == "C") {
      EXPECT_NE(run.output.find(" ? Description: " + c.desc + "\n"), std::string::npos) << run.output;
    }
    const std::string tic = ReadBytes(point.outbound / "ZV120001.tic");
    EXPECT_NE(tic.find("\r\nDesc " + c.desc + "\r\nSize 3000\r\nCrc "), std::string::npos) << tic;
  }
}

TEST(Hatch, Utf8LocaleShowsTheSquareBullet) {
  PointSetup point;
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip"}, {.locale = "C.UTF-8"});
  EXPECT_NE(run.output.find(" \xE2\x96\xA0 Writing TIC - Done\n"), std::string::npos);
  EXPECT_EQ(run.output.find('\xFE'), std::string::npos);
}

}  // namespace
}  // namespace zadazi::testing
