#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

namespace testing_support {

// What an expected error's message must be: the whole text, or a matcher on it (HasSubstr,
// StartsWith ...).
using ErrorText = ::testing::Matcher<std::string>;

// The number an error carries: the peer's reply code of a protocol error, the system's code of
// a socket error.
template <class E>
int ErrorCodeOf(const E& e) {
  if constexpr (requires { e.Code; })
    return e.Code;
  else
    return e.ErrorCode;
}

// Runs call and expects it to throw E (or a subclass). A failure names the caller's line. The
// error comes back for checks of its other fields; nothing comes back when call threw nothing or
// something else, and that is a failure already.
template <class E, class Call>
std::optional<E> ExpectError(Call&& call,
                             std::source_location where = std::source_location::current()) {
  ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                               "the call expected to fail");
  try {
    std::forward<Call>(call)();
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "threw another kind of error: " << e.what();
    return std::nullopt;
  }
  ADD_FAILURE() << "threw nothing";
  return std::nullopt;
}

template <class E, class Call>
std::optional<E> ExpectError(Call&& call, const ErrorText& text,
                             std::source_location where = std::source_location::current()) {
  auto error = ExpectError<E>(std::forward<Call>(call), where);
  if (error) {
    ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "its message");
    EXPECT_THAT(std::string(error->what()), text);
  }
  return error;
}

template <class E, class Call>
std::optional<E> ExpectError(Call&& call, int code,
                             std::source_location where = std::source_location::current()) {
  auto error = ExpectError<E>(std::forward<Call>(call), where);
  if (error) {
    ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "its code");
    EXPECT_EQ(ErrorCodeOf(*error), code);
  }
  return error;
}

template <class E, class Call>
std::optional<E> ExpectError(Call&& call, int code, const ErrorText& text,
                             std::source_location where = std::source_location::current()) {
  auto error = ExpectError<E>(std::forward<Call>(call), code, where);
  if (error) {
    ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "its message");
    EXPECT_THAT(std::string(error->what()), text);
  }
  return error;
}

}  // namespace testing_support
