#pragma once

#include <string>

namespace testing_support {

// text as a JSON string literal, quotes included; UTF-8 passes through as it stands.
std::string JsonString(const std::string& text);

}  // namespace testing_support
