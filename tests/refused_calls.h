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

}  // namespace zadazi::testing
