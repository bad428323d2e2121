// Free names in the outbound and netmail directories: the numbers a TIC file and the two
// messages can take.
#include "files/files.h"
#include "files/shared_refusals.h"
#include "host/file_system.h"

#include <memory>
#include <span>
#include <vector>

namespace zadazi {

std::string NumberedName(NameKind kind, int number) {
  const std::string digits = IntToStr(number);
  if (kind == NameKind::message) return digits + ".msg";
  std::string stem = "ZV12";
  while (stem.size() + digits.size() < 8) stem += '0';
  return stem + digits + ".tic";
}

namespace {

// Whether a and b are equal, a-z taken as A-Z.
bool EqualUpperCased(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

bool EqualAs(std::string_view a, std::string_view b, bool anyCase) { return anyCase ? EqualUpperCased(a, b) : a == b; }

}  // namespace

int NumberOfName(NameKind kind, std::string_view name, bool anyCase) {
  // Read in place, as every name of a directory passes here.
  const std::string_view prefix = kind == NameKind::tic ? "ZV12" : "";
  const std::string_view suffix = kind == NameKind::tic ? ".tic" : ".msg";
  if (name.size() <= prefix.size() + suffix.size()) return 0;
  if (!EqualAs(name.substr(0, prefix.size()), prefix, anyCase)) return 0;
  if (!EqualAs(name.substr(name.size() - suffix.size()), suffix, anyCase)) return 0;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > 5) return 0;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kLastNameNumber) return 0;
  // Only the name NumberedName makes: TIC numbers padded to four digits, no leading zeros else.
  const std::size_t madeDigits = kind == NameKind::tic && number < 10000 ? 4
                                 : number < 10                         ? 1
                                 : number < 100                        ? 2
                                 : number < 1000                       ? 3
                                 : number < 10000                      ? 4
                                                                       : 5;
  return digits.size() == madeDigits ? number : 0;
}

[[noreturn]] void NoFreeName(Console& console, NameKind kind, const std::string& dir) {
  Refuse(console, "No free name for " + std::string(kind == NameKind::tic ? "a TIC file" : "a message") + " in " + dir);
}

FreeName NamedNumber(NameKind kind, int number) { return {number, NumberedName(kind, number)}; }

namespace {

// The first free number from `from` on, 0 when there is none.
int FirstFree(const std::vector<bool>& taken, int from) {
  for (int number = from; number <= kLastNameNumber; ++number) {
    if (!taken[static_cast<std::size_t>(number)]) return number;
  }
  return 0;
}

// The first free number from `from` on in the scanned directory, other than avoid's.
FreeName PickFree(Console& console, NameKind kind, const DirectoryScan& scan, int from, std::string_view avoid) {
  std::vector<bool> taken = scan.taken;
  taken[static_cast<std::size_t>(NumberOfName(kind, avoid, true))] = true;
  const int number = FirstFree(taken, from);
  if (number == 0) NoFreeName(console, kind, scan.dir);
  return NamedNumber(kind, number);
}

}  // namespace

FreeName FindFreeName(Console& console, NameKind kind, const std::string& dir, int from, std::string_view avoid) {
  return PickFree(console, kind, ScanDirectory(console, kind, dir, {}), from, avoid);
}

FreeNames FindFreeNames(Console& console, const DirectoryScan& outbound, const DirectoryScan& netmail,
                        std::string_view movedName) {
  FreeNames names;
  names.tic = PickFree(console, NameKind::tic, outbound, 1, movedName);
  names.fileAttach = PickFree(console, NameKind::message, netmail, kFirstMessageNumber, {});
  names.ticAttach = PickFree(console, NameKind::message, netmail, names.fileAttach.number + 1, {});
  return names;
}

}  // namespace zadazi
