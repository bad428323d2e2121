// Compares a written message or TIC file with its golden copy, apart from the times and the
// serial, which are checked for their form.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <cstdio>
#include <regex>
#include <string>

namespace zadazi::testing {

inline constexpr std::size_t kDateOffset = 144, kDateWidth = 20;

// The serial of the MSGID line, or "" when there is none.
inline std::string SerialOf(const std::string& message) {
  const std::size_t line = message.find("\x01MSGID: ");
  if (line == std::string::npos) return "";
  const std::size_t blank = message.find(' ', line + 8);
  const std::size_t end = message.find("\r\n", line);
  return blank < end ? message.substr(blank + 1, end - blank - 1) : "";
}

// The date-time field as a time, from "DD Mon YY  HH:MM:SS" and its NUL; -1 when it is not so.
inline std::time_t MessageTime(const std::string& message) {
  const std::string field = message.substr(kDateOffset, kDateWidth);
  const std::string text = field.substr(0, field.find('\0'));
  std::tm parsed{};
  if (text.size() != kDateWidth - 1 ||
      !std::regex_match(text, std::regex(R"([0-9]{2} [A-Z][a-z]{2} [0-9]{2}  [0-9]{2}:[0-9]{2}:[0-9]{2})")) ||
      strptime(text.c_str(), "%d %b %y %H:%M:%S", &parsed) == nullptr) {
    return -1;
  }
  parsed.tm_isdst = -1;
  return std::mktime(&parsed);
}

// Seconds between the date-time field and now; a large number when it does not parse.
inline double DateDistance(const std::string& message) {
  const std::time_t stamped = MessageTime(message);
  return stamped == -1 ? 1e9 : std::difftime(std::time(nullptr), stamped);
}

// The TIC file's Path line, "Path <address> <unix time> <UTC in asctime form> UTC", and its time.
struct PathLine {
  std::size_t valueAt = std::string::npos;  // where the unix time starts
  std::size_t end = std::string::npos;      // where the CR LF starts
  std::time_t time = -1;
};

inline PathLine FindPathLine(const std::string& tic) {
  PathLine path;
  const std::size_t line = tic.find("\r\nPath ");
  if (line == std::string::npos) return path;
  path.end = tic.find("\r\n", line + 2);
  const std::size_t blank = tic.find(' ', line + 7);
  if (blank >= path.end) return path;
  path.valueAt = blank + 1;
  std::smatch m;
  const std::string value = tic.substr(path.valueAt, path.end - path.valueAt);
  if (!std::regex_match(value, m, std::regex(R"(([0-9]+) ([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}) UTC)"))) {
    return path;
  }
  const auto time = static_cast<std::time_t>(std::stoll(m[1].str()));
  std::tm utc{};
  char asctimeText[32] = {};
  if (gmtime_r(&time, &utc) == nullptr || std::strftime(asctimeText, sizeof asctimeText, "%a %b %e %H:%M:%S %Y", &utc) == 0 ||
      m[2].str() != asctimeText) {
    return path;
  }
  path.time = time;
  return path;
}

// A TIC file equals its golden copy but for the time of its Path line, which must be now.
inline ::testing::AssertionResult TicMatches(const std::string& actual, const std::string& golden) {
  const PathLine path = FindPathLine(actual);
  const PathLine goldenPath = FindPathLine(golden);
  if (path.time == -1) return ::testing::AssertionFailure() << "no sound Path line in\n" << actual;
  const double distance = std::difftime(std::time(nullptr), path.time);
  if (distance < -5 || distance > 60) return ::testing::AssertionFailure() << "Path time " << path.time;
  std::string masked = actual;
  masked.replace(path.valueAt, path.end - path.valueAt,
                 golden.substr(goldenPath.valueAt, goldenPath.end - goldenPath.valueAt));
  if (masked != golden) return ::testing::AssertionFailure() << "TIC file\n" << actual << "expected\n" << golden;
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MessageMatches(const std::string& actual, const std::string& golden) {
  if (actual.size() != golden.size()) {
    return ::testing::AssertionFailure() << "size " << actual.size() << ", expected " << golden.size();
  }
  const std::string serial = SerialOf(actual);
  if (!std::regex_match(serial, std::regex("[0-9a-f]{8}"))) {
    return ::testing::AssertionFailure() << "serial \"" << serial << "\"";
  }
  const double distance = DateDistance(actual);
  if (distance < -5 || distance > 60) return ::testing::AssertionFailure() << "date " << actual.substr(kDateOffset, kDateWidth);
  std::string masked = actual;
  masked.replace(kDateOffset, kDateWidth, golden.substr(kDateOffset, kDateWidth));
  masked.replace(masked.find(serial, 190), 8, "########");
  for (std::size_t i = 0; i < masked.size(); ++i) {
    if (masked[i] != golden[i]) {
      return ::testing::AssertionFailure() << "byte " << i << " is " << int(static_cast<unsigned char>(masked[i]))
                                           << ", expected " << int(static_cast<unsigned char>(golden[i]));
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zadazi::testing
