#include "util/secret_mask.h"

#include "util/text.h"

std::string MaskPasswords(const std::string& text) {
  static const std::string kField = "PASS=";
  const std::string upper = UpperCase(text);
  std::string out;
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type at = upper.find(kField, from);
    if (at == std::string::npos) break;
    const std::string::size_type valueStart = at + kField.size();
    std::string::size_type valueEnd = text.find_first_of("& \t\r\n\"'<>", valueStart);
    if (valueEnd == std::string::npos) valueEnd = text.size();
    // The placeholder "pass=***" (and the mask itself) shows no password; what follows it is
    // text (a sent password is percent-encoded, so it never holds a "*").
    if (text.compare(valueStart, 3, "***") == 0) valueEnd = valueStart + 3;
    out += text.substr(from, valueStart - from) + "***";
    from = valueEnd;
  }
  return out + text.substr(from);
}

std::string MaskUrlPasswords(const std::string& text) {
  std::string out;
  std::string::size_type from = 0;
  for (std::string::size_type scheme = text.find("://"); scheme != std::string::npos;
       scheme = text.find("://", scheme + 3)) {
    const std::string::size_type start = scheme + 3;
    if (scheme < from) continue;  // inside the address just masked
    // The address's host part ends where its path starts, or where the text around it resumes.
    std::string::size_type end = text.find_first_of("/ \t\r\n\"'<>", start);
    if (end == std::string::npos) end = text.size();
    const std::string::size_type at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) continue;
    const std::string::size_type colon = text.find(':', start);
    if (colon >= at || colon + 1 == at) continue;  // a user without a password
    out += text.substr(from, colon + 1 - from) + "***";
    from = at;
  }
  return out + text.substr(from);
}

std::string MaskSecrets(const std::string& text) {
  return MaskUrlPasswords(MaskPasswords(text));
}
