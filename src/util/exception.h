#pragma once

#include <stdexcept>
#include <string>

// Root of every error the program raises. The message is ready to show or log as it stands
// (UTF-8; Czech texts are the program's own).
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};
