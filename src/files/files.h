// File services: free numbered names, files published whole into the mailer's directories,
// and moving the file into the outbound directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.h"
#include "frame/frame.h"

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
// The first name from number `from` on that is free in dir, from one reading of the directory.
// A directory that cannot be searched fails the run with 103; no free name up to 65000 refuses
// the run.
FreeName FindFreeName(NameKind kind, const std::string& dir, int from);
// Finds the first free TIC file name in the outbound directory for ticName, and the two first
// free message numbers in the netmail directory, so that a run that cannot write them
// stops before it writes anything.
void FindFreeNames(HatchJob& job, const HatchConfig& config);

// Writes bytes as a new file in dir under the candidate's name, or the next free number when
// another writer takes it first. The file appears whole under its final name or not at all,
// and never replaces a file. Failures end the run naming `operation`. Returns the name used.
FreeName PublishNumbered(NameKind kind, const std::string& dir, std::string_view bytes, FreeName candidate,
                         std::string_view operation);

// ---- Checks and the move --------------------------------------------------------------------
// The path the file-attach message will carry.
std::string FileAttachSubject(const HatchJob& job, const HatchConfig& config);
// The path the TIC-attach message will carry.
std::string TicAttachSubject(const HatchJob& job, const HatchConfig& config);
// Refuses the run before anything is written when a subject would not name its file whole,
// when -k would replace a different file waiting in the outbound directory, or when -k is
// asked to move a symbolic link (which would send the target and erase only the link).
void CheckBeforeWriting(const HatchJob& job, const HatchConfig& config);
// Refuses the run when the file at path is no longer the one that was hashed (another file,
// other size or modification time).
void CheckFileUnchanged(const HatchJob& job, const std::string& path);

enum class MoveKind { none, linked, copied };
// With -k, puts the file into the outbound directory under its own name (a second
// name on the same file system, else a copy) and leaves the step's line open for its result.
// The source is erased only at the end of the run (EraseMovedSource).
MoveKind MoveToOutbound(HatchJob& job, const HatchConfig& config);
// The run's last file operation: with -k, erases the source once everything is in place.
void EraseMovedSource(const HatchJob& job);

}  // namespace zadazi
