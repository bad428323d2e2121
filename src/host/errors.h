// The platform layer's error numbers: DOS-style, and also the run's exit codes.
#pragma once

namespace zadazi::host {

// A failure as a DOS-style error number, which also serves as the run's exit code. Made only
// from the constants below or a host's own translation of the system's errors, never from a
// stray int; it reads as its number wherever a number is wanted (an exit code, a line). What
// each means is said at its constant; the words a user reads are frame's.
class ErrorNumber {
 public:
  constexpr ErrorNumber() = default;
  explicit constexpr ErrorNumber(int number) : number_(number) {}
  constexpr operator int() const { return number_; }
  friend constexpr bool operator==(ErrorNumber, ErrorNumber) = default;

 private:
  int number_ = 0;
};

inline constexpr ErrorNumber kOk{0};
inline constexpr ErrorNumber kFileNotFound{2};
inline constexpr ErrorNumber kPathNotFound{3};    // the file's directory is missing
inline constexpr ErrorNumber kTooManyOpenFiles{4};
inline constexpr ErrorNumber kAccessDenied{5};    // also read-only media, or a directory
// Another program holds the file open in a way that excludes this use (Windows: a file open for
// writing elsewhere, or open with no sharing).
inline constexpr ErrorNumber kSharingViolation{32};
inline constexpr ErrorNumber kFileExists{80};     // an exclusive create or link met a file
inline constexpr ErrorNumber kDiskReadError{100};
inline constexpr ErrorNumber kDiskWriteError{101};  // also a short write or a full disk
inline constexpr ErrorNumber kFileNotOpen{103};
// Taken from DOS: the two names are on different drives (here: file systems, or a file system
// without hard links).
inline constexpr ErrorNumber kNotSameDevice{17};
// Taken from DOS: another process holds a lock on the file.
inline constexpr ErrorNumber kLockViolation{33};

}  // namespace zadazi::host
