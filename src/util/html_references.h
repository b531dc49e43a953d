#pragma once

#include <string>
#include <string_view>

// An attribute value as a browser reads it and as it is written again safely.
struct TAttributeValue {
  std::string Decoded;  // UTF-8, every character reference decoded as the HTML standard does
  // The same characters for a double-quoted attribute: "&", quotes and angle brackets as
  // references, every character that came from a reference as a numeric one (with its ";"),
  // so a browser reads exactly Decoded, however the value was written.
  std::string Rebuilt;
};

// Character references are decoded as in an attribute: "&#106" ends after its last digit, a
// numeric one without digits is text, 0, surrogates and values past U+10FFFF become U+FFFD and
// 0x80-0x9F the Windows-1252 characters; a named one is the longest name of the standard's
// table, taken without ";" only for the legacy names and then not before "=" or a letter or
// digit.
TAttributeValue DecodeAttributeValue(std::string_view value);
