// The POSIX platform layer: code page tables, error numbers from real failures, the console
// and the clock.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/paths.h"
#include "host/testing.h"
#include "host/threads.h"
#include "refused_calls.h"
#include "temp_dir.h"

namespace zadazi::host {
namespace {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTestTempDir("zadazi-host");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }

  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::string dir_;
};

// The output of a shell command.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// ---- Code page 866 --------------------------------------------------------------------------

using CodePageTest = TempDirTest;

TEST_F(CodePageTest, AllBytesAgreeWithIconv) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  Put("cp866", all);
  std::string utf8 = CommandOutput("iconv -f CP866 -t UTF-8 " + Path("cp866"));
  ASSERT_FALSE(utf8.empty()) << "iconv did not run";

  // Byte by byte, so that a wrong entry is named.
  std::size_t pos = 0;
  for (int b = 0; b < 256; ++b) {
    std::string mine = Cp866ToUtf8(std::string(1, static_cast<char>(b)));
    ASSERT_EQ(utf8.substr(pos, mine.size()), mine) << "byte " << b;
    pos += mine.size();
  }
  EXPECT_EQ(pos, utf8.size());
  EXPECT_EQ(Cp866ToUtf8(all), utf8);
}

TEST(CodePage, UserTextIsConvertedOnlyWhenItIsUtf8OnAUtf8Console) {
  struct Case {
    std::string text;
    TextCoding coding;
    std::string cp866;
    Recoding recoding;
  };
  const Case cases[] = {
      {"Привет", TextCoding::utf8, "\x8F\xE0\xA8\xA2\xA5\xE2", Recoding::converted},
      {"plain?", TextCoding::utf8, "plain?", Recoding::converted},
      {"\x8F\xE0\xA8", TextCoding::utf8, "\x8F\xE0\xA8", Recoding::unchanged},  // code page 866 already
      {"a\xE2\x82\xAC", TextCoding::utf8, "a?", Recoding::unmappable},            // the euro sign
      {"Привет", TextCoding::cp866, "Привет", Recoding::unchanged},
  };
  for (const Case& c : cases) {
    const Cp866Text text = UserTextToCp866(c.text, c.coding);
    EXPECT_EQ(text.text, c.cp866) << c.text;
    EXPECT_EQ(text.recoding, c.recoding) << c.text;
  }
}

TEST(CodePage, TypedTextIsCutAfterItsLookAlikes) {
  struct Case {
    std::string text;
    std::size_t maxLength;
    std::string cp866;
    char32_t lacking;
    std::size_t lackingAt;
  };
  const Case cases[] = {
      {"ab\xE2\x80\xA6", 4, "ab..", 0, 0},                  // an ellipsis cut in the middle
      {"abc\xE2\x82\xAC", 3, "abc", 0, 0},                  // a lacking character past the cut
      {"a\xE2\x80\x94\xE2\x82\xAC", 80, "a-?", U'\u20AC', 2},  // counted after its look-alike
      {"\xF0\x9F\x98\x80 \xE2\x82\xAC", 80, "? ?", U'\U0001F600', 0},  // the first one is named
      {"\xD0\x81\xC2\xA0\xC2\xAB", 80, "\xF0 \"", 0, 0},  // Ё kept, no-break space a blank
      {"\x8D\xE2\x80\x94", 80, "\x8D\xE2\x80\x94", 0, 0},  // not UTF-8: all of it as it is
  };
  for (const Case& c : cases) {
    const TypedText typed = TypedTextToCp866(c.text, TextCoding::utf8, c.maxLength);
    EXPECT_EQ(typed.text, c.cp866) << c.text;
    EXPECT_EQ(typed.lacking, c.lacking) << c.text;
    EXPECT_EQ(typed.lackingAt, c.lackingAt) << c.text;
  }
  EXPECT_EQ(CodePointName(U'\u00E9'), "U+00E9");
  EXPECT_EQ(CodePointName(U'\U0001F600'), "U+1F600");
}

