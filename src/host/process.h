// The process through the platform layer.
#pragma once

namespace zadazi::host {

// The number of this process, as other programs and logs show it.
[[nodiscard]] unsigned long ProcessId();

}  // namespace zadazi::host
