// Hashing a file: reading it through, by a second thread where that pays, and writing the copy
// during the read. No console and no end of the run: the caller says what an ending means.
#pragma once

#include <cstdint>
#include <functional>

#include "host/errors.h"
#include "host/file_system.h"

namespace zadazi {

// Why a reading ended before the end of the file.
enum class HashStop {
  none,         // read to the end
  interrupted,  // an interrupt arrived
  readFailed,   // reading the file failed with error
  copyFailed,   // writing the copy failed with error
};

struct FileHash {
  std::uint32_t crc = 0xFFFFFFFFu;  // the running value after every byte read
  std::uint64_t count = 0;          // the bytes read
  HashStop stop = HashStop::none;
  host::ErrorNumber error = host::kOk;
};

// Reads the open file from its start to its end as it is then, size being its size when it was
// opened. With copyTo open, every byte read is also written there at its place, so that a copy
// costs no second read and holds exactly the bytes hashed. advance is told of every run of
// bytes hashed. Every thread it starts has ended when it returns or throws; the file stays open.
[[nodiscard]] FileHash HashOpenFile(host::File file, std::uint64_t size, host::File copyTo,
                                    const std::function<void(std::uint64_t bytes)>& advance);

}  // namespace zadazi
