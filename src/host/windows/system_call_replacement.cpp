// Replacing the entries of the Windows system call table, for tests only (host/testing.h): by
// name with a test's own function, or all of them with counting ones that fail the n-th call.
#include <type_traits>

#include "host/system_call_replacement.h"
#include "host/windows/system_calls.h"

namespace zadazi::host {

namespace {

struct WindowsTable {
  using Table = windows::SystemCalls;
  static inline Table& live = windows::sys;
  static inline const Table& own = windows::kSystemsOwnCalls;

  template <typename Visit>
  static void ForEach(Visit&& visit) {
    windows::ForEachSystemCall(visit);
  }

  // A close that fails still lets go of the handle.
  template <auto Member>
  static constexpr bool kLetsGoWhenFailing = replacement::kIsEntry<Member, &Table::CloseHandle>;

  // What a call returns when it fails: FALSE, INVALID_HANDLE_VALUE, and for the two that return
  // a number their own.
  template <auto Member, typename Result>
  static Result Fail() {
    ::SetLastError(ERROR_IO_DEVICE);
    if constexpr (replacement::kIsEntry<Member, &Table::GetFileAttributesW>) {
      return static_cast<Result>(INVALID_FILE_ATTRIBUTES);
    } else if constexpr (std::is_same_v<Result, HANDLE>) {
      return INVALID_HANDLE_VALUE;
    } else {
      return Result{};
    }
  }
};

}  // namespace

bool ReplaceSystemCall(std::string_view name, const std::type_info& type, AnySystemCall replacement) {
  return replacement::Replace<WindowsTable>(name, type, replacement);
}
AnySystemCall SystemsOwnCall(std::string_view name, const std::type_info& type) {
  return replacement::OwnCall<WindowsTable>(name, type);
}
void FailNthSystemCall(std::uint64_t n) { replacement::FailNth<WindowsTable>(n); }
std::uint64_t SystemCallsCounted() { return replacement::callsCounted.load(); }
void RestoreSystemCalls() { replacement::Restore<WindowsTable>(); }

}  // namespace zadazi::host
