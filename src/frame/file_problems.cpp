// The words for a file that cannot be used, as console lines give them.
#include "frame/frame.h"
#include "host/file_system.h"

namespace zadazi {

std::string WhyNotReadable(const std::string& path, host::ErrorNumber openError) {
  switch (host::KindOfPath(path)) {
    case host::PathKind::missing:
      return "there is no such file";
    case host::PathKind::missingDirectory:
      return "its directory does not exist";
    case host::PathKind::inaccessible:
      return "there is no permission to reach it";
    case host::PathKind::directory:
      return "it is a directory";
    case host::PathKind::other:
      return "it is not a regular file (a device, a pipe or a socket)";
    case host::PathKind::regularFile:
      break;
  }
  if (openError == host::kAccessDenied) return "there is no permission to read it";
  if (openError == host::kSharingViolation) {
    return "another program has it open for writing, or without sharing (a download still running?); hatch it "
           "once that program has closed it";
  }
  return "it can't be opened (error " + std::to_string(openError) + ")";
}

std::string WhyNotErased(host::ErrorNumber eraseError) {
  switch (eraseError) {
    case host::kSharingViolation:
      return "another program has it open";
    case host::kAccessDenied:
      return "there is no permission to erase it";
    case host::kFileNotFound:
    case host::kPathNotFound:
      return "it is gone already";
    default:
      return "error " + std::to_string(eraseError);
  }
}

}  // namespace zadazi
