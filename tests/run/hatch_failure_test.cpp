// Runs that must stop, and what they leave behind: never a half-written or replaced file, and
// never a lost one.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "message_check.h"
#include "point_setup.h"

namespace zadazi::testing {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kOpenToAll = fs::perms::all;
constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

bool Shows(const RunResult& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

// Lets an unprivileged run write into the setup.
void OpenToAll(const PointSetup& point) {
  for (const fs::path& dir : {point.tree.path(), point.netmail, point.outbound, point.files}) {
    fs::permissions(dir, kOpenToAll);
  }
}

TEST(HatchFailure, MissingOutboundStopsBeforeTheCrc) {
  PointSetup point;
  fs::remove(point.outbound);
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-k"});
  EXPECT_EQ(run.exitCode, 103);
  EXPECT_TRUE(run.output.ends_with(" \xFE Reading CFG complete.\n - The OUTBOUND directory \"" +
                                   point.outbound.string() +
                                   "/\" does not exist: create it, or correct OUTBOUND in zadazi.cfg\n"
                                   "Runtime error 103 at NextTicName " + point.outbound.string() + "/ZV120001.tic.\n"
                                   " = Nothing of this run is left.\n"))
      << run.output;
  EXPECT_TRUE(ListDir(point.netmail).empty());
  EXPECT_EQ(ReadBytes(point.archive), TestArchive());
}

TEST(HatchFailure, MissingNetmailStopsBeforeAnythingIsWritten) {
  for (const bool kill : {false, true}) {
    PointSetup point;
    fs::remove(point.netmail);
    std::vector<std::string> args{"myfiles", "files/arc.zip"};
    if (kill) args.push_back("-k");
    const RunResult run = point.Hatch(args);
    EXPECT_EQ(run.exitCode, 103);
    EXPECT_TRUE(run.output.ends_with(" \xFE Reading CFG complete.\n - The NETMAIL directory \"" +
                                     point.netmail.string() +
                                     "/\" does not exist: create it, or correct NETMAIL in zadazi.cfg\n"
                                     "Runtime error 103 at NextMsgName " + point.netmail.string() + "/2.msg.\n"
                                     " = Nothing of this run is left.\n"))
        << run.output;
    EXPECT_TRUE(ListDir(point.outbound).empty());
    EXPECT_EQ(ReadBytes(point.archive), TestArchive());
  }
}

TEST(HatchFailure, NetmailWithFewerThanTwoFreeNamesIsRefusedBeforeWriting) {
  PointSetup point;
  for (int number = 1; number <= 65000; ++number) {
    if (number != 17) WriteBytes(point.netmail / (std::to_string(number) + ".msg"), "");
  }
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-k"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.output.ends_with(" - No free name for a message in " + point.netmail.string() + "/\n = Exiting.\n = Nothing of this run is left.\n"))
      << run.output;
  EXPECT_TRUE(ListDir(point.outbound).empty());
  EXPECT_EQ(ReadBytes(point.archive), TestArchive());
}

// A directory that takes no file is refused before the description is asked for, as writing
// there would fail after it: nothing is written, the file stays home.
TEST(HatchFailure, ReadOnlyDirectoriesAreRefusedBeforeTheDescription) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root's privileges";
  for (const bool netmail : {true, false}) {
    for (const bool kill : {false, true}) {
      PointSetup point;
      OpenToAll(point);
      fs::permissions(netmail ? point.netmail : point.outbound, kReadOnly);
      std::vector<std::string> args{"myfiles", "files/arc.zip"};
      if (kill) args.push_back("-k");
      const RunResult run = point.Hatch(args, {.asNobody = true});
      const std::string first = netmail ? point.netmail.string() + "/2.msg" : point.outbound.string() + "/ZV120001.tic";
      const std::string key = netmail ? "NETMAIL" : "OUTBOUND";
      EXPECT_EQ(run.exitCode, 5);
      EXPECT_TRUE(run.output.ends_with(
          " \xFE Reading CFG complete.\n - Can't write the " + std::string(netmail ? "message" : "TIC file") + " \"" +
          first + "\": the " + key + " directory is read-only, or this user may not write to it: let this user write "
          "there, or correct " + key + " in zadazi.cfg\nRuntime error 005 at " +
          (netmail ? "WriteMessage " : "WriteTic ") + first + ".\n = Nothing of this run is left.\n"))
          << run.output;
      EXPECT_TRUE(ListDir(point.netmail).empty());
      EXPECT_TRUE(ListDir(point.outbound).empty());
      EXPECT_EQ(ListDir(point.files), std::vector<std::string>{"arc.zip"});
    }
  }
}

// A full directory is refused before the description is asked for, naming the room it has.
TEST(HatchFailure, FullDirectoriesAreRefusedBeforeTheDescription) {
  const RunOptions full{.preload = ZADAZI_FULL_DISK};
  if (PointSetup().Hatch({"myfiles", "files/arc.zip"}, full).exitCode != 0) {
    GTEST_SKIP() << "the preloaded library does not run with this build (a sanitized one)";
  }
  for (const std::string key : {"NETMAIL", "OUTBOUND"}) {
    const bool netmail = key == "NETMAIL";
    PointSetup point(std::string("ADDRESS = 2:123/45.6\nNETMAIL = ") + (netmail ? "fullmail" : "netmail") +
                     "\nOUTBOUND = " + (netmail ? "outbound" : "fullout") + "\nFECHO = myfiles,pw,2:123/45,Boss\n");
    const fs::path dir = point.tree.path() / (netmail ? "fullmail" : "fullout");
    fs::create_directory(dir);
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-k"}, full);
    const std::string first = dir.string() + (netmail ? "/2.msg" : "/ZV120001.tic");
    EXPECT_EQ(run.exitCode, 101) << run.output;
    EXPECT_TRUE(Shows(run, " \xFE Reading CFG complete.\n - The " + key + " directory \"" + dir.string() +
                               "/\" has room for 0 bytes, and the hatch needs "))
        << run.output;
    EXPECT_TRUE(run.output.ends_with(": make room there, then hatch again\nRuntime error 101 at " +
                                     std::string(netmail ? "WriteMessage " : "WriteTic ") + first +
                                     ".\n = Nothing of this run is left.\n"))
        << run.output;
    EXPECT_TRUE(ListDir(dir).empty());
    EXPECT_EQ(ListDir(point.files), std::vector<std::string>{"arc.zip"});
  }
}

// Failures after the description still say in words what failed, why and what to do; the run
// is undone.
TEST(HatchFailure, FailuresAfterTheDescriptionAreSaidInWords) {
  struct Case {
    const char* what;
    RunOptions options;
    std::string operation, file, words;
  };
  PointSetup point;
  const std::string tic = point.outbound.string() + "/ZV120001.tic";
  const std::string message = point.netmail.string() + "/2.msg";
  const Case cases[] = {
      {"a disk that fills up", {.fileSizeLimit = 100}, "101 at WriteTic ", tic,
       " - Can't write the TIC file \"" + tic + "\": the disk is full, or a file size limit was reached: make room "
       "there, then hatch again\n"},
      {"a netmail directory that vanished", {.atPrompt = [&] { fs::remove(point.netmail); }},
       "003 at WriteMessage ", message,
       " - Can't write the message \"" + message + "\": the NETMAIL directory does not exist (any more): create it "
       "again, or correct NETMAIL in zadazi.cfg\n"},
  };
  for (const Case& c : cases) {
    fs::create_directories(point.netmail);
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip"}, c.options);
    EXPECT_TRUE(Shows(run, " ? Description: ")) << c.what << ":\n" << run.output;
    EXPECT_TRUE(run.output.ends_with(c.words + "Runtime error " + c.operation + c.file +
                                     ".\n = Nothing of this run is left.\n"))
        << c.what << ":\n" << run.output;
    EXPECT_TRUE(ListDir(point.outbound).empty()) << c.what;
  }
}

TEST(HatchFailure, FullDiskDuringTheCopyKeepsTheSource) {
  const fs::path other = OtherFileSystem();
  if (other.empty()) GTEST_SKIP() << "needs a second file system (/dev/shm)";
  PointSetup point;
  TempTree elsewhere(other);
  const fs::path source = elsewhere.path() / "arc.zip";
  const std::string big(256 * 1024, 'z');
  WriteBytes(source, big);
  const RunResult run = point.Hatch({"myfiles", source.string(), "-k"}, {.fileSizeLimit = 64 * 1024});
  EXPECT_EQ(run.exitCode, 101);
  // The copy is written in the read that hashes the file.
  EXPECT_TRUE(run.output.ends_with(" \xFE Counting CRC...\n - Error copying \"" + source.string() + "\" to \"" +
                                   point.outbound.string() + "/arc.zip\": the disk is full, or a file size limit "
                                   "was reached: make room there, then hatch again\n = Exiting.\n = Nothing of this run is left.\n"))
      << run.output;
  EXPECT_EQ(ReadBytes(source), big);
  EXPECT_TRUE(ListDir(point.outbound).empty());
  EXPECT_TRUE(ListDir(point.netmail).empty());
}

// Memory that runs out ends the run as a failed operation does: under any limit a run hatches
// whole or leaves nothing, and one the heap stopped says so with the runtime's 203. With -k from
// another file system the copy allocates its buffer after the TIC file.
TEST(HatchFailure, MemoryRunningOutAnywhereUndoesTheRun) {
  const fs::path other = OtherFileSystem();
  if (other.empty()) GTEST_SKIP() << "needs a second file system (/dev/shm)";
  constexpr rlim_t kEnough = 64 << 20;
  if (PointSetup().Hatch({"myfiles", "files/arc.zip"}, {.addressSpaceLimit = kEnough}).exitCode != 0) {
    GTEST_SKIP() << "the program does not run in 64 MiB of address space (a sanitized build)";
  }
  const std::regex heapLine("\\nRuntime error 203 at [A-Za-z0-9]+\\.\\n( = Nothing of this run is left\\.\\n)?$");
  bool stoppedByTheHeap = false;
  for (const bool kill : {false, true}) {
    bool hatched = false;
    for (rlim_t limit = 2 << 20; limit <= kEnough && !hatched; limit += 64 << 10) {
      PointSetup point;
      TempTree elsewhere(other);
      const fs::path source = kill ? elsewhere.path() / "arc.zip" : point.archive;
      WriteBytes(source, TestArchive());
      std::vector<std::string> args{"myfiles", source.string()};
      if (kill) args.push_back("-k");
      const RunResult run = point.Hatch(args, {.addressSpaceLimit = limit});
      const std::string what = std::to_string(limit >> 10) + " KiB" + (kill ? ", -k" : "") + ":\n" + run.output;
      // Below some limit the C++ runtime cannot even throw, and the loader fails below that;
      // nothing has been written then.
      const bool ran = !AfterBanner(run.output).empty();
      hatched = run.exitCode == 0;
      if (ran) {
        EXPECT_NE(run.exitCode, 128 + SIGABRT) << what << run.errors;
      }
      if (hatched) {
        EXPECT_EQ(ListDir(point.netmail).size(), 2u) << what;
        continue;
      }
      EXPECT_EQ(ReadBytes(source), TestArchive()) << what;
      EXPECT_TRUE(ListDir(point.outbound).empty()) << what;
      EXPECT_TRUE(ListDir(point.netmail).empty()) << what;
      if (run.exitCode == 203) {
        stoppedByTheHeap = true;
        EXPECT_TRUE(std::regex_search(run.output, heapLine)) << what;
      }
    }
    EXPECT_TRUE(hatched) << (kill ? "-k" : "plain") << ": no hatch within 64 MiB";
  }
  EXPECT_TRUE(stoppedByTheHeap) << "no limit let the program start and then ran out";
}

// Once -k has erased the file's old name, the outbound's is its only one: memory that runs out
// then must not undo the hatch, or the file would be lost.
TEST(HatchFailure, MemoryRunningOutAfterTheSourceIsErasedKeepsTheHatch) {
  const RunOptions noMemory{.preload = ZADAZI_NO_MEMORY_AFTER_ERASE};
  if (PointSetup().Hatch({"myfiles", "files/arc.zip"}, noMemory).exitCode != 0) {
    GTEST_SKIP() << "the preloaded library does not run with this build (a sanitized one)";
  }
  const fs::path other = OtherFileSystem();
  for (const bool elsewhere : {false, true}) {
    if (elsewhere && other.empty()) continue;
    PointSetup point;
    TempTree away(elsewhere ? other : fs::path(TestTempRoot()));
    const fs::path source = elsewhere ? away.path() / "arc.zip" : point.archive;
    if (elsewhere) WriteBytes(source, TestArchive());
    const RunResult run = point.Hatch({"myfiles", source.string(), "-k"}, noMemory);
    const std::string what = (elsewhere ? "from another file system:\n" : "on one file system:\n") + run.output;
    EXPECT_EQ(run.exitCode, 0) << what << run.errors;
    EXPECT_FALSE(fs::exists(source)) << what;
    EXPECT_EQ(ReadBytes(point.outbound / "arc.zip"), TestArchive()) << what;
    EXPECT_EQ(ListDir(point.outbound), (std::vector<std::string>{"ZV120001.tic", "arc.zip"})) << what;
    EXPECT_EQ(ListDir(point.netmail), (std::vector<std::string>{"2.msg", "3.msg"})) << what;
  }
}

// Any other exception (a fault in the program) ends the run as memory running out does, once it
// is undone, but with its own code and words: 204 and what was thrown, also in the log. Thrown
// here at the outbound's flush, once the TIC file (and with -k the file) is named there.
TEST(HatchFailure, UnexpectedExceptionIsUndoneWithItsOwnCode) {
  if (ZADAZI_STATIC_RUNTIME) {
    GTEST_SKIP() << "the program has a C++ runtime of its own, whose unwinder cannot take what the preloaded "
                    "library's runtime throws";
  }
  if (PointSetup().Hatch({"myfiles", "files/arc.zip"}, {.preload = ZADAZI_THROW_AT_FLUSH}).exitCode != 0) {
    GTEST_SKIP() << "the preloaded library does not run with this build (a sanitized one)";
  }
  struct Case {
    const char* thrown;  // ZADAZI_THROW
    bool kill;
    std::string reason;
  };
  const Case cases[] = {
      {"standard", false, "An unexpected error ended the run at PublishHatch: thrown by a test at a directory's flush"},
      {"other", true, "An unexpected error ended the run at PublishHatch"},
  };
  for (const Case& c : cases) {
    PointSetup point(std::string(kStandardConfig) + "LOG = zadazi.log\n");
    std::vector<std::string> args{"myfiles", "files/arc.zip"};
    if (c.kill) args.push_back("-k");
    const RunResult run = point.Hatch(
        args, {.preload = ZADAZI_THROW_AT_FLUSH, .environment = {std::string("ZADAZI_THROW=") + c.thrown}});
    EXPECT_EQ(run.exitCode, 204) << c.thrown << ":\n" << run.output << run.errors;
    EXPECT_TRUE(run.output.ends_with(" \xFE Writing TIC Attach - Done\n - " + c.reason +
                                     "\n = Nothing of this run is left.\n"))
        << run.output;
    EXPECT_EQ(ReadBytes(point.archive), TestArchive());
    EXPECT_TRUE(ListDir(point.outbound).empty()) << c.thrown;
    EXPECT_TRUE(ListDir(point.netmail).empty()) << c.thrown;
    const std::string log = ReadBytes(point.tree.path() / "zadazi.log");
    EXPECT_TRUE(log.ends_with("] failed (an unexpected error), exit code 204: " + c.reason +
                              "; undone, nothing of it is left\n"))
        << log;
  }
}

TEST(HatchFailure, UndeletableSourceIsReportedAndTheHatchGoesOn) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root's privileges";
  PointSetup point;
  OpenToAll(point);
  fs::permissions(point.files, kReadOnly);
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-k"}, {.asNobody = true});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.output.ends_with(" \xFE Copying 3000 bytes - Done.\n \xFE Writing File Attach - Done\n"
                                   " \xFE Writing TIC Attach - Done\n"
                                   " - Can't delete \"arc.zip\": there is no permission to erase it; the copy in"
                                   " the outbound is sent, delete this one yourself\n = Bye...\n"))
      << run.output;
  EXPECT_EQ(ReadBytes(point.archive), TestArchive());
  EXPECT_EQ(ReadBytes(point.outbound / "arc.zip"), TestArchive());
  EXPECT_NE(ReadBytes(point.netmail / "2.msg").find(point.outbound.string() + "/arc.zip"), std::string::npos);
}

