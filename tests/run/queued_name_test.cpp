// The uplink gets one file under one name at a time: a hatch whose file is sent under a name
// that is queued already (by a waiting file-attach message, or a file waiting in the outbound
// directory) is refused before anything is written, and so is a name that a later run would
// take for its temporary file.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "point_setup.h"

namespace zadazi::testing {
namespace {

namespace fs = std::filesystem;

// Maps each entry directly in dir to its bytes, so comparing two of these maps shows an added,
// removed or changed file.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(dir)) contents[entry.path().filename()] = ReadBytes(entry.path());
  return contents;
}

// A stored message of the header alone, with this subject and attribute word.
std::string MessageHeader(const std::string& subject, std::uint16_t attribute) {
  // The zero fill leaves a NUL after the subject. The subject starts at byte 72 and the date-time
  // field at 144, so it may take at most 71 bytes to keep that NUL and stay clear of the date.
  std::string header(190, '\0');
  header.replace(72, subject.size(), subject);
  // Low byte first: 0x0191 is stored as 0x91 at byte 186 and 0x01 at byte 187.
  header[186] = static_cast<char>(attribute & 0xFF);
  header[187] = static_cast<char>(attribute >> 8);
  return header;
}

constexpr std::uint16_t kWaitingAttach = 0x0191;  // as hatches write them
constexpr std::uint16_t kSent = 0x0008;

// Appended in place: a literal + std::string temporary trips a false -Wrestrict in g++ 12 at -O3.
std::string Quote(const fs::path& path) {
  std::string quoted(1, '"');
  quoted += path.string();
  quoted += '"';
  return quoted;
}

// The test reads the second argument that before returns as the path of the hatched file, relative
// to the tree, so options must come after it. Both functions take the point because its paths are
// known only once its tree exists.
struct Case {
  const char* what;
  // Queues what is there before the run, and returns the arguments of the run.
  std::function<std::vector<std::string>(PointSetup&)> before;
  // The problem line, or empty where the run hatches.
  std::function<std::string(const PointSetup&)> refusal;
};

// A real run that leaves its own messages in netmail. A failure here is recorded but does not stop
// the case, since a function that returns a value can't use ASSERT_EQ.
std::vector<std::string> HatchFirst(PointSetup& point, const std::vector<std::string>& args) {
  const RunResult first = point.Hatch(args);
  EXPECT_EQ(first.exitCode, 0) << first.output;
  return {};
}

// Makes missing parent directories first, so a case can use files/x and files/y, which PointSetup
// does not create.
fs::path Put(const PointSetup& point, const std::string& relative, const std::string& bytes) {
  const fs::path path = point.tree.path() / relative;
  fs::create_directories(path.parent_path());
  WriteBytes(path, bytes);
  return path;
}

// Each case gets a fresh point, so nothing queued by one is seen by the next. The lambdas run
// inside the test, not when this table is built.
const Case kCases[] = {
    {"the same file hatched twice",
     [](PointSetup& point) {
       HatchFirst(point, {"myfiles", "files/arc.zip"});
       return std::vector<std::string>{"myfiles", "files/arc.zip"};
     },
     [](const PointSetup& point) {
       // The run was given a relative path, but the problem line shows the full one. A hatch adds
       // two messages, so in an empty netmail the one attaching the file is expected as 2.msg.
       return Quote(point.archive) + " is queued already: " + Quote(point.netmail / "2.msg") + " attaches " +
              Quote(point.archive) + ", the same file; let the tosser and mailer send it";
     }},
    {"another file of the name, from another directory",
     [](PointSetup& point) {
       // The bytes must differ: equal ones would bring the "same bytes under the same name"
       // refusal of the next case instead.
       Put(point, "files/x/readme.txt", "first readme");
       Put(point, "files/y/readme.txt", "second readme");
       HatchFirst(point, {"myfiles", "files/x/readme.txt"});
       return std::vector<std::string>{"myfiles", "files/y/readme.txt"};
     },
     [](const PointSetup& point) {
       return "A different file of the name \"readme.txt\" is queued: " + Quote(point.netmail / "2.msg") +
              " attaches " + Quote(point.files / "x/readme.txt") +
              ", and the uplink would get one file of that name for two TIC files; hatch " +
              Quote(point.files / "y/readme.txt") + " under another name, or once that message is sent";
     }},
    {"a copy of the same bytes, the name in another case",
     [](PointSetup& point) {
       // Names are compared without regard to case, then the bytes decide which refusal is given.
       Put(point, "files/x/README.TXT", "one readme");
       Put(point, "files/y/readme.txt", "one readme");
       HatchFirst(point, {"myfiles", "files/x/README.TXT"});
       return std::vector<std::string>{"myfiles", "files/y/readme.txt"};
     },
     [](const PointSetup& point) {
       return Quote(point.files / "y/readme.txt") + " is queued already: " + Quote(point.netmail / "2.msg") +
              " attaches " + Quote(point.files / "x/README.TXT") + ", the same bytes under the same name";
     }},
    {"moved with -k, then another file of the name",
     [](PointSetup& point) {
       Put(point, "files/x/readme.txt", "first readme");
       Put(point, "files/y/readme.txt", "second readme");
       HatchFirst(point, {"myfiles", "files/x/readme.txt", "-k"});
       return std::vector<std::string>{"myfiles", "files/y/readme.txt", "-k"};
     },
     [](const PointSetup& point) {
       // The first run moved its file, so the message attaches the copy in outbound, not
       // files/x/readme.txt. This is only the start of the problem line, which is enough because
       // the test looks for a substring.
       return "A different file of the name \"readme.txt\" is queued: " + Quote(point.netmail / "2.msg") +
              " attaches " + Quote(point.outbound / "readme.txt");
     }},
    {"one of the files a message attaches, in DOS form",
     [](PointSetup& point) {
       // Two names in one subject, parted by a blank. The match is the second: its last part after
       // the backslash, ARC.ZIP, equals arc.zip but for case.
       Put(point, "netmail/7.msg", MessageHeader("/srv/one.zip C:\\FILES\\ARC.ZIP", kWaitingAttach));
       return std::vector<std::string>{"myfiles", "files/arc.zip"};
     },
     [](const PointSetup& point) {
       return "A different file of the name \"arc.zip\" is queued: " + Quote(point.netmail / "7.msg") +
              " attaches \"C:\\FILES\\ARC.ZIP\"";
     }},
    {"messages sent already, or attaching nothing, queue nothing",
     [](PointSetup& point) {
       // 0x0191 | 0x0008 gives 0x0199: still an attach, but marked sent.
       Put(point, "netmail/7.msg", MessageHeader("/srv/arc.zip", kWaitingAttach | kSent));
       // Clearing 0x0010 gives 0x0181, so the subject is no longer a list of attached files.
       Put(point, "netmail/8.msg", MessageHeader("/srv/arc.zip", kWaitingAttach & ~0x0010));
       // 19 bytes, less than the 190 of a header: such a file must neither queue a name nor stop
       // the run.
       Put(point, "netmail/9.msg", "a message cut short");
       return std::vector<std::string>{"myfiles", "files/arc.zip"};
     },
     nullptr},
    {"another file of the name waiting in the outbound",
     [](PointSetup& point) {
       // No message names this file; lying in outbound is enough to hold the name, again whatever
       // its case.
       Put(point, "outbound/ARC.ZIP", "other bytes");
       return std::vector<std::string>{"myfiles", "files/arc.zip"};
     },
     [](const PointSetup& point) {
       return "A different file " + Quote(point.outbound / "ARC.ZIP") +
              " is waiting in the outbound directory under that name; hatch " + Quote(point.archive) +
              " under another name, or once the waiting one is sent and removed; removing it before the tosser has "
              "scanned the netmail loses that hatch";
     }},
    {"the same bytes waiting in the outbound, with -k",
     [](PointSetup& point) {
       // The same 3000 bytes PointSetup writes to files/arc.zip, so the contents match and the
       // refusal says it is hatched already.
       Put(point, "outbound/arc.zip", TestArchive());
       return std::vector<std::string>{"myfiles", "files/arc.zip", "-k"};
     },
     [](const PointSetup& point) {
       return Quote(point.outbound / "arc.zip") + ", waiting in the outbound directory, holds the same bytes as " +
              Quote(point.archive) + ": it is hatched already; let the mailer send it";
     }},
    {"a file named like a run's temporary file, moved with -k",
     [](PointSetup& point) {
       // With -k the file would move into outbound, where a later run would delete it by its name.
       Put(point, "files/.zadazi-99999-0123456789abcdef.tmp", "the only copy");
       return std::vector<std::string>{"myfiles", "files/.zadazi-99999-0123456789abcdef.tmp", "-k"};
     },
     [](const PointSetup& point) {
       return Quote(point.files / ".zadazi-99999-0123456789abcdef.tmp") +
              " is named like a run's temporary file, which a later run removes from the OUTBOUND and NETMAIL "
              "directories; rename it first";
     }},
    {"such a file hatched where it lies, outside the point's directories",
     [](PointSetup& point) {
       // Without -k the file stays in files, outside the directories that are swept, so the same
       // name is accepted.
       Put(point, "files/.zadazi-99999-0123456789abcdef.tmp", "sent from where it is");
       return std::vector<std::string>{"myfiles", "files/.zadazi-99999-0123456789abcdef.tmp"};
     },
     nullptr},
};

TEST(QueuedName, AQueuedNameIsRefusedBeforeAnythingIsWritten) {
  for (const Case& c : kCases) {
    PointSetup point;
    const std::vector<std::string> args = c.before(point);
    // Taken after before has run, since that step itself writes to these directories; only changes
    // by the run under test may show.
    const auto outboundBefore = Contents(point.outbound);
    const auto netmailBefore = Contents(point.netmail);
    const fs::path file = point.tree.path() / args[1];
    const std::string bytes = ReadBytes(file);
    // The temporary's long name leaves no room for the path under the longest TMPDIR the tests
    // allow: the subject's own limit refuses it there.
    if (!c.refusal && file.string().size() > 70) continue;
    const RunResult run = point.Hatch(args);
    if (!c.refusal) {
      EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
      // A hatch that succeeds adds exactly two netmail files, whatever was there: the case with
      // three messages ends with five.
      EXPECT_EQ(Contents(point.netmail).size(), netmailBefore.size() + 2) << c.what;
      continue;
    }
    EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.output;
    const std::string line = " - " + c.refusal(point);
    EXPECT_NE(run.output.find(line), std::string::npos) << c.what << "\n" << run.output << "\nwanted:\n" << line;
    // No case passes -d, so a run that got past the name check would ask for the description and
    // print this word.
    EXPECT_EQ(run.output.find("Description"), std::string::npos) << c.what << ": refused before the prompt";
    EXPECT_EQ(Contents(point.outbound), outboundBefore) << c.what;
    EXPECT_EQ(Contents(point.netmail), netmailBefore) << c.what;
    // For the -k cases this also shows that the source was not moved away.
    EXPECT_EQ(ReadBytes(file), bytes) << c.what;
  }
}

}  // namespace
}  // namespace zadazi::testing
