// The host made to act as where the system refuses a kind of call, by replacing the system calls
// it makes (host/testing.h); each host's tests define these in a file of their own.
#pragma once

namespace zadazi::testing {

// No second name for a file that has one, as between two file systems: a -k move copies. Until
// the object ends.
class HardLinksRefused {
 public:
  HardLinksRefused();
  ~HardLinksRefused();
  HardLinksRefused(const HardLinksRefused&) = delete;
  HardLinksRefused& operator=(const HardLinksRefused&) = delete;
};

// No unnamed files, as on a file system without them: new files get hidden temporary names.
// (Windows always gives them.) Until the object ends.
class UnnamedFilesRefused {
 public:
  UnnamedFilesRefused();
  ~UnnamedFilesRefused();
  UnnamedFilesRefused(const UnnamedFilesRefused&) = delete;
  UnnamedFilesRefused& operator=(const UnnamedFilesRefused&) = delete;
};

// A fault in the program, as an exception no stage expects: thrown once the run has given the
// first file of its publish step its name (POSIX: at the first flush of a directory; Windows: at
// the second rename through a handle). Thrown a std::runtime_error with the words given, or,
// without words, an int, which no std::exception catches. Until the object ends.
class ThrowsOncePublishing {
 public:
  explicit ThrowsOncePublishing(const char* words);
  ~ThrowsOncePublishing();
  ThrowsOncePublishing(const ThrowsOncePublishing&) = delete;
  ThrowsOncePublishing& operator=(const ThrowsOncePublishing&) = delete;
};

}  // namespace zadazi::testing