TEST(HatchFailure, FileAlreadyInTheOutboundIsNotCopiedOntoItself) {
  PointSetup point;
  fs::rename(point.archive, point.outbound / "arc.zip");
  const RunResult run = point.Hatch({"myfiles", "outbound/arc.zip", "-k"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(Shows(run, " = \"" + (point.outbound / "arc.zip").string() + "\" is already in the outbound directory\n"))
      << run.output;
  EXPECT_FALSE(Shows(run, "Copying"));
  EXPECT_EQ(ReadBytes(point.outbound / "arc.zip"), TestArchive());
  EXPECT_TRUE(MessageMatches(ReadBytes(point.netmail / "2.msg"), Golden("kill.2.msg", point.tree)));
}

// Every check that can refuse the run comes before the first file is written.
TEST(HatchFailure, RefusalsComeBeforeAnythingIsWritten) {
  const std::string longName(60, 'n');
  struct Case {
    const char* what;
    std::string file;  // created under files/
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {"blank in the path", "my arc.zip", {"myfiles", "files/my arc.zip"}, " - A file-attach subject can't carry"},
      {"comma in the path", "a,b.zip", {"myfiles", "files/a,b.zip"}, " - A file-attach subject can't carry"},
      {"path over 70", longName, {"myfiles", "files/" + longName}, " - Path too long for a file-attach subject"},
      {"missing file", "", {"myfiles", "files/none.zip"}, " - Error reading \""},
  };
  for (const Case& c : cases) {
    PointSetup point;
    if (!c.file.empty()) WriteBytes(point.files / c.file, "data");
    const RunResult run = point.Hatch(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_TRUE(Shows(run, c.problem)) << c.what << ":\n" << run.output;
    EXPECT_FALSE(Shows(run, "Description")) << c.what;
    EXPECT_TRUE(ListDir(point.outbound).empty()) << c.what;
    EXPECT_TRUE(ListDir(point.netmail).empty()) << c.what;
  }
}

// Moving a link would erase the link and send what it leads to.
TEST(HatchFailure, KillRefusesASymbolicLink) {
  PointSetup point;
  const fs::path link = point.files / "link.zip";
  fs::create_symlink("arc.zip", link);
  const RunResult run = point.Hatch({"myfiles", link.string(), "-k"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.output.ends_with(" - A symbolic link can't be moved with -k: \"" + link.string() + "\"\n = Exiting.\n = Nothing of this run is left.\n"))
      << run.output;
  EXPECT_FALSE(Shows(run, "Description"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(point.archive), TestArchive());
  EXPECT_TRUE(ListDir(point.outbound).empty());
  EXPECT_TRUE(ListDir(point.netmail).empty());
}

TEST(HatchFailure, WaitingFileOfTheSameNameIsNotReplaced) {
  PointSetup point;
  WriteBytes(point.outbound / "arc.zip", "an older arc.zip the mailer has not sent yet");
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-k"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Shows(run, " - A different file \"" + (point.outbound / "arc.zip").string() + "\" is waiting"))
      << run.output;
  EXPECT_EQ(ReadBytes(point.outbound / "arc.zip"), "an older arc.zip the mailer has not sent yet");
  EXPECT_EQ(ReadBytes(point.archive), TestArchive());
  EXPECT_EQ(ListDir(point.outbound), std::vector<std::string>{"arc.zip"});
}

// The TIC-attach subject is the outbound directory and a 12-character name: 71 fit the field,
// so an outbound directory that leaves less is refused as the configuration is read.
TEST(HatchFailure, TicSubjectOf72CharactersIsRefused) {
  for (const std::size_t subjectLength : {71u, 72u}) {
    PointSetup point;
    const std::size_t dirLength = subjectLength - 12 - point.tree.str().size() - 2;
    const fs::path outbound = point.tree.path() / std::string(dirLength, 'o');
    fs::create_directory(outbound);
    WriteBytes(point.tree.path() / "zadazi.cfg", std::string(kStandardConfig) + "OUTBOUND = " + outbound.string() + "\n");
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip"});
    ASSERT_EQ((outbound / "ZV120001.tic").string().size(), subjectLength);
    if (subjectLength == 71) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_NE(ReadBytes(point.netmail / "3.msg").find((outbound / "ZV120001.tic").string() + '\0'), std::string::npos);
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(Shows(run, " - OUTBOUND directory too long (59 characters at most with its final \"/\"): \"" +
                                 outbound.string() + "/\"\n")) << run.output;
      EXPECT_EQ(run.output.find("Counting CRC"), std::string::npos);
      EXPECT_TRUE(ListDir(outbound).empty());
    }
  }
}

// The TIC file's name is final only once it is linked: another run may take the name chosen
// first. The TIC-attach subject then names the name taken; where that longer name would not fit
// the subject, the run is refused and undone rather than sending a cut subject.
TEST(HatchFailure, TicNameTakenMeanwhileMovesOnOrIsRefusedWhenItDoesNotFit) {
  for (const bool fits : {true, false}) {
    PointSetup point;
    fs::path outbound = point.outbound;
    int taken = 1;
    if (!fits) {
      // 59 characters with the final "/", the most the configuration takes: a twelve-character
      // name fits the 71 of the subject, ZV1210000.tic does not.
      outbound = point.tree.path() / std::string(59 - point.tree.str().size() - 2, 'o');
      fs::create_directory(outbound);
      WriteBytes(point.tree.path() / "zadazi.cfg", std::string(kStandardConfig) + "OUTBOUND = " + outbound.string() + "\n");
      for (int number = 1; number < 9999; ++number) {
        const std::string digits = std::to_string(number);
        WriteBytes(outbound / ("ZV12" + std::string(4 - digits.size(), '0') + digits + ".tic"), "waiting");
      }
      taken = 9999;
    }
    const std::string digits = std::to_string(taken);
    const fs::path takenTic = outbound / ("ZV12" + std::string(4 - digits.size(), '0') + digits + ".tic");
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip"}, {.atPrompt = [&] { WriteBytes(takenTic, "other run"); }});
    EXPECT_EQ(ReadBytes(takenTic), "other run");
    if (fits) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(ListDir(outbound), (std::vector<std::string>{"ZV120001.tic", "ZV120002.tic"}));
      EXPECT_NE(ReadBytes(point.netmail / "3.msg").find((outbound / "ZV120002.tic").string() + '\0'), std::string::npos);
    } else {
      EXPECT_EQ(run.exitCode, 1) << run.output;
      const std::string refusal = " - The OUTBOUND directory \"" + outbound.string() +
                                  "/\" is 1 character too long for the TIC-attach subject of ZV1210000.tic (71 "
                                  "characters at most); an OUTBOUND of at most 58 characters takes every TIC name, or "
                                  "let the mailer send the TIC files waiting there\n = Exiting.\n = Nothing of this run is left.\n";
      EXPECT_TRUE(run.output.ends_with(refusal)) << run.output;
      EXPECT_FALSE(fs::exists(outbound / "ZV1210000.tic"));
      EXPECT_EQ(ListDir(outbound).size(), 9999u);
      EXPECT_TRUE(ListDir(point.netmail).empty());
      // With every four-digit name taken, the next run is refused in the same words before the prompt.
      const RunResult next = point.Hatch({"myfiles", "files/arc.zip"});
      EXPECT_EQ(next.exitCode, 1);
      EXPECT_TRUE(next.output.ends_with(refusal)) << next.output;
      EXPECT_FALSE(Shows(next, "Description")) << next.output;
    }
    EXPECT_EQ(ReadBytes(point.archive), TestArchive());
  }
}

// The file-attach subject names the file where it is, or with -k its copy in the outbound
// directory: the subject's rules apply to that path, and a refusal without -k says when -k
// would move the file where its path fits.
TEST(HatchFailure, SubjectRulesApplyToThePathTheMessageNames) {
  PointSetup probe;
  // A directory that makes the file's path 80 characters; the outbound copy's stays short.
  const std::string deep(80 - probe.files.string().size() - std::string("/arc.zip").size() - 1, 'd');
  struct Case {
    const char* what;
    std::string dir;  // under files/
    std::string name;
    bool kill;
    std::string problem;  // empty: hatched; "@" and "#" as below
  } cases[] = {
      {"-k, path over 70", deep, "arc.zip", true, ""},
      {"-k, blank in the directory", "a b", "arc.zip", true, ""},
      {"path over 70", deep, "arc.zip", false, "Path too long for a file-attach subject (70 characters at most): \"@\"; "
                                                "-k would move the file to \"#\", which fits"},
      {"blank in the directory", "a b", "arc.zip", false,  // short, for the tests' longest TMPDIR
       "A file-attach subject can't carry a path with a blank or a comma: \"@\"; -k would move the file to \"#\", "
       "which fits"},
      {"blank in the name", "", "my arc.zip", false,
       "A file-attach subject can't carry a path with a blank or a comma: \"@\""},
      {"-k, comma in the name", "", "a,b.zip", true,
       "A file-attach subject can't carry a path with a blank or a comma: \"#\""},
  };
  for (const Case& c : cases) {
    PointSetup point;
    const fs::path dir = point.files / c.dir;
    fs::create_directories(dir);
    const fs::path source = dir / c.name;
    WriteBytes(source, TestArchive());
    std::vector<std::string> args{"myfiles", source.string()};
    if (c.kill) args.push_back("-k");
    const RunResult run = point.Hatch(args);
    const fs::path copy = point.outbound / c.name;
    if (c.problem.empty()) {
      EXPECT_EQ(run.exitCode, 0) << c.what << ":\n" << run.output;
      EXPECT_EQ(ReadBytes(copy), TestArchive()) << c.what;
      EXPECT_NE(ReadBytes(point.netmail / "2.msg").find(copy.string() + '\0'), std::string::npos) << c.what;
      continue;
    }
    // "@" stands for the file's path, "#" for its copy's in the outbound directory.
    std::string problem;
    for (const char ch : c.problem) {
      problem += ch == '@' ? source.string() : ch == '#' ? copy.string() : std::string(1, ch);
    }
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_TRUE(run.output.ends_with(" - " + problem + "\n = Exiting.\n = Nothing of this run is left.\n"))
        << c.what << ":\n" << run.output;
    EXPECT_EQ(ReadBytes(source), TestArchive()) << c.what;
    EXPECT_TRUE(ListDir(point.outbound).empty()) << c.what;
    EXPECT_TRUE(ListDir(point.netmail).empty()) << c.what;
  }
}

}  // namespace
}  // namespace zadazi::testing
