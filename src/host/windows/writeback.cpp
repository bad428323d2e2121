// Writeback ahead of the flush on Windows: no call starts it without waiting, so the flush does
// it all.
#include "host/writeback.h"

namespace zadazi::host {

void StartWriteback(File) noexcept {}

}  // namespace zadazi::host
