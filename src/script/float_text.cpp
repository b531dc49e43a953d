/*
 * Converts numbers to text and back independently of the C locale's decimal point: writing takes
 * only the digits and exponent from snprintf and inserts the caller's separator, while reading
 * turns a comma into a point before from_chars. LocaleDecimalSeparator derives a separator from
 * the environment that can be passed to FloatToText.
 */
#include "script/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>

#include "util/text.h"

std::string FloatToText(long double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  constexpr int kPrecision = 15;
  // Digits and decimal exponent rounded to the precision first, so that the choice between
  // fixed and scientific form sees the rounded value.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*Le", kPrecision - 1, value);
  std::string s = buf;
  const auto ePos = s.find('e');
  const int exponent = std::atoi(s.c_str() + ePos + 1);
  std::string digits;
  for (size_t i = 0; i < ePos; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = value < 0 ? "-" : "";
  // Rounding can move the exponent: 999999999999999.9 becomes digit 1 with exponent 15 and is
  // written as 1E15.
  const bool fixed = exponent < kPrecision && std::fabs(value) >= 1e-5L;
  if (fixed) {
    if (exponent < 0) {
      out += "0";
      out += decimalSeparator;
      // 0.00025 has digits 25 and exponent -4, so three zeros follow the separator.
      out += std::string(-exponent - 1, '0') + digits;
    } else {
      const size_t intDigits = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        // 1500 has digits 15 and exponent 3, so two zeros restore its four integer places.
        out += digits + std::string(intDigits - digits.size(), '0');
      } else {
        out += digits.substr(0, intDigits);
        out += decimalSeparator;
        out += digits.substr(intDigits);
      }
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += decimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
  }
  return out;
}

bool TextToFloat(const std::string& text, long double& value) {
  std::string s = TrimBlanks(text);
  // from_chars accepts a leading minus but no plus.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  int separators = 0;
  for (char& c : s) {
    if (c == ',') c = '.';
    if (c == '.') ++separators;
  }
  if (s.empty() || separators > 1) return false;
  long double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing characters, as in 12abc, fail too; value is left untouched on every failure.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  value = v;
  return true;
}

char LocaleDecimalSeparator() {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset; the first non-empty one decides, even when its locale
    // cannot be loaded.
    if (v == nullptr || *v == '\0') continue;
    try {
      return std::use_facet<std::numpunct<char>>(std::locale(v)).decimal_point();
    } catch (const std::exception&) {
      return '.';  // a locale the machine does not have
    }
  }
  return '.';
}
