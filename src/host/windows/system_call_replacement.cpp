// Replacing the entries of the Windows system call table, for tests only (host/testing.h): by
// name with a test's own function, or all of them with counting ones that fail the n-th call.
#include <atomic>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "host/windows/system_calls.h"
#include "host/testing.h"

namespace zadazi::host {

using windows::kSystemsOwnCalls;
using windows::sys;
using windows::SystemCalls;

namespace {

std::atomic<std::uint64_t> callsCounted{0};
std::atomic<std::uint64_t> callToFail{0};

template <auto Member>
using EntryType = std::remove_cvref_t<decltype(sys.*Member)>;

template <auto Member>
constexpr bool kFailsWithAllBits = false;
template <>
constexpr bool kFailsWithAllBits<&SystemCalls::GetFileAttributesW> = true;

// A close that fails still lets go of the handle.
template <auto Member>
constexpr bool kLetsGoWhenFailing = false;
template <>
constexpr bool kLetsGoWhenFailing<&SystemCalls::CloseHandle> = true;

// What a call returns when it fails: FALSE, INVALID_HANDLE_VALUE, and for the two that return a
// number their own.
template <typename Result>
Result FailureOf() {
  if constexpr (std::is_same_v<Result, HANDLE>) {
    return INVALID_HANDLE_VALUE;
  } else {
    return Result{};
  }
}
template <auto Member, typename Result>
Result FailureOf() {
  if constexpr (kFailsWithAllBits<Member>) {
    return static_cast<Result>(INVALID_FILE_ATTRIBUTES);
  } else {
    return FailureOf<Result>();
  }
}

template <typename Pointer>
struct Counting;
template <typename Result, typename... Arguments>
struct Counting<Result (*)(Arguments...)> {
  template <auto Member>
  static Result Call(Arguments... arguments) {
    const std::uint64_t number = ++callsCounted;
    if (number != callToFail.load()) return (kSystemsOwnCalls.*Member)(arguments...);
    if constexpr (kLetsGoWhenFailing<Member>) static_cast<void>((kSystemsOwnCalls.*Member)(arguments...));
    ::SetLastError(ERROR_IO_DEVICE);
    return FailureOf<Member, Result>();
  }
};

}  // namespace

bool ReplaceSystemCall(std::string_view name, const std::type_info& type, AnySystemCall replacement) {
  bool replaced = false;
  windows::ForEachSystemCall([&]<auto Member>(std::string_view entry) {
    using Pointer = EntryType<Member>;
    if (entry != name || typeid(std::remove_pointer_t<Pointer>) != type) return;
    sys.*Member = reinterpret_cast<Pointer>(replacement);
    replaced = true;
  });
  return replaced;
}

AnySystemCall SystemsOwnCall(std::string_view name, const std::type_info& type) {
  AnySystemCall own = nullptr;
  windows::ForEachSystemCall([&]<auto Member>(std::string_view entry) {
    using Pointer = EntryType<Member>;
    if (entry == name && typeid(std::remove_pointer_t<Pointer>) == type) {
      own = reinterpret_cast<AnySystemCall>(kSystemsOwnCalls.*Member);
    }
  });
  return own;
}

void FailNthSystemCall(std::uint64_t n) {
  callsCounted = 0;
  callToFail = n;
  windows::ForEachSystemCall([&]<auto Member>(std::string_view) {
    sys.*Member = &Counting<EntryType<Member>>::template Call<Member>;
  });
}

std::uint64_t SystemCallsCounted() { return callsCounted.load(); }

void RestoreSystemCalls() {
  sys = kSystemsOwnCalls;
  callToFail = 0;
}

}  // namespace zadazi::host
