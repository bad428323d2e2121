// Writeback ahead of the flush on POSIX hosts: Linux starts it on request, others leave it to
// the flush.
#include <fcntl.h>

#include "host/writeback.h"

namespace zadazi::host {

void StartWriteback(File file) noexcept {
#ifdef SYNC_FILE_RANGE_WRITE
  if (file.handle >= 0) static_cast<void>(::sync_file_range(static_cast<int>(file.handle), 0, 0, SYNC_FILE_RANGE_WRITE));
#else
  static_cast<void>(file);
#endif
}

}  // namespace zadazi::host
