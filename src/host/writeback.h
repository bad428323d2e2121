// Writing a file's data back to the disk ahead of its flush.
#pragma once

#include "host/file_system.h"

namespace zadazi::host {

// Starts writing the file's data to the disk and returns without waiting. A hint only: it makes
// nothing durable (FlushToDisk does), and what fails here fails that flush too, so it reports
// nothing. Several small files started so before they are flushed reach the disk together,
// where flushing each at once waits for each in turn.
void StartWriteback(File file) noexcept;

}  // namespace zadazi::host
