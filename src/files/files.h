// File services: free numbered names, files prepared unnamed and published under a free name,
// and moving the file into the outbound directory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "frame/frame.h"
#include "host/file_system.h"

namespace zadazi {

// ---- Free names -----------------------------------------------------------------------------
enum class NameKind { tic, message };

struct FreeName {
  int number = 0;
  std::string name;
};

inline constexpr int kLastNameNumber = 65000;
// 1.msg is the tosser's: a tosser of *.msg areas keeps its high-water mark there and never
// exports it, so a hatch's messages take numbers from 2 on and leave a 1.msg as it is.
inline constexpr int kFirstMessageNumber = 2;

// ZV120001.tic ... ZV129999.tic, ZV1210000.tic ...; 1.msg, 2.msg ...
[[nodiscard]] std::string NumberedName(NameKind kind, int number);
// The number a name of this kind was made from, 0 for any other name. With anyCase, names
// that differ only in case count too (a file system that ignores case holds only one of them).
[[nodiscard]] int NumberOfName(NameKind kind, std::string_view name, bool anyCase = false);

// ---- What the directories hold ----------------------------------------------------------------
// A file-attach message still waiting in the netmail directory (File attached set, Sent not)
// that attaches a file of the name the hatched file is sent under.
struct QueuedAttach {
  std::string message;   // the message's path; empty when there is none
  std::string attached;  // the path its subject gives
};

// One reading of the outbound or netmail directory, name by name: what the run needs of it is
// noted as each name is read, and no name is kept, so that memory does not grow with the
// directory.
struct DirectoryScan {
  std::string dir;
  std::vector<bool> taken;      // entry n: the numbered name n of the directory's kind is there
  std::string sameName;         // outbound: a name equal to the sent name without regard to case
  QueuedAttach queued;          // netmail: the first waiting message attaching a file of the sent name
  bool holdsTemporaries = false;  // a name of the form of a run's temporary file is there
};

// Reads dir for names of this kind (TIC files in the outbound, messages in the netmail
// directory); sentName (may be empty) is the name the hatched file is sent under. A directory
// that cannot be read fails the run with 103, naming the first name of this kind.
[[nodiscard]]
DirectoryScan ScanDirectory(Console& console, NameKind kind, const std::string& dir, std::string_view sentName);
// Removes what runs killed outright left in the scanned directory, where it saw such names.
void RemoveTemporariesOfEndedRuns(const DirectoryScan& scan);
// Refuses the run before anything is written when the uplink would get another file, or this
// file again, under the name the file is sent under: a waiting message attaches a file of that
// name (compared without case), or a file of that name other than this one waits in the
// outbound directory. Also refuses a name that a later run would take for its temporary file,
// where the file would be sent from the outbound or netmail directory.
void CheckSentName(Console& console, const HatchCommand& command, const HatchConfig& config,
                   const DirectoryScan& outbound, const DirectoryScan& netmail);
// The line for a file of the sent name waiting in the outbound directory: whether it holds the
// same bytes as `file`, and what is safe to do; ends the run with exit code 1.
[[noreturn]] void RefuseWaitingFile(Console& console, const std::string& waiting, const std::string& file);

// The first name from number `from` on that is free in dir, from one reading of the directory,
// other than `avoid` (compared without case). A directory that cannot be searched fails the
// run with 103; no free name up to 65000 refuses the run.
[[nodiscard]]
FreeName FindFreeName(Console& console, NameKind kind, const std::string& dir, int from, std::string_view avoid = {});

// The names chosen before anything is written: the TIC file's, and the two messages'.
struct FreeNames {
  FreeName tic;
  FreeName fileAttach;
  FreeName ticAttach;
};

// Picks the first free TIC file name in the outbound directory, other than the name the
// file moved with -k takes there, and the first two free message names from 2.msg on in the
// netmail directory, so that a run that cannot write them stops before it writes anything.
[[nodiscard]]
FreeNames FindFreeNames(Console& console, const DirectoryScan& outbound, const DirectoryScan& netmail,
                        std::string_view movedName);

// ---- Prepared files -------------------------------------------------------------------------
// A file written and flushed in its directory, unseen by any tosser or mailer until the publish
// step names it. Whatever is not published is gone when it goes out of scope.
struct PreparedFile {
  host::UnnamedFile unnamed;
  PreparedFile() = default;
  PreparedFile(PreparedFile&& other) noexcept;
  PreparedFile& operator=(PreparedFile&& other) noexcept;
  ~PreparedFile();
};

// A new unnamed file in dir; a failure ends the run naming operation and shownPath.
[[nodiscard]]
PreparedFile CreatePrepared(Console& console, const std::string& dir, std::string_view operation,
                            const std::string& shownPath);
// When a prepared file's data is flushed: at once, or by FlushPrepared once the files written
// with it are on their way to the disk too (writing them back together beats waiting for each).
enum class Flush { now, later };
// A new unnamed file in dir holding bytes, flushed to disk (later: its writeback started).
[[nodiscard]]
PreparedFile PrepareFile(Console& console, const std::string& dir, std::string_view bytes, std::string_view operation,
                         const std::string& shownPath, Flush flush = Flush::now);
// Flushes the data of a file prepared with Flush::later; a failure ends the run naming
// operation and shownPath, as the write would have.
void FlushPrepared(Console& console, const PreparedFile& file, std::string_view operation, const std::string& shownPath);

// ---- Checks and the move --------------------------------------------------------------------
// How -k puts the file into the outbound directory.
enum class MoveKind {
  none,    // no -k, or the file is there already
  linked,  // a second name on the same file system (CheckBeforeWriting's forecast; StartMove's decision)
  copied,  // another file system, or no second name given: a copy, written during the CRC read
};

struct MovePlan {
  MoveKind kind = MoveKind::none;
  std::string dest;  // the name in the outbound directory
  // Where the second name was tried on the file itself before the CRC: the latest change time
  // that trial may have given it. A file system through FUSE shows the change time it keeps
  // itself only a while later, so a change time up to this moment is the run's own.
  std::int64_t ownChangesUntil = 0;
};

// The path the file-attach message will carry.
[[nodiscard]] std::string FileAttachSubject(const HatchCommand& command, const MovePlan& plan);
// The path the TIC-attach message will carry.
[[nodiscard]] std::string TicAttachSubject(const HatchConfig& config, const FreeName& tic);
// Refuses a subject that would not name its file whole (never cut) or that a mailer would
// take for a list of files.
void CheckSubject(Console& console, const std::string& subject, std::size_t maxLength);
inline constexpr std::size_t kMaxTicSubject = 71;
// The longest TIC name the run gives, ZV1265000.tic.
inline constexpr std::size_t kMaxTicName = 13;
// CheckSubject for the TIC-attach subject of that name; a subject too long says by how much the
// outbound directory's path is too long for it.
void CheckTicSubject(Console& console, const HatchConfig& config, const FreeName& tic);

// Refuses the run before anything is written when a subject would not name its file whole
// (with -k the file-attach subject names the copy in the outbound directory; without it, a path
// that does not fit says whether -k would move the file where its path fits),
// when -k would replace a different file waiting in the outbound directory, or when -k is
// asked to move a symbolic link (which would send the target and erase only the link).
// Returns how -k will move the file.
[[nodiscard]]
MovePlan CheckBeforeWriting(Console& console, const HatchCommand& command, const HatchConfig& config,
                            const FreeNames& names);
// Refuses the run when the file at path is no longer the one that was hashed (another file,
// other size, modification or change time).
void CheckFileUnchanged(Console& console, const host::FileIdentity& hashed, const std::string& path,
                        std::int64_t ownChangesUntil = 0);

// ---- The publish step ----------------------------------------------------------------------
// One name the run gives, noted in the journal before it is given, so that an undo finds it
// whatever ends the run; the room for its path is reserved in advance, so that noting it
// cannot fail.
struct JournalEntry {
  std::string path;
  std::uint64_t device = 0;  // the file the name is for
  std::uint64_t inode = 0;
  bool noted = false;
};

// The one owner of what the hatch publishes: the prepared files, the lock on the file to
// hatch, and the journal of the names given. The publish step names the files in the order the
// network reads them and flushes each directory once its names are given; unless committed,
// everything is taken back (UndoPublication, else the destructor, silently).
struct Publication {
  host::File sourceLock;
  PreparedFile tic;
  PreparedFile moved;  // with -k: the file itself, held for its second name, or its copy
  PreparedFile fileAttach;
  PreparedFile ticAttach;
  std::array<JournalEntry, 4> journal;  // the TIC file, the moved file, the TIC-attach, the file-attach
  std::string readOnlyAgain;  // a file whose read-only attribute the move cleared
  bool committed = false;
  Publication() = default;
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;
  ~Publication();
};

// Locks the file to hatch against other runs, before anything is written: exclusively with -k,
// so that two runs never move one file, else shared, so that no run moves a file another one
// sends from where it is. A file another run holds so refuses the run.
void LockFileToHatch(Console& console, const HatchCommand& command, Publication& publication);

// Reserves the journal's room for every name the run may give, the names in directories of
// config and the move's destination, so that noting a name never needs memory.
void ReservePublication(Publication& publication, const HatchConfig& config, const MovePlan& plan);

// Before the CRC, decides how -k moves the file: a second name where the system gives one (held
// open for it and tried now), else a copy, whose unnamed file in the outbound directory the CRC
// read fills (publication.moved, either way). Returns the plan as it is final.
[[nodiscard]]
MovePlan StartMove(Console& console, const MovePlan& checked, const HatchConfig& config, const std::string& source,
                   Publication& publication);
// After the CRC: the file sent is the one hashed, and its data is on disk before any message
// names it. A copy gets the mode and time of the file as it was hashed. Reports the move on the
// console. Nothing is named yet.
void FinishMove(Console& console, const MovePlan& plan, Publication& publication, const host::FileIdentity& hashed,
                const HatchCommand& command);

// What the outbound half of the publish step gave: the TIC file's name, final now, and the
// file sent as it is after its own second name was given (which moves its change time).
struct PublishedOutbound {
  FreeName tic;
  host::FileIdentity sent;
};

// The outbound half of the publish step: the TIC file gets the candidate's name or, when another
// run took it, the next free one (never the moved file's), the moved file its name; each is
// checked, and the directory is flushed before any message may name them. A file that took the
// moved file's name refuses the run.
[[nodiscard]]
PublishedOutbound PublishOutbound(Console& console, Publication& publication, const HatchConfig& config,
                                  const FreeName& tic, const MovePlan& plan, const host::FileIdentity& hashed,
                                  const HatchCommand& command);

// The numbers the two messages were published under.
struct PublishedMessages {
  FreeName fileAttach;
  FreeName ticAttach;
};

// The netmail half: the TIC-attach message, then the file-attach message (each moving on where
// another run took its number), each checked, then the directory flushed.
[[nodiscard]]
PublishedMessages PublishNetmail(Console& console, Publication& publication, const HatchConfig& config,
                                 const FreeNames& names);

// The hatch is whole: what it published stays.
void CommitPublication(Publication& publication);
// Takes back what the run published, newest first, each name only while it still holds the
// run's own file, and discards what was prepared; a name it cannot erase gets a " - " line.
// Returns those lines' problems, for the log's end line (as far as memory allows).
[[nodiscard]] std::vector<std::string> UndoPublication(Console& console, Publication& publication);

// Gives the prepared file the name of entry `slot`, candidate's or the next free number's (not
// `avoid`'s), noting it in the journal before the link. Returns the name used.
[[nodiscard]]
FreeName LinkNumbered(Console& console, Publication& publication, std::size_t slot, PreparedFile& file, NameKind kind,
                      const std::string& dir, FreeName candidate, std::string_view operation,
                      std::string_view avoid = {});

// The run's last file operation: with -k, erases the source once everything is in place.
void EraseMovedSource(Console& console, const MovePlan& plan, const HatchCommand& command);

// ---- Description texts ----------------------------------------------------------------------
// A description file or FILE_ID.DIZ is read up to this size; a long description's 50 lines of
// 80 bytes fit many times over.
inline constexpr std::size_t kMaxDizBytes = 64 * 1024;

// The first kMaxDizBytes of the file at path, and whether that is all of it; a file that cannot
// be read refuses the run, naming it as `what` ("The description file").
struct TextFileBytes {
  std::string bytes;
  bool whole = true;
};
[[nodiscard]] TextFileBytes ReadTextFile(Console& console, const std::string& path, std::string_view what);

// The FILE_ID.DIZ inside an archive: the first regular file of that name, in any case, outside
// any folder, in any format the build reads.
enum class DizProblem { none, unreadable, notArchive, damaged, missing, tooLarge, noArchiveSupport };
struct DizText {
  std::string bytes;
  DizProblem problem = DizProblem::none;
  std::string detail;                  // what the archive reader said: notArchive, damaged, noArchiveSupport
  host::ErrorNumber error = host::kOk;  // a failed open or read of the file
};
[[nodiscard]] DizText ReadFileIdDiz(const std::string& archivePath);

}  // namespace zadazi
