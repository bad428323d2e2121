// Path rules of the POSIX and DOS families, as pure functions over a rule set.
#include <algorithm>
#include <vector>

#include "host/paths.h"
#include "text/text.h"

namespace zadazi::host {

namespace {

// Takes paths apart and joins them by their text alone, with each choice between DOS and POSIX
// made from the PathRules passed in. IsDirSeparator accepts a backslash under any rules, so its
// callers first check the style or a rule flag. MakeAbsolute passes DOS paths that are not
// absolute to MakeDosAbsolute, and both join through WithFinalSeparator, so that a root directory
// gets no second separator.
bool HasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string JoinDir(const PathRules& rules, std::string_view dir, std::string_view rest) {
  return WithFinalSeparator(rules, dir) + std::string(rest);
}

// A separator between directories: "\\", and "/" where the rules take it.
bool IsDirSeparator(const PathRules& rules, char c) { return c == '\\' || (rules.slashSeparates && c == '/'); }

// Expects currentDir to begin with a drive. From C:\DIR, \X gives C:\X, both X and C:X give
// C:\DIR\X, and D:X stays as it is.
std::string MakeDosAbsolute(const PathRules& rules, std::string_view path, std::string_view currentDir) {
  const std::string_view drive = currentDir.substr(0, 2);
  if (!path.empty() && IsDirSeparator(rules, path[0])) return std::string(drive) + std::string(path);
  if (HasDriveLetter(path)) {
    // Only the current drive's directory is known; another drive's relative path stays.
    if (UpperCaseText(path.substr(0, 2)) != UpperCaseText(drive)) return std::string(path);
    path.remove_prefix(2);
  }
  return JoinDir(rules, currentDir, path);
}

// Where the names of an absolute path start: after "C:\" or after "\\SERVER\SHARE\"; 0 for
// any other path.
std::size_t RootLength(const PathRules& rules, std::string_view path) {
  if (HasDriveLetter(path) && path.size() > 2 && IsDirSeparator(rules, path[2])) return 3;
  if (path.size() < 2 || !IsDirSeparator(rules, path[0]) || !IsDirSeparator(rules, path[1])) return 0;
  std::size_t at = 2;
  for (int name = 0; name < 2; ++name) {
    while (at < path.size() && !IsDirSeparator(rules, path[at])) ++at;
    if (at == path.size()) return 0;
    ++at;
  }
  return at;
}

// An absolute path with "." and ".." taken as Win32 takes them, never above the root, and each
// run of separators as one, so that the path is counted, shown and sent as the file system
// names it. Every name keeps the separator that followed it.
std::string ResolvedDosPath(const PathRules& rules, std::string_view path) {
  const std::size_t root = RootLength(rules, path);
  if (root == 0) return std::string(path);
  std::string result(path.substr(0, root));
  std::vector<std::size_t> nameStarts;
  std::size_t at = root;
  while (at < path.size()) {
    while (at < path.size() && IsDirSeparator(rules, path[at])) ++at;
    std::size_t end = at;
    while (end < path.size() && !IsDirSeparator(rules, path[end])) ++end;
    const std::string_view name = path.substr(at, end - at);
    if (name == "..") {
      if (!nameStarts.empty()) {
        result.resize(nameStarts.back());
        nameStarts.pop_back();
      }
    } else if (!name.empty() && name != ".") {
      nameStarts.push_back(result.size());
      result += name;
      if (end < path.size()) result += path[end];
    }
    at = end;
  }
  return result;
}

bool IsOnlyDots(std::string_view name) {
  return !name.empty() && name.find_first_not_of('.') == std::string_view::npos;
}

}  // namespace

// A directory's name loses one trailing dot, the last name all its trailing dots and blanks.
// Names of dots only ("..", "...") are names of their own.
std::string WithoutIgnoredDots(const PathRules& rules, std::string_view path) {
  if (!rules.dropsTrailingDots) return std::string(path);
  std::string result;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !IsDirSeparator(rules, path[end])) ++end;
    std::string_view name = path.substr(start, end - start);
    // "A..\B. ." becomes "A.\B": the directory loses one dot, the last name everything after the
    // B. A last name such as ". ." contains a blank, so it is not dots only and ends up empty.
    if (!IsOnlyDots(name)) {
      if (end == path.size()) {
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
      } else if (name.ends_with('.')) {
        name.remove_suffix(1);
      }
    }
    result += name;
    // After a final separator one more round runs with an empty name, which adds nothing.
    if (end == path.size()) return result;
    result += path[end];
    start = end + 1;
  }
}

