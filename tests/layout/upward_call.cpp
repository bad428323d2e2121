// A module of the lowest floor that calls a function of the run frame above it: its floor's
// link check must fail to link (tests/CMakeLists.txt builds it on purpose, as a test).
#include "frame/frame.h"

namespace zadazi {

void CallUpward() { EndRun(RunEnd{}); }

}  // namespace zadazi
