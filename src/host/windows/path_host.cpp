// This host follows the DOS path rules with long names.
#include "host/paths.h"

namespace zadazi::host {

PathRules HostPathRules() { return kWindowsRules; }

}  // namespace zadazi::host
