// What the two hosts' replacing of their system call tables (host/testing.h) shares: replacing
// an entry by name, finding the system's own call, and counting calls to fail the n-th. A host
// describes its table with a record of this shape:
//   using Table;                                      the table's type
//   static Table& live; static const Table& own;      the table called through, and its start
//   ForEach(visit)                                    visit.operator()<&Table::member>("name")
//   template <auto Member, typename Result> Fail()    sets the error and returns the failure
//   template <auto Member> kLetsGoWhenFailing         a failing close that still closes
// Included only by the hosts' system_call_replacement.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "host/testing.h"

namespace zadazi::host::replacement {

inline std::atomic<std::uint64_t> callsCounted{0};
inline std::atomic<std::uint64_t> callToFail{0};

// Whether two entries of a table are the same one (entries of other types never are).
template <auto Member, auto Other>
constexpr bool kIsEntry = [] {
  if constexpr (std::is_same_v<decltype(Member), decltype(Other)>) {
    return Member == Other;
  } else {
    return false;
  }
}();

template <typename Host, auto Member>
using EntryType = std::remove_cvref_t<decltype(Host::live.*Member)>;

template <typename Host, typename Pointer>
struct Counting;
template <typename Host, typename Result, typename... Arguments>
struct Counting<Host, Result (*)(Arguments...)> {
  template <auto Member>
  static Result Call(Arguments... arguments) {
    const std::uint64_t number = ++callsCounted;
    if (number != callToFail.load()) return (Host::own.*Member)(arguments...);
    if constexpr (Host::template kLetsGoWhenFailing<Member>) static_cast<void>((Host::own.*Member)(arguments...));
    return Host::template Fail<Member, Result>();
  }
};

template <typename Host>
bool Replace(std::string_view name, const std::type_info& type, AnySystemCall replacement) {
  bool replaced = false;
  Host::ForEach([&]<auto Member>(std::string_view entry) {
    using Pointer = EntryType<Host, Member>;
    if (entry != name || typeid(std::remove_pointer_t<Pointer>) != type) return;
    Host::live.*Member = reinterpret_cast<Pointer>(replacement);
    replaced = true;
  });
  return replaced;
}

template <typename Host>
AnySystemCall OwnCall(std::string_view name, const std::type_info& type) {
  AnySystemCall own = nullptr;
  Host::ForEach([&]<auto Member>(std::string_view entry) {
    using Pointer = EntryType<Host, Member>;
    if (entry == name && typeid(std::remove_pointer_t<Pointer>) == type) {
      own = reinterpret_cast<AnySystemCall>(Host::own.*Member);
    }
  });
  return own;
}

template <typename Host>
void FailNth(std::uint64_t n) {
  callsCounted = 0;
  callToFail = n;
  Host::ForEach([&]<auto Member>(std::string_view) {
    Host::live.*Member = &Counting<Host, EntryType<Host, Member>>::template Call<Member>;
  });
}

template <typename Host>
void Restore() {
  Host::live = Host::own;
  callToFail = 0;
}

}  // namespace zadazi::host::replacement
