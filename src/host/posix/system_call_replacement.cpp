// Replacing the entries of the POSIX system call table, for tests only (host/testing.h): by
// name with a test's own function, or all of them with counting ones that fail the n-th call.
#include <cerrno>
#include <type_traits>

#include "host/posix/system_calls.h"
#include "host/system_call_replacement.h"

namespace zadazi::host {

namespace {

struct PosixTable {
  using Table = posix::SystemCalls;
  static inline Table& live = posix::sys;
  static inline const Table& own = posix::kSystemsOwnCalls;

  template <typename Visit>
  static void ForEach(Visit&& visit) {
    posix::ForEachSystemCall(visit);
  }

  // A close that fails still lets go of the descriptor, as Linux's does.
  template <auto Member>
  static constexpr bool kLetsGoWhenFailing = replacement::kIsEntry<Member, &Table::close>;

  template <auto Member, typename Result>
  static Result Fail() {
    errno = EIO;
    if constexpr (std::is_pointer_v<Result>) {
      return nullptr;
    } else {
      return static_cast<Result>(-1);
    }
  }
};

}  // namespace

bool ReplaceSystemCall(std::string_view name, const std::type_info& type, AnySystemCall replacement) {
  return replacement::Replace<PosixTable>(name, type, replacement);
}
AnySystemCall SystemsOwnCall(std::string_view name, const std::type_info& type) {
  return replacement::OwnCall<PosixTable>(name, type);
}
void FailNthSystemCall(std::uint64_t n) { replacement::FailNth<PosixTable>(n); }
std::uint64_t SystemCallsCounted() { return replacement::callsCounted.load(); }
void RestoreSystemCalls() { replacement::Restore<PosixTable>(); }

}  // namespace zadazi::host
