// The FILE_ID.DIZ inside an archive, where the build has no archive reader.
#include "files/files.h"

namespace zadazi {

DizText ReadFileIdDiz(const std::string& /*archivePath*/) {
  return {{}, DizProblem::noArchiveSupport, "this build has no archive reader", host::kOk};
}

}  // namespace zadazi