// zadazi.cfg saved by an editor in code page 1251 reads as box drawing or rare letters in code
// page 866, and code page 866 text as symbols in code page 1251: each reading given here as the
// characters it gives.
TEST(CodePage, PlausibleTextTellsWhichCodePageReadsAsText) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Point Operator", true},
      {"Босс Нод", true},
      {"C:\\FIDO\\ИСХОДЯЩИЕ", true},
      {"как дела", true},
      {"José Müller", true},
      {"№5 «новый» — тест…", true},
      // "Босс Нод" and "C:\FIDO\ИСХОДЯЩИЕ" saved in 1251, read in 866
      {"┴юёё ═юф", false},
      {"C:\\FIDO\\╚╤╒╬─▀┘╚┼", false},
      // "как дела" in 1251 read in 866: letters, but rare ones
      {"ъръ фхыр", false},
      // "Босс" and "Иван" in 866 read in 1251
      {"Ѓ®бб", false},
      {"€ў\u00A0\u00AD", false},
      {"\xD0", false},
  };
  for (const auto& [text, plausible] : cases) EXPECT_EQ(PlausibleText(text), plausible) << text;
}

TEST(CodePage, ConsoleShowsPathsAsTheyAreAndConvertsTheRest) {
  const std::string line = std::string("\xFE \"") + kPathStart + "/нет\xFE" + kPathEnd + "\" \xA0";
  EXPECT_EQ(ConsoleBytes(line, TextCoding::utf8), "■ \"/нет\\xFE\" а");
  EXPECT_EQ(ConsoleBytes(line, TextCoding::cp866), "\xFE \"/нет\xFE\" \xA0");
}

// A name must not steer a UTF-8 terminal: U+009B is CSI, as ESC [ is.
TEST(CodePage, Utf8ConsoleEscapesC1ControlsAndBytesThatAreNotUtf8InPaths) {
  struct Case {
    std::string path, shown;
  };
  const Case cases[] = {
      {"/a/\xC2\x9B" "2Jx.zip", "/a/\\xC2\\x9B2Jx.zip"},      // CSI
      {"/a/\xC2\x80\xC2\x9F", "/a/\\xC2\\x80\\xC2\\x9F"},  // both ends of the C1 range
      {"/a/caf\xE9.zip", "/a/caf\\xE9.zip"},                   // Latin-1, not UTF-8
      {"/a/\x9B", "/a/\\x9B"},                                  // a lone continuation byte
      {"/a/\xE2\x82", "/a/\\xE2\\x82"},                         // a character cut short
      {"/a/\xC2\xA0" "caf\xC3\xA9 ✓", "/a/\xC2\xA0" "caf\xC3\xA9 ✓"},  // U+00A0 and up stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsoleBytes(kPathStart + c.path + kPathEnd, TextCoding::utf8), c.shown) << c.shown;
    EXPECT_EQ(ConsoleBytes(kPathStart + c.path + kPathEnd, TextCoding::cp866), c.path) << c.shown;
  }
}

// ---- File system ----------------------------------------------------------------------------

using FileSystemTest = TempDirTest;

ErrorNumber OpenError(OpenResult r) {
  if (r.file.handle != -1) {
    EXPECT_EQ(CloseFile(r.file), kOk);
  }
  return r.error;
}

