// This host follows the DOS path rules.
#include "host/host.h"

namespace zadazi::host {

PathRules HostPathRules() { return kDosRules; }

}  // namespace zadazi::host
