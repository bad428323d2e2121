// Compares a written message file with its golden copy, apart from the date and the serial,
// which are checked for their form.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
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

// Seconds between the date-time field and now; a large number when it does not parse.
inline double DateDistance(const std::string& message) {
  std::string text = message.substr(kDateOffset, kDateWidth);
  text = text.substr(0, text.find('\0'));
  std::tm parsed{};
  if (!std::regex_match(text, std::regex(R"([1-9][0-9]? [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})")) ||
      strptime(text.c_str(), "%d %b %Y %H:%M:%S", &parsed) == nullptr) {
    return 1e9;
  }
  parsed.tm_isdst = -1;
  return std::difftime(std::time(nullptr), std::mktime(&parsed));
}

inline ::testing::AssertionResult MessageMatches(const std::string& actual, const std::string& golden) {
  if (actual.size() != golden.size()) {
    return ::testing::AssertionFailure() << "size " << actual.size() << ", expected " << golden.size();
  }
  const std::string serial = SerialOf(actual);
  if (!std::regex_match(serial, std::regex("[0-9A-Za-z]{8}"))) {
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
