// The block routine where ISA-L is not available: the portable one.
#include "crc/crc32.h"

namespace zadazi {

std::uint32_t UpdateCrc32Block(std::string_view bytes, std::uint32_t crc) { return UpdateCrc32BlockReference(bytes, crc); }

std::string_view Crc32BlockRoutineName() { return "slicing-by-8"; }

}  // namespace zadazi