TEST_F(FileSystemTest, FailuresGiveTheirErrorNumbers) {
  Put("f", "content");
  ASSERT_EQ(::mkdir(Path("d").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);

  auto openRead = [&](const char* name) { return OpenError(OpenForReading(Path(name))); };
  auto openNew = [&](const char* name) { return OpenError(CreateNewFile(Path(name))); };
  auto erase = [&](const char* name) { return EraseFile(Path(name)); };
  auto linkTo = [&](const char* a, const char* b) { return HardLinkNoReplace(Path(a), Path(b)); };
  auto flushDir = [&](const char* name) { return FlushDirectory(Path(name)); };
  auto writeFullDevice = [] {
    File full{::open("/dev/full", O_WRONLY | O_CLOEXEC)};
    if (full.handle < 0) return kFileNotFound;
    ErrorNumber e = WriteAll(full, "x");
    EXPECT_EQ(CloseFile(full), kOk);
    return e;
  };

  struct Case {
    const char* what;
    std::function<ErrorNumber()> op;
    ErrorNumber expected;
  };
  const Case cases[] = {
      {"read missing file", [&] { return openRead("none"); }, kFileNotFound},
      {"read in missing dir", [&] { return openRead("nodir/x"); }, kPathNotFound},
      {"read under a file", [&] { return openRead("f/x"); }, kPathNotFound},
      {"read a directory", [&] { return openRead("d"); }, kAccessDenied},
      {"read a fifo", [&] { return openRead("fifo"); }, kAccessDenied},
      {"create existing", [&] { return openNew("f"); }, kFileExists},
      {"create in missing dir", [&] { return openNew("nodir/x"); }, kPathNotFound},
      {"erase missing", [&] { return erase("none"); }, kFileNotFound},
      {"erase in missing dir", [&] { return erase("nodir/x"); }, kPathNotFound},
      {"erase a directory", [&] { return erase("d"); }, kAccessDenied},
      {"link missing source", [&] { return linkTo("none", "g"); }, kFileNotFound},
      {"flush missing dir", [&] { return flushDir("nodir/x"); }, kPathNotFound},
      {"flush a directory", [&] { return flushDir("d"); }, kOk},
      {"write a full device", writeFullDevice, kDiskWriteError},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op(), c.expected) << c.what;
  EXPECT_EQ(Get("f"), "content");
}

TEST_F(FileSystemTest, WritesAndReadsBack) {
  OpenResult created = CreateNewFile(Path("f"));
  ASSERT_EQ(created.error, kOk);
  EXPECT_EQ(WriteAll(created.file, "hello "), kOk);
  EXPECT_EQ(FlushToDisk(created.file), kOk);
  EXPECT_EQ(FileSize(created.file).size, 6u);
  EXPECT_EQ(WriteAll(created.file, "world"), kOk) << "a second write goes on where the first ended";
  EXPECT_EQ(CloseFile(created.file), kOk);
  EXPECT_EQ(created.file.handle, -1);

  OpenResult read = OpenForReading(Path("f"));
  ASSERT_EQ(read.error, kOk);
  EXPECT_EQ(FileSize(read.file).size, 11u);
  std::string content;
  char buffer[4];
  for (;;) {
    ReadResult r = ReadSome(read.file, buffer);
    ASSERT_EQ(r.error, kOk);
    if (r.count == 0) break;
    content.append(buffer, r.count);
  }
  EXPECT_EQ(content, "hello world");
  EXPECT_EQ(WriteAll(read.file, "x"), kFileNotOpen) << "the file is open for reading only";
  EXPECT_EQ(CloseFile(read.file), kOk);

  File closed = read.file;
  EXPECT_EQ(CloseFile(read.file), kFileNotOpen);
  EXPECT_EQ(ReadSome(closed, buffer).error, kFileNotOpen);
  EXPECT_EQ(WriteAll(closed, "x"), kFileNotOpen);
  EXPECT_EQ(FlushToDisk(closed), kFileNotOpen);
  EXPECT_EQ(FileSize(closed).error, kFileNotOpen);
}

// A read at an offset gives the bytes there, or none where the system cannot tell whether they
// are in memory; either way the next ReadSome goes on from where the last one ended.
TEST_F(FileSystemTest, ReadsAtAnOffsetLeaveTheReadPosition) {
  Put("f", "hello world");
  OpenResult read = OpenForReading(Path("f"));
  ASSERT_EQ(read.error, kOk);
  char buffer[5];
  const ReadResult at = ReadInMemoryAt(read.file, 6, buffer);
  ASSERT_EQ(at.error, kOk);
  EXPECT_TRUE(at.count == 0 || std::string(buffer, at.count) == "world") << std::string(buffer, at.count);
  ReadResult next = ReadSome(read.file, buffer);
  EXPECT_EQ(std::string(buffer, next.count), "hello");
  ASSERT_EQ(SetReadPosition(read.file, 8), kOk);
  next = ReadSome(read.file, buffer);
  EXPECT_EQ(std::string(buffer, next.count), "rld");
  EXPECT_EQ(CloseFile(read.file), kOk);
  EXPECT_EQ(ReadInMemoryAt(read.file, 0, buffer).error, kFileNotOpen);
  EXPECT_EQ(SetReadPosition(read.file, 0), kFileNotOpen);
}

// What is not in memory is not read, however the system answers (a disk's file system tells,
// tmpfs keeps it all); what is, is read whole, where a read that never waits stops short.
TEST_F(FileSystemTest, ReadsInMemoryOnlyWhatTheSystemHolds) {
  const std::string bytes(std::size_t{4} << 20, 'z');
  Put("f", bytes);
  OpenResult read = OpenForReading(Path("f"));
  ASSERT_EQ(read.error, kOk);
  const int fd = static_cast<int>(read.file.handle);
  struct statfs fs {};
  ASSERT_EQ(::fstatfs(fd, &fs), 0);
  const bool keptInMemory = fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
  std::string buffer(128 * 1024, '\0');
  ASSERT_EQ(::fsync(fd), 0);
  ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  ReadResult got = ReadInMemoryAt(read.file, 1 << 20, buffer);
  EXPECT_EQ(got.error, kOk);
  EXPECT_EQ(got.count, keptInMemory ? buffer.size() : 0);
  // Read as ReadSome reads it, with the system's read-ahead marks on its way.
  for (ReadResult step; (step = ReadSome(read.file, buffer)).count != 0;) ASSERT_EQ(step.error, kOk);
  for (std::uint64_t at = 0; at < bytes.size(); at += buffer.size() - 1) {
    got = ReadInMemoryAt(read.file, at, buffer);
    ASSERT_EQ(got.error, kOk);
    ASSERT_EQ(got.count, std::min<std::uint64_t>(buffer.size(), bytes.size() - at)) << "at " << at;
  }
  EXPECT_EQ(CloseFile(read.file), kOk);
}

// Every signal that ends the process must reach the thread that undoes the run: a thread of
// the program's own takes none, and its start leaves the starting thread's mask as it was.
TEST(ThreadTest, StartedThreadsTakeNoSignals) {
  sigset_t before;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  sigset_t inside;
  sigemptyset(&inside);
  std::thread thread = StartThreadWithoutInterrupts([&inside] { ::pthread_sigmask(SIG_SETMASK, nullptr, &inside); });
  thread.join();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN + 2}) {
    EXPECT_EQ(sigismember(&inside, signal), 1) << signal;
  }
  sigset_t after;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  for (int signal = 1; signal < NSIG; ++signal) EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
}

