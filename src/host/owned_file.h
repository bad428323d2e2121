// An open file with one owner, which closes it however the owner's scope ends: a refusal or a
// failure thrown between the open and the close leaks no handle.
#pragma once

#include <utility>

#include "host/errors.h"
#include "host/file_io.h"

namespace zadazi::host {

class OwnedFile {
 public:
  OwnedFile() = default;
  explicit OwnedFile(File file) : file_(file) {}
  OwnedFile(OwnedFile&& other) noexcept : file_(std::exchange(other.file_, File{})) {}
  OwnedFile& operator=(OwnedFile&& other) noexcept {
    if (this != &other) {
      static_cast<void>(Close());
      file_ = std::exchange(other.file_, File{});
    }
    return *this;
  }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  // A close that fails here has nobody left to tell; owners that must know call Close first.
  ~OwnedFile() { static_cast<void>(Close()); }

  [[nodiscard]] File get() const { return file_; }
  // Closes the file now, with the error of the close; kOk when it was closed already.
  [[nodiscard]] ErrorNumber Close() { return file_.handle == File{}.handle ? kOk : CloseFile(file_); }

 private:
  File file_{};
};

}  // namespace zadazi::host
