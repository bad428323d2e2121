// The block routine on hosts with ISA-L: its kernel is chosen at run time for the CPU
// (carry-less multiply where there is one).
#include <isa-l/crc.h>

#include "crc/crc32.h"

namespace zadazi {

std::uint32_t UpdateCrc32Block(std::string_view bytes, std::uint32_t crc) {
  // ISA-L takes and gives the finished CRC, inverted at both ends; ours is the running value.
  return ~crc32_gzip_refl(~crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string_view Crc32BlockRoutineName() { return "ISA-L crc32_gzip_refl"; }

}  // namespace zadazi
