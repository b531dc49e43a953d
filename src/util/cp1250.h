#pragma once

#include <string>
#include <string_view>

// The one codec between the program's UTF-8 text and the Windows-1250 bytes of every file and
// wire text. All 256 byte values map to a code point and back, so any byte string survives
// Cp1250ToUtf8 followed by Utf8ToCp1250 unchanged (the five bytes the code page leaves
// undefined map to U+0081, U+0083, U+0088, U+0090 and U+0098).
std::string Cp1250ToUtf8(std::string_view bytes);

// Characters the code page cannot represent, and malformed UTF-8, become "?".
std::string Utf8ToCp1250(std::string_view text);

// Whether every character of the UTF-8 text has a byte in the code page (malformed UTF-8 does
// not).
bool FitsCp1250(std::string_view text);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool IsValidUtf8(std::string_view text);
