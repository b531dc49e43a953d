#include "util/version.h"

#include <gtest/gtest.h>

namespace {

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
  for (const auto& [text, message] : cases) {
    try {
      ParseVersion(text);
      ADD_FAILURE() << text << " parsed";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), message) << text;
    }
  }
}

}  // namespace
