// This host follows the POSIX path rules.
#include "host/paths.h"

namespace zadazi::host {

PathRules HostPathRules() { return kPosixRules; }

}  // namespace zadazi::host