TEST_F(FileSystemTest, FullDiskIsAWriteError) {
  // The file size limit makes write() fall short and then fail with EFBIG, as a full disk
  // does. A child process takes the limit; its exit code carries the error number.
  constexpr rlim_t kLimit = 1000;
  std::string path = Path("big");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit {kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    OpenResult r = CreateNewFile(path);
    if (r.error != kOk) ::_exit(200);
    ::_exit(WriteAll(r.file, std::string(5000, 'x')));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDiskWriteError);
  EXPECT_EQ(std::filesystem::file_size(path), kLimit) << "the first write went through in part";
}

TEST_F(FileSystemTest, LinkNeverReplaces) {
  Put("a", "first");
  Put("c", "other");
  ASSERT_EQ(HardLinkNoReplace(Path("a"), Path("b")), kOk);
  EXPECT_TRUE(SameFile(Path("a"), Path("b")).same);
  std::string roundabout = dir_ + "/./../" + std::filesystem::path(dir_).filename().string() + "/a";
  EXPECT_TRUE(SameFile(Path("b"), roundabout).same);

  EXPECT_EQ(HardLinkNoReplace(Path("b"), Path("c")), kFileExists);
  EXPECT_EQ(Get("b"), "first");
  EXPECT_EQ(Get("c"), "other");
  EXPECT_FALSE(SameFile(Path("b"), Path("c")).same);
  const SameFileResult missing = SameFile(Path("b"), Path("none"));
  EXPECT_FALSE(missing.same);
  EXPECT_EQ(missing.error, kFileNotFound) << "a name that cannot be looked up says why";
  EXPECT_EQ(SameFile(Path("nodir/x"), Path("b")).error, kPathNotFound);

  EXPECT_EQ(EraseFile(Path("a")), kOk);
  EXPECT_EQ(Get("b"), "first");
}

