// The progress line's text of a long step.
#include <gtest/gtest.h>

#include "frame/frame.h"

namespace zadazi {
namespace {

TEST(ProgressTextTest, ShowsPercentageBytesAndRate) {
  struct Case {
    Progress progress;
    std::uint64_t elapsedMs;
    const char* text;
  } cases[] = {
      {{.totalKnown = true, .total = 524288, .done = 196608}, 1200, "   37%  196608 of 524288 bytes  163 KB/s"},
      {{.totalKnown = true, .total = 4000000000, .done = 2500000000}, 1000, "   62%  2500000000 of 4000000000 bytes  2500.0 MB/s"},
      // A file that grew while it was read stays at 100%.
      {{.totalKnown = true, .total = 100, .done = 150}, 2000, "   100%  150 of 100 bytes  0 KB/s"},
      // Without a size, only what was done.
      {{.totalKnown = false, .done = 3500000}, 1000, "   3500000 bytes  3.5 MB/s"},
      {{.totalKnown = true, .total = 0, .done = 10}, 0, "   10 bytes  0 KB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.progress, c.elapsedMs), c.text);
}

}  // namespace
}  // namespace zadazi
