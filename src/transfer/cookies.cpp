#include "transfer/cookies.h"

#include "util/text.h"

namespace {

// The value of an attribute such as "PATH" in the text after a cookie's name: everything after
// the attribute's first occurrence to the end of the line, without a leading "=" and a final
// ";". Attributes are not told apart beyond this, so "path=/; expires=..." keeps the expiry.
std::string CookieAttribute(const std::string& rest, const std::string& attribute) {
  std::string::size_type at = UpperCase(rest).find(attribute);
  if (at == std::string::npos) return {};
  std::string value = Trim(rest.substr(at + attribute.size()));
  if (!value.empty() && value.front() == '=') value = Trim(value.substr(1));
  if (!value.empty() && value.back() == ';') value = Trim(value.substr(0, value.size() - 1));
  return value;
}

// Answer headers cannot carry line breaks (the reader splits at them), but a stored text must
// never be able to start a header line of its own in the next request.
std::string WithoutLineBreaks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

void TCookieStore::Clear() {
  CookieNames.clear();
  CookieValues.clear();
  CookiePaths.clear();
  CookieVersions.clear();
}

void TCookieStore::StoreCookie(const std::vector<std::string>& headerLines) {
  const std::string* found = nullptr;
  for (const std::string& line : headerLines) {
    if (UpperCase(line).find("SET-COOKIE") != std::string::npos) {
      found = &line;
      break;
    }
  }
  if (found == nullptr) return;

  // The ten characters of the header name are skipped wherever the name stood in the line.
  std::string text = Trim(found->size() > 10 ? found->substr(10) : std::string());
  std::string::size_type colons = text.find_first_not_of(':');
  text = Trim(colons == std::string::npos ? std::string() : text.substr(colons));

  std::string::size_type eq = text.find('=');
  std::string name = eq == std::string::npos ? text : text.substr(0, eq);
  std::string rest = eq == std::string::npos ? std::string() : text.substr(eq + 1);
  std::string::size_type semi = rest.find(';');
  std::string value = semi == std::string::npos ? rest : rest.substr(0, semi);

  CookieNames.push_back(WithoutLineBreaks(name));
  CookieValues.push_back(WithoutLineBreaks(value));
  CookiePaths.push_back(WithoutLineBreaks(CookieAttribute(rest, "PATH")));
  CookieVersions.push_back(WithoutLineBreaks(CookieAttribute(rest, "VERSION")));
}

std::string TCookieStore::CookieHeader() const {
  std::string header = "Cookie: ";
  bool first = true;
  for (int i = 0; i < Count(); ++i) {
    bool replacedLater = false;
    for (int j = i + 1; j < Count() && !replacedLater; ++j)
      replacedLater = CookieNames[j] == CookieNames[i];
    if (replacedLater) continue;
    if (first) {
      // One version for the whole line, as the cookie syntax with "$Version" has it.
      header += "$Version=" + (CookieVersions[i].empty() ? std::string("0") : CookieVersions[i]);
      first = false;
    }
    header += "; " + CookieNames[i] + "=" + CookieValues[i];
    if (!CookiePaths[i].empty()) header += "; $Path=" + CookiePaths[i];
  }
  return header;
}