// Both forms: no name at all (Linux), and a hidden temporary name where that is not available.
TEST_F(FileSystemTest, UnnamedFileAppearsOnlyWhenPublishedAndNeverReplaces) {
  for (const bool tempNames : {false, true}) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    std::optional<testing::UnnamedFilesRefused> refused;
    if (tempNames) refused.emplace();
    Put("taken", "old");
    UnnamedResult created = CreateUnnamedFile(dir_ + "/");
    ASSERT_EQ(created.error, kOk);
    EXPECT_EQ(created.unnamed.tempPath.empty(), !tempNames);
    EXPECT_EQ(created.unnamed.tempPath.starts_with(dir_ + "/.zadazi-"), tempNames);
    ASSERT_EQ(WriteAll(created.unnamed.file, "new bytes"), kOk);
    EXPECT_EQ(PublishFile(created.unnamed, Path("taken")), kFileExists);
    EXPECT_EQ(Get("taken"), "old");
    ASSERT_EQ(PublishFile(created.unnamed, Path("final")), kOk);
    EXPECT_EQ(ConfirmPublished(created.unnamed, Path("final")), kOk);
    DiscardUnnamedFile(created.unnamed);
    EXPECT_EQ(Get("final"), "new bytes");
    std::vector<std::string> names = ListNames(dir_ + "/").names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"final", "taken"})) << "no temporary name is left";

    // A name that no longer holds the file once published is reported.
    UnnamedResult swapped = CreateUnnamedFile(dir_ + "/");
    ASSERT_EQ(PublishFile(swapped.unnamed, Path("swapped")), kOk);
    std::filesystem::remove(Path("swapped"));
    Put("swapped", "planted");
    EXPECT_EQ(ConfirmPublished(swapped.unnamed, Path("swapped")), kAccessDenied);
    DiscardUnnamedFile(swapped.unnamed);
    std::filesystem::remove(Path("swapped"));

    UnnamedResult dropped = CreateUnnamedFile(dir_ + "/");
    ASSERT_EQ(dropped.error, kOk);
    DiscardUnnamedFile(dropped.unnamed);
    EXPECT_EQ(ListNames(dir_ + "/").names.size(), 2u);
    EXPECT_EQ(CreateUnnamedFile(Path("none/")).error, kPathNotFound);
    EXPECT_EQ(ListNames(Path("none/")).error, kPathNotFound);
  }
}

