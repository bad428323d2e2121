// File services: free numbered names, files prepared unnamed and published under a free name,
// and moving the file into the outbound directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
TextFileBytes ReadTextFile(Console& console, const std::string& path, std::string_view what);

// The FILE_ID.DIZ inside an archive: the first regular file of that name, in any case, outside
// any folder, in any format the build reads.
enum class DizProblem { none, unreadable, notArchive, damaged, missing, tooLarge, noArchiveSupport };
struct DizText {
  std::string bytes;
  DizProblem problem = DizProblem::none;
  std::string detail;                  // what the archive reader said: notArchive, damaged, noArchiveSupport
  host::ErrorNumber error = host::kOk;  // a failed open or read of the file
};
DizText ReadFileIdDiz(const std::string& archivePath);

}  // namespace zadazi
