#pragma once

#include <exception>
#include <string>

// Root of every error the program raises. The message is ready to show or log as it stands
// (UTF-8; Czech texts are the program's own).
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  std::string Message() const { return message_; }
  // Puts context in front of the message of an error being passed on; rethrowing the same
  // object keeps its type and fields.
  void Prefix(const std::string& prefix) { message_.insert(0, prefix); }

 private:
  std::string message_;
};

// The message of the exception being handled (call inside a catch block only).
inline std::string CurrentErrorMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Neznámá chyba";
  }
}

// Whether the exception being handled is an E (call inside a catch block only).
template <class E>
bool CurrentErrorIs() {
  try {
    throw;
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}