// A run killed outright leaves its named temporary file; a later run removes those that no run
// holds any more, whatever process id their names carry (another PID namespace or host has
// other ones), and no other file.
TEST_F(FileSystemTest, TemporaryFilesNoRunHoldsAreRemoved) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string tail = "-0123456789abcdef.tmp";
  const std::vector<std::string> gone = {
      ".zadazi-" + std::to_string(ended) + tail,
      ".zadazi-1" + tail,  // a process of that id runs, here or elsewhere, but holds nothing
  };
  const std::string heldName = ".zadazi-" + std::to_string(ended) + "-fedcba9876543210.tmp";
  const std::vector<std::string> kept = {
      heldName,  // held by a run whose process id means nothing here
      ".zadazi-" + std::to_string(ended) + "-0123.tmp",  // not a name a run makes
      "zadazi-" + std::to_string(ended) + tail,
  };
  for (const std::string& name : gone) Put(name, "left by a killed run");
  for (const std::string& name : kept) Put(name, "kept");
  const int held = ::open(Path(heldName).c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The hidden second name of a file a -k run moves, held by the run's lock on the file.
  const std::string moving = ".zadazi-" + std::to_string(ended) + "-00000000000000aa.tmp";
  Put("moved.zip", "being moved");
  ASSERT_EQ(::link(Path("moved.zip").c_str(), Path(moving).c_str()), 0);
  OpenResult hatchLock = LockForHatch(Path("moved.zip"), LockKind::exclusive);
  ASSERT_EQ(hatchLock.error, kOk);
  UnnamedResult created = [&] {
    const testing::UnnamedFilesRefused refused;
    return CreateUnnamedFile(dir_ + "/");
  }();
  ASSERT_EQ(created.error, kOk);
  EXPECT_TRUE(created.unnamed.tempPath.starts_with(dir_ + "/.zadazi-" + std::to_string(::getpid()) + "-"));
  EXPECT_TRUE(IsTemporaryName(created.unnamed.tempPath.substr(dir_.size() + 1)));
  for (const std::string& name : gone) EXPECT_TRUE(IsTemporaryName(name)) << name;
  EXPECT_FALSE(IsTemporaryName(kept[1]));
  EXPECT_FALSE(IsTemporaryName(kept[2]));

  RemoveTemporariesOfEndedRuns(dir_ + "/");
  std::vector<std::string> names = ListNames(dir_ + "/").names;
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  expected.push_back(created.unnamed.tempPath.substr(dir_.size() + 1));  // this run's own, being written
  expected.push_back(moving);
  expected.push_back("moved.zip");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // Once that run has ended, its hidden name goes and the file keeps its own.
  EXPECT_EQ(CloseFile(hatchLock.file), kOk);
  RemoveTemporariesOfEndedRuns(dir_ + "/");
  EXPECT_FALSE(std::filesystem::exists(Path(moving)));
  EXPECT_EQ(Get("moved.zip"), "being moved");
  DiscardUnnamedFile(created.unnamed);
  ::close(held);
}

TEST_F(FileSystemTest, IdentityTellsSameFileAndChangedBytes) {
  Put("a", "bytes");
  ASSERT_EQ(::symlink("a", Path("link").c_str()), 0);
  const IdentityResult before = IdentityOfPath(Path("a"));
  ASSERT_EQ(before.error, kOk);
  EXPECT_EQ(before.identity.size, 5u);
  EXPECT_FALSE(before.identity.isSymbolicLink);
  EXPECT_TRUE(IdentityOfPath(Path("link")).identity.isSymbolicLink);

  OpenResult opened = OpenForReading(Path("a"));
  ASSERT_EQ(opened.error, kOk);
  EXPECT_TRUE(UnchangedFile(IdentityOfFile(opened.file).identity, before.identity));
  EXPECT_EQ(CloseFile(opened.file), kOk);

  ASSERT_EQ(HardLinkNoReplace(Path("a"), Path("b")), kOk);
  EXPECT_TRUE(SameFileIdentity(IdentityOfPath(Path("b")).identity, before.identity));
  EXPECT_EQ(HardLinkNoReplace(Path("a"), Path("b")), kFileExists);
  std::ofstream(Path("a"), std::ios::app) << "more";
  EXPECT_FALSE(UnchangedFile(IdentityOfPath(Path("a")).identity, before.identity));
  EXPECT_EQ(IdentityOfPath(Path("none")).error, kFileNotFound);
}

