#pragma once

#include <string>
#include <string_view>

// text as a JSON string literal, quotes included. UTF-8 passes through as it stands; a byte that
// belongs to no UTF-8 character is written as the text "\xHH", so the document stays valid JSON
// whatever a name or a peer's message holds.
std::string JsonString(std::string_view text);

// A name as the system gave it (a command-line word, a file name): bytes in the locale's
// character set (codeset, empty: the one LC_CTYPE names in the environment), as UTF-8. A byte
// that the character set does not convert is kept as it came, for JsonString to escape.
std::string SystemNameToUtf8(std::string_view bytes, const std::string& codeset = {});
