/*
 * Cuts an address into protocol, user, password, host, port and path by looking for separators,
 * without checking that the parts make sense. Positions are 1-based with 0 for "not found", so
 * they serve directly as the index just after a separator.
 */
#include "net/ip_misc.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

int PosOfOccurrence(const std::string& sub, const std::string& text, int n) {
  if (n == 0 || sub.empty()) return 0;
  if (n > 0) {
    std::size_t p = 0;
    // Moving on by one character lets overlapping matches count: the second "aa" in "aaa" is at 2.
    // In "a:b:c" the third ":" gives 6, one past the end.
    for (int found = 0;; ++p) {
      p = text.find(sub, p);
      if (p == std::string::npos) return static_cast<int>(text.size()) + 1;
      if (++found == n) return static_cast<int>(p) + 1;
    }
  }
  if (sub.size() > text.size()) return 0;
  std::size_t p = text.size() - sub.size();
  for (int found = 0;; --p) {
    p = text.rfind(sub, p);
    if (p == std::string::npos) return 0;
    if (--found == n) return static_cast<int>(p) + 1;
    // Stops before --p would wrap around from 0.
    if (p == 0) return 0;
  }
}

void ParseURL(const std::string& url, std::string& protocol, std::string& user,
              std::string& password, std::string& host, std::string& port, std::string& path) {
  // The outputs are cleared before url is read, so url must not be one of them.
  protocol.clear();
  user.clear();
  password.clear();
  host.clear();
  port.clear();
  path.clear();

  std::string rest = url;
  if (const std::size_t sep = url.find("://"); sep != std::string::npos) {
    protocol = url.substr(0, sep);
    rest = url.substr(sep + 3);
  } else if (Lower(url.substr(0, 7)) == "mailto:") {
    protocol = "mailto";
    rest = url.substr(url.find(':') + 1);
  }

  const std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) path = rest.substr(slash);

  int b = PosOfOccurrence(":", authority, -1);
  // The colons of a bracketed IPv6 address ("[::1]:21") separate no port.
  if (const std::size_t bracket = authority.rfind(']');
      bracket != std::string::npos && b > 0 && static_cast<std::size_t>(b) <= bracket + 1)
    b = 0;
  const std::size_t at = authority.rfind('@');
  const int c = at == std::string::npos ? 0 : static_cast<int>(at) + 1;

  std::string userPart;
  if (b == 0 && c == 0) {
    host = authority;
  } else if (b > c) {
    // For "joe:pw@host:21", b is 12 and c is 7: the port is "21", the host the 4 characters from
    // index 7, and the user part "joe:pw".
    port = authority.substr(b);
    host = authority.substr(c, b - c - 1);
    if (c > 0) userPart = authority.substr(0, c - 1);
  } else {
    // Here c is above 0, so c - 1 cannot wrap; a colon before the "@" belongs to the user part.
    host = authority.substr(c);
    userPart = authority.substr(0, c - 1);
  }

  // The first colon separates, so a password may contain further ones.
  const std::size_t colon = userPart.find(':');
  user = userPart.substr(0, colon);
  if (colon != std::string::npos) password = userPart.substr(colon + 1);
}