TEST_F(FileSystemTest, ProbeNameTellsTakenFreeAndUnreachable) {
  Put("f", "");
  ASSERT_EQ(::symlink(Path("none").c_str(), Path("dangling").c_str()), 0);
  struct Case {
    const char* name;
    ErrorNumber expected;
  };
  const Case cases[] = {
      {"f", kOk},
      {"", kOk},  // the directory itself
      {"dangling", kOk},
      {"none", kFileNotFound},
      {"nodir/x", kPathNotFound},
      {"f/x", kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(ProbeName(Path(c.name)), c.expected) << c.name;
}

TEST(FileSystem, CurrentDirectoryIsTheProcessDirectory) {
  EXPECT_EQ(CurrentDirectory(), std::filesystem::current_path().string());
}

// ---- Console --------------------------------------------------------------------------------

// Points a standard descriptor at a file (or closes it) for the lifetime of the object.
class Redirected {
 public:
  Redirected(int target, const std::string& path, int flags) : target_(target) {
    std::fflush(nullptr);
    saved_ = ::dup(target);
    if (path.empty()) {
      ::close(target);
      return;
    }
    // When the descriptor was closed already, open() may hand out `target` itself.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd != target) {
      ::dup2(fd, target);
      ::close(fd);
    }
  }
  ~Redirected() {
    if (saved_ < 0) {
      ::close(target_);
      return;
    }
    ::dup2(saved_, target_);
    ::close(saved_);
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

 private:
  int target_;
  int saved_;
};

class ConsoleTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (const char* old = ::getenv("LC_ALL")) savedLocale_ = old;
  }
  void TearDown() override {
    if (savedLocale_) {
      ::setenv("LC_ALL", savedLocale_->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
    TempDirTest::TearDown();
  }

  // Opens the console as the program would under the given locale.
  bool UseLocale(const char* name) {
    ::setenv("LC_ALL", name, 1);
    bool exists = std::setlocale(LC_ALL, "") != nullptr;
    std::setlocale(LC_ALL, "C");
    console_ = OpenConsole();
    return exists;
  }

  // Reads `count` lines from standard input holding `input`: a file, or a pipe, which is read
  // a byte at a time.
  std::vector<std::string> ReadLines(const std::string& input, std::size_t maxLength, std::size_t count,
                                     bool fromPipe = false) {
    Put("in", input);
    Redirected in(STDIN_FILENO, Path("in"), O_RDONLY);
    if (fromPipe) {
      int ends[2];
      EXPECT_EQ(::pipe(ends), 0);
      EXPECT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
      ::close(ends[1]);
      ::dup2(ends[0], STDIN_FILENO);
      ::close(ends[0]);
    }
    std::vector<std::string> lines;
    ConsoleState state = console_;
    for (std::size_t i = 0; i < count; ++i) {
      LineResult r = ConsoleReadLine(state, maxLength, "");
      EXPECT_EQ(r.error, kOk);
      lines.push_back(r.line);
    }
    return lines;
  }

  std::optional<std::string> savedLocale_;
  ConsoleState console_;
};

TEST_F(ConsoleTest, LinesEndAtAnyLineEndAndAreCut) {
  ASSERT_TRUE(UseLocale("C"));
  struct Case {
    const char* input;
    std::size_t maxLength;
    std::vector<std::string> lines;  // the last read meets the end of input
  };
  const Case cases[] = {
      {"abc\ndef\n", 80, {"abc", "def", ""}},
      {"abc\r\ndef\r\n", 80, {"abc", "def", ""}},
      {"abc\rdef\r", 80, {"abc", "def", ""}},
      {"a\r\rb\n\nc", 80, {"a", "", "b", "", "c", ""}},
      {"", 80, {""}},
      {"abcdefgh\nxy\n", 3, {"abc", "xy", ""}},
      {"abcdef\r\nxy\rz", 3, {"abc", "xy", "z", ""}},
  };
  for (const Case& c : cases) {
    for (const bool fromPipe : {false, true}) {
      EXPECT_EQ(ReadLines(c.input, c.maxLength, c.lines.size(), fromPipe), c.lines)
          << ::testing::PrintToString(std::string(c.input)) << (fromPipe ? " from a pipe" : " from a file");
    }
  }
}

TEST_F(ConsoleTest, Utf8TerminalLinesAreConvertedBeforeTheCut) {
  if (!UseLocale("C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(ReadLines("Привет, мир\n\xE2\x82\xAC" "uro\n", 3, 2),
            (std::vector<std::string>{"\x8F\xE0\xA8", "?ur"}));

  ASSERT_TRUE(UseLocale("C"));
  EXPECT_EQ(ReadLines("При\n", 3, 1), std::vector<std::string>{"\xD0\x9F\xD1"});
}

TEST_F(ConsoleTest, WritesConvertForUtf8TerminalsOnly) {
  if (!UseLocale("C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  {
    Redirected out(STDOUT_FILENO, Path("utf8"), O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_EQ(ConsoleWrite(console_, "\x8F\xE0\xA8"), kOk);
    EXPECT_EQ(ConsoleWriteLine(console_, "\xA2\xA5\xE2!"), kOk);
  }
  EXPECT_EQ(Get("utf8"), "Привет!\n");
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C") << "the program must not follow the locale";

  ASSERT_TRUE(UseLocale("C"));
  {
    Redirected out(STDOUT_FILENO, Path("raw"), O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_EQ(ConsoleWriteLine(console_, "\x8F\xE0\xA8"), kOk);
  }
  EXPECT_EQ(Get("raw"), "\x8F\xE0\xA8\n");
}

TEST_F(ConsoleTest, FailuresGiveTheirErrorNumbers) {
  ASSERT_TRUE(UseLocale("C"));
  {
    Redirected out(STDOUT_FILENO, "/dev/full", O_WRONLY);
    EXPECT_EQ(ConsoleWriteLine(console_, "x"), kDiskWriteError);
  }
  {
    Redirected out(STDOUT_FILENO, "", 0);
    EXPECT_EQ(ConsoleWrite(console_, "x"), kFileNotOpen);
  }
  {
    Redirected in(STDIN_FILENO, "", 0);
    ConsoleState state;
    EXPECT_EQ(ConsoleReadLine(state, 80, "").error, kFileNotOpen);
  }
  {
    Redirected in(STDIN_FILENO, dir_, O_RDONLY | O_DIRECTORY);
    ConsoleState state;
    EXPECT_EQ(ConsoleReadLine(state, 80, "").error, kAccessDenied);
  }
}

// ---- Clock ----------------------------------------------------------------------------------

TEST(Clock, ReadsLocalCalendarTime) {
  // Under UTC local time is plain calendar arithmetic on the system clock.
  std::optional<std::string> savedTz;
  if (const char* tz = ::getenv("TZ")) savedTz = tz;
  ::setenv("TZ", "UTC", 1);
  ::tzset();

  using namespace std::chrono;
  auto civil = [](system_clock::time_point t) {
    auto day = floor<days>(t);
    year_month_day date{day};
    hh_mm_ss time{floor<seconds>(t - day)};
    return std::tuple{static_cast<int>(date.year()),
                      static_cast<int>(static_cast<unsigned>(date.month())),
                      static_cast<int>(static_cast<unsigned>(date.day())),
                      static_cast<int>(time.hours().count()),
                      static_cast<int>(time.minutes().count()),
                      static_cast<int>(time.seconds().count())};
  };
  // time() reads the coarse clock, which may lag the fine one by a few milliseconds.
  auto before = civil(system_clock::now() - milliseconds(50));
  ClockReading r = ReadClock();
  auto after = civil(system_clock::now());
  auto reading = std::tuple{r.year, r.month, r.day, r.hour, r.minute, r.second};

  if (savedTz) {
    ::setenv("TZ", savedTz->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();

  EXPECT_LE(before, reading);
  EXPECT_LE(reading, after);
}

}  // namespace
}  // namespace zadazi::host
