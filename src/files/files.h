// File services: free numbered names, files prepared unnamed and published under a free name,
// and moving the file into the outbound directory.
#pragma once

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
std::string NumberedName(NameKind kind, int number);
// The number a name of this kind was made from, 0 for any other name. With anyCase, names
// that differ only in case count too (a file system that ignores case holds only one of them).
int NumberOfName(NameKind kind, std::string_view name, bool anyCase = false);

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
PreparedFile CreatePrepared(Console& console, const std::string& dir, std::string_view operation,
                            const std::string& shownPath);
// A new unnamed file in dir holding bytes, flushed to disk.
PreparedFile PrepareFile(Console& console, const std::string& dir, std::string_view bytes, std::string_view operation,
                         const std::string& shownPath);

// Publishes the prepared file in dir under the candidate's name or, when another writer took
// it, the next number's that is free (and not `avoid`), trying each with a link; never replaces
// a file. Notes the name in the journal; returns the name used.
FreeName LinkNumbered(Console& console, PreparedFile& file, NameKind kind, const std::string& dir, FreeName candidate,
                      std::string_view operation, WrittenFiles& written, std::string_view avoid = {});

// After the names of the publish step: checks that path holds the prepared file, and closes it.
void ConfirmNamed(Console& console, PreparedFile& file, const std::string& path, std::string_view operation);

// ---- Checks and the move --------------------------------------------------------------------
// How -k puts the file into the outbound directory.
enum class MoveKind {
  none,    // no -k, or the file is there already
  linked,  // a second name on the same file system
  copied,  // another file system: a copy, written during the CRC read
};

struct MovePlan {
  MoveKind kind = MoveKind::none;
  std::string dest;  // the name in the outbound directory
};

// The path the file-attach message will carry.
std::string FileAttachSubject(const HatchCommand& command, const MovePlan& plan);
// The path the TIC-attach message will carry.
std::string TicAttachSubject(const HatchConfig& config, const FreeName& tic);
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
MovePlan CheckBeforeWriting(Console& console, const HatchCommand& command, const HatchConfig& config,
                            const FreeNames& names);
// Refuses the run when the file at path is no longer the one that was hashed (another file,
// other size or modification time).
void CheckFileUnchanged(Console& console, const host::FileIdentity& hashed, const std::string& path);

// With a copy planned, the unnamed file in the outbound directory that the CRC read fills.
PreparedFile StartCopy(Console& console, const MovePlan& plan, const HatchConfig& config, const std::string& source);
// Reports the move on the console; a copy gets the mode and time of the file as it
// was hashed, and is flushed. Nothing is named yet.
void FinishMove(Console& console, const MovePlan& plan, PreparedFile& copy, const host::FileIdentity& hashed,
                const HatchCommand& command);
// Part of the publish step: gives the file its name in the outbound directory, a second name
// on the same file system, else the prepared copy's. A file that took the name meanwhile
// refuses the run. Where the link is refused after all (a file system without hard links, a
// file of another user where the system protects those), the copy is made here.
void PublishMove(Console& console, const MovePlan& plan, PreparedFile& copy, const host::FileIdentity& hashed,
                 const HatchCommand& command, const HatchConfig& config, WrittenFiles& written);
// After the names of the publish step, where the file got a second name rather than a copy:
// that name must name the file hashed, unchanged.
void ConfirmMove(Console& console, const MovePlan& plan, const host::FileIdentity& hashed,
                 const HatchCommand& command);
// The run's last file operation: with -k, erases the source once everything is in place.
void EraseMovedSource(Console& console, const MovePlan& plan, const HatchCommand& command);

}  // namespace zadazi
