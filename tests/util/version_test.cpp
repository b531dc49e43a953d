/*
 * Checks that ParseVersion splits a text such as "3.1.27 beta" into three numbers and the words
 * after the first space, takes an empty text as all zeros, and throws EConvertError for the rest.
 */
#include "util/version.h"

#include <gtest/gtest.h>

#include "support/expect_error.h"

namespace {

using testing_support::ExpectError;

TEST(ParseVersion, Parts) {
  struct Case {
    std::string text;
    int v, s, b;
    std::string rest;
  } cases[] = {
      {"3.1.27 beta", 3, 1, 27, "beta"}, {"", 0, 0, 0, ""},       {"2.0.0", 2, 0, 0, ""},
      {"1.2.3 a b", 1, 2, 3, "a b"},     {"1.2.3 ", 1, 2, 3, ""},
  };
  for (const auto& c : cases) {
    const TVersion v = ParseVersion(c.text);
    EXPECT_EQ(v.Version, c.v) << c.text;
    EXPECT_EQ(v.Subversion, c.s) << c.text;
    EXPECT_EQ(v.Build, c.b) << c.text;
    EXPECT_EQ(v.Text, c.rest) << c.text;
  }
}

TEST(ParseVersion, Malformed) {
  const std::pair<std::string, std::string> cases[] = {
      {"1.2", "Chybný formát verze"},
      {"12", "Chybný formát verze"},
      {"a.1.2", "'a' is not a valid integer value"},
      {"1.2.x", "'x' is not a valid integer value"},
      {"1.2.", "'' is not a valid integer value"},
      {"1.2.3.4", "'3.4' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ExpectError<EConvertError>([&] { ParseVersion(c.first); }, c.second);
  }
}

}  // namespace
