// The words for a file that cannot be used, as console lines give them.
#include "frame/frame.h"
#include "host/file_system.h"

namespace zadazi {

// The kind of the path is asked first, and the open error counts only for a regular file. A
// directory is therefore named as one, whatever number the failed open gave.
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
    // A regular file has nothing in its kind to explain the failure, so this case alone leaves the
    // switch and the error number decides below. With no default label, a compiler that warns of
    // unhandled enumerators points here when PathKind grows.
    case host::PathKind::regularFile:
      break;
  }
  if (openError == host::kAccessDenied) return "there is no permission to read it";
  if (openError == host::kSharingViolation) {
    return "another program has it open for writing, or without sharing (a download still running?); hatch it "
           "once that program has closed it";
  }
  // A number without words of its own is shown as it came, so that the operator still has
  // something to look up.
  return "it can't be opened (error " + std::to_string(openError) + ")";
}

namespace {

// The setting that names the directory an operation writes into; empty for one that reads.
std::string_view SettingWritten(std::string_view operation) {
  // These names must stay in step with WhatFailed. A writing operation that has words there but no
  // setting here would be explained by WhyNotRead, as a file that could not be read.
  if (operation == "WriteTic" || operation == "MoveToOutbound") return "OUTBOUND";
  if (operation == "WriteMessage") return "NETMAIL";
  return {};
}

// Operations are matched by their exact names. One that is not listed gives an empty string, which
// FailureInWords passes on, and the run then ends with the runtime error line alone.
std::string WhatFailed(std::string_view operation, std::string_view path) {
  if (operation == "WriteTic") return "Can't write the TIC file " + Quoted(path);
  if (operation == "WriteMessage") return "Can't write the message " + Quoted(path);
  if (operation == "MoveToOutbound") return "Can't put the file into the outbound directory as " + Quoted(path);
  if (operation == "FileCrc32" || operation == "ReadConfig") return "Can't read " + Quoted(path);
  return {};
}

std::string ErrorInWords(host::ErrorNumber error) { return "error " + std::to_string(error); }

// Why writing into the directory of the setting failed, and what to do.
std::string WhyNotWritten(host::ErrorNumber error, std::string_view key) {
  // The key is used for both phrases: OUTBOUND gives "OUTBOUND in zadazi.cfg" and "the OUTBOUND
  // directory".
  const std::string setting = std::string(key) + " in zadazi.cfg";
  const std::string dir = "the " + std::string(key) + " directory";
  switch (error) {
    case host::kAccessDenied:
      return dir + " is read-only, or this user may not write to it: let this user write there, or correct " +
             setting;
    // Both not-found numbers are put down to the directory, since a file about to be written need
    // not exist yet.
    case host::kFileNotFound:
    case host::kPathNotFound:
      return dir + " does not exist (any more): create it again, or correct " + setting;
    // CheckWritable ends a run with this same number before anything is written, but brings its
    // own words with the byte counts, so these are for a write that fails later.
    case host::kDiskWriteError:
      return "the disk is full, or a file size limit was reached: make room there, then hatch again";
    case host::kDiskReadError:
      return "the disk can't be read: check it";
    case host::kTooManyOpenFiles:
      return "too many files are open: end some programs, then hatch again";
    default:
      return ErrorInWords(error);
  }
}

// Why reading a file failed once it was open, and what to do.
std::string WhyNotRead(host::ErrorNumber error) {
  switch (error) {
    case host::kAccessDenied:
      return "there is no permission to read it: let this user read it";
    case host::kFileNotFound:
    case host::kPathNotFound:
      return "it was removed meanwhile";
    case host::kDiskReadError:
      return "the disk can't be read: check it, or hatch a copy from another disk";
    case host::kTooManyOpenFiles:
      return "too many files are open: end some programs, then hatch again";
    default:
      return ErrorInWords(error);
  }
}

}  // namespace

// The setting chooses between the two sets of reasons. For example, "WriteMessage" with
// kPathNotFound starts with "Can't write the message", finds the key NETMAIL, and goes on with
// "the NETMAIL directory does not exist (any more)".
std::string FailureInWords(host::ErrorNumber error, std::string_view operation, std::string_view path) {
  const std::string what = WhatFailed(operation, path);
  if (what.empty()) return {};
  const std::string_view key = SettingWritten(operation);
  return what + ": " + (key.empty() ? WhyNotRead(error) : WhyNotWritten(error, key));
}

// A copy reads in one place and writes in another, and the number alone does not say which side
// refused. Denied access therefore names both sides, a read error is put down to the source, and
// the rest is worded as a failure to write into OUTBOUND.
std::string CopyFailureInWords(host::ErrorNumber error) {
  switch (error) {
    case host::kAccessDenied:
      return "there is no permission to read the file or to write into the OUTBOUND directory: let this user do "
             "both, or correct OUTBOUND in zadazi.cfg";
    case host::kDiskReadError:
      return "the file can't be read from its disk: check it, or hatch a copy from another disk";
    default:
      return WhyNotWritten(error, "OUTBOUND");
  }
}

// The not-found numbers get words of their own because the file is then already away, which is
// what erasing was meant to reach.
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
