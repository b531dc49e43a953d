/*
 * Turns the raw text of an attribute value into two strings built side by side: the decoded UTF-8
 * and a form that can go back between double quotes. DecodeAttributeValue walks the value once and
 * hands each "&" that may open a reference to Numeric or Named. These either write the character
 * through the shared TValueWriter and return the index after the reference, or write nothing and
 * return the index they were given, in which case the "&" goes out as a literal.
 */
#include "util/html_references.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The name is stored without its "&" but with its ";" where it has one; second is 0 when the
// reference stands for a single character.
struct TNamedReference {
  std::string_view name;
  char32_t first;
  char32_t second;
};

// Must be sorted by name in byte order, because FindName searches it by halves.
constexpr TNamedReference kNamedReferences[] = {
#include "util/html_entities.inc"
};
// No prefix longer than this is looked up, so a longer name in the table would never be found.
constexpr std::size_t kLongestName = 32;

// What browsers make of the C1 range in a numeric reference: the Windows-1252 characters.
constexpr std::array<char32_t, 32> kC1Replacements = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

bool IsAsciiAlnum(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Expects a code point that is no surrogate and at most U+10FFFF, which NumericValue ensures for
// numeric references. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

const TNamedReference* FindName(std::string_view name) {
  const auto* end = std::end(kNamedReferences);
  const auto* found =
      std::lower_bound(std::begin(kNamedReferences), end, name,
                       [](const TNamedReference& r, std::string_view n) { return r.name < n; });
  return found != end && found->name == name ? found : nullptr;
}

// The longest name of the table that the text after "&" starts with.
const TNamedReference* LongestName(std::string_view rest) {
  // Going from long to short lets "notin;" win over its own beginning "not".
  for (std::size_t n = std::min(rest.size(), kLongestName); n > 0; --n)
    if (const TNamedReference* r = FindName(rest.substr(0, n))) return r;
  return nullptr;
}

char32_t NumericValue(char32_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  if (value >= 0x80 && value <= 0x9F) return kC1Replacements[value - 0x80];
  return value;
}

class TValueWriter {
 public:
  // Takes single bytes: those of a multi-byte UTF-8 character pass through unchanged, one call
  // each.
  void Literal(char c) {
    value_.Decoded += c;
    switch (c) {
      case '&':
        value_.Rebuilt += "&amp;";
        break;
      case '"':
        value_.Rebuilt += "&quot;";
        break;
      case '<':
        value_.Rebuilt += "&lt;";
        break;
      case '>':
        value_.Rebuilt += "&gt;";
        break;
      default:
        value_.Rebuilt += c;
    }
  }
  // "&#106" gives "j" in both strings, while "&#38;" gives "&" in Decoded and "&#38;" in Rebuilt,
  // so it cannot join the text after it into a new reference.
  void Referenced(char32_t c) {
    AppendUtf8(value_.Decoded, c);
    if (c >= 0x20 && c < 0x7F && c != '&' && c != '"' && c != '<' && c != '>' && c != '\'')
      value_.Rebuilt += static_cast<char>(c);
    else
      value_.Rebuilt += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
  }
  TAttributeValue Take() { return std::move(value_); }

 private:
  TAttributeValue value_;
};

// A numeric reference at value[i] ("&#..."); the index after it, or i when it is none.
std::size_t Numeric(std::string_view value, std::size_t i, TValueWriter& out) {
  std::size_t j = i + 2;
  const bool hex = j < value.size() && (value[j] == 'x' || value[j] == 'X');
  if (hex) ++j;
  const std::size_t digitsStart = j;
  // "&#x6A" runs 0, 6, 6 * 16 + 10 = 106. With the cap, the largest intermediate value is
  // 0x1100000F, which fits 32 bits.
  char32_t code = 0;
  for (; j < value.size(); ++j) {
    const char c = value[j];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    // Past the last code point the value only has to stay too large.
    code = std::min<char32_t>(code * (hex ? 16 : 10) + static_cast<char32_t>(digit), 0x110000);
  }
  // "&#" or "&#x" without digits: nothing has been written yet, so the caller can still treat it
  // as text.
  if (j == digitsStart) return i;
  if (j < value.size() && value[j] == ';') ++j;
  out.Referenced(NumericValue(code));
  return j;
}

// A named reference at value[i]; the index after it, or i when it is none.
std::size_t Named(std::string_view value, std::size_t i, TValueWriter& out) {
  const TNamedReference* r = LongestName(value.substr(i + 1));
  if (!r) return i;
  const std::size_t end = i + 1 + r->name.size();
  // In an attribute a legacy name is no reference when a letter, a digit or "=" follows it:
  // "?a=1&copy=2" keeps its field.
  if (!r->name.ends_with(';') && end < value.size() &&
      (value[end] == '=' || IsAsciiAlnum(value[end])))
    return i;
  // Written only after the check above, since the writer cannot take a character back.
  out.Referenced(r->first);
  if (r->second != 0) out.Referenced(r->second);
  return end;
}

}  // namespace

TAttributeValue DecodeAttributeValue(std::string_view value) {
  TValueWriter out;
  for (std::size_t i = 0; i < value.size();) {
    // A "&" at the very end has nothing to refer to and falls through to Literal.
    if (value[i] == '&' && i + 1 < value.size()) {
      const std::size_t next = value[i + 1] == '#'
                                   ? Numeric(value, i, out)
                                   : (IsAsciiAlnum(value[i + 1]) ? Named(value, i, out) : i);
      if (next != i) {
        i = next;
        continue;
      }
    }
    out.Literal(value[i++]);
  }
  return out.Take();
}