// The colon counts on DOS, so that SplitPath gives D:FILE.ZIP the dir "D:" and the base "FILE".
bool IsSeparator(const PathRules& rules, char c) {
  return rules.style == PathStyle::dos ? IsDirSeparator(rules, c) || c == ':' : c == '/';
}

PathParts SplitPath(const PathRules& rules, std::string_view path) {
  std::size_t nameStart = path.size();
  while (nameStart > 0 && !IsSeparator(rules, path[nameStart - 1])) --nameStart;
  const std::string_view name = path.substr(nameStart);
  // The first dot divides the name, so NODE.TAR.GZ has the base NODE and the ext .TAR.GZ, and a
  // name with a leading dot has an empty base.
  const std::size_t dot = name.find('.');
  PathParts parts;
  parts.dir = path.substr(0, nameStart);
  parts.base = name.substr(0, dot);
  parts.ext = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
  if (rules.maxBase != 0 && parts.base.size() > rules.maxBase) parts.base.resize(rules.maxBase);
  // The limit includes the dot: with maxExt 4, .TAR.GZ is cut to .TAR.
  if (rules.maxExt != 0 && parts.ext.size() > rules.maxExt) parts.ext.resize(rules.maxExt);
  return parts;
}

std::string NormalizeCase(const PathRules& rules, std::string_view path) {
  std::string shown = rules.upperCasePaths ? UpperCaseCp866(path) : std::string(path);
  // One separator in what is shown and sent: a mailer or uplink may take only that one.
  if (rules.slashSeparates) std::replace(shown.begin(), shown.end(), '/', rules.separator);
  return shown;
}

bool IsAbsolute(const PathRules& rules, std::string_view path) {
  if (rules.style == PathStyle::posix) return path.starts_with('/');
  // \X has no drive and C:X no separator after its drive, so neither is absolute; two leading
  // separators are enough without a drive.
  const bool unc = path.size() >= 2 && IsDirSeparator(rules, path[0]) && IsDirSeparator(rules, path[1]);
  return unc || (HasDriveLetter(path) && path.size() > 2 && IsDirSeparator(rules, path[2]));
}

bool HasDevicePrefix(const PathRules& rules, std::string_view path) {
  if (rules.style != PathStyle::dos || path.size() < 4) return false;
  const bool twoSeparators = IsDirSeparator(rules, path[0]) && IsDirSeparator(rules, path[1]);
  const bool device = twoSeparators && (path[2] == '?' || path[2] == '.') && IsDirSeparator(rules, path[3]);
  // This form is matched with backslashes only, even where the rules take "/" as well.
  const bool objectManager = path[0] == '\\' && path[1] == '?' && path[2] == '?' && path[3] == '\\';
  return device || objectManager;
}

bool IsDriveRelative(const PathRules& rules, std::string_view path) {
  // A bare "D:" counts too, and testing the size first keeps path[2] within the path.
  return rules.style == PathStyle::dos && HasDriveLetter(path) && (path.size() == 2 || !IsDirSeparator(rules, path[2]));
}

bool IsDeviceName(const PathRules& rules, std::string_view name) {
  if (rules.style != PathStyle::dos) return false;
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = UpperCaseText(base);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

std::string MakeAbsolute(const PathRules& rules, std::string_view path, std::string_view currentDir) {
  if (rules.style == PathStyle::dos) {
    return ResolvedDosPath(rules, IsAbsolute(rules, path) ? std::string(path) : MakeDosAbsolute(rules, path, currentDir));
  }
  if (IsAbsolute(rules, path)) return std::string(path);
  return JoinDir(rules, currentDir, path);
}

std::string WithFinalSeparator(const PathRules& rules, std::string_view dir) {
  std::string result(dir);
  // An empty dir becomes the separator alone, and "C:" becomes "C:\", because a colon does not
  // count as a final separator here.
  const bool ends =
      !result.empty() && (result.back() == rules.separator || (rules.slashSeparates && result.back() == '/'));
  if (!ends) result += rules.separator;
  return result;
}

std::string LongNameOfFile(const PathRules& rules, const std::string& path, std::string_view currentDir,
                           std::size_t maxLength) {
  const std::string whole = LongPathName(path);
  const PathParts given = SplitPath(rules, path);
  const PathParts found = SplitPath(rules, whole);
  if (found.dir == given.dir) return whole;
  const bool fits = MakeAbsolute(rules, whole, currentDir).size() <= maxLength;
  if (fits && found.dir.find_first_of(" ,") == std::string::npos) return whole;
  return given.dir + found.base + found.ext;
}

}  // namespace zadazi::host
