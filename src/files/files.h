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

// ZV120001.tic ... ZV129999.tic, ZV1210000.tic ...; 1.msg, 2.msg ...
std::string NumberedName(NameKind kind, int number);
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

// Finds the first free TIC file name in the outbound directory, other than the name the
// file moved with -k takes there, and the first two free message names in the netmail
// directory, so that a run that cannot write them stops before it writes anything.
FreeNames FindFreeNames(Console& console, const HatchConfig& config, std::string_view movedName);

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
// other size, modification or change time).
void CheckFileUnchanged(Console& console, const host::FileIdentity& hashed, const std::string& path);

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
PublishedMessages PublishNetmail(Console& console, Publication& publication, const HatchConfig& config,
                                 const FreeNames& names);

// The hatch is whole: what it published stays.
void CommitPublication(Publication& publication);
// Takes back what the run published, newest first, each name only while it still holds the
// run's own file, and discards what was prepared; a name it cannot erase gets a " - " line.
// Returns those lines' problems, for the log's end line (as far as memory allows).
std::vector<std::string> UndoPublication(Console& console, Publication& publication);

// Gives the prepared file the name of entry `slot`, candidate's or the next free number's (not
// `avoid`'s), noting it in the journal before the link. Returns the name used.
FreeName LinkNumbered(Console& console, Publication& publication, std::size_t slot, PreparedFile& file, NameKind kind,
                      const std::string& dir, FreeName candidate, std::string_view operation,
                      std::string_view avoid = {});

// The run's last file operation: with -k, erases the source once everything is in place.
void EraseMovedSource(Console& console, const MovePlan& plan, const HatchCommand& command);

}  // namespace zadazi
