// The build without a line-editing library: typed lines are read as the terminal hands them over.
#include "host/errors.h"
#include "host/posix/line_editor.h"

namespace zadazi::host::posix {

bool CanEditLines() { return false; }

EditedLine EditTypedLine(int, std::string_view, std::string_view, bool, const std::function<bool(std::string_view)>&) {
  return {std::string(), false, kFileNotOpen};
}

}  // namespace zadazi::host::posix
