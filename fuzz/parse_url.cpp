// areas: util net
// Addresses come from access settings, scripts and redirect answers: ParseURL must take any
// bytes, and its parts must be pieces of the address it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/ip_misc.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The position PosOfOccurrence promises, found the slow way.
int SlowPos(const std::string& sub, const std::string& text, int n) {
  if (n == 0 || sub.empty()) return 0;
  int found = 0;
  if (n > 0) {
    for (std::size_t p = 0; p + sub.size() <= text.size(); ++p)
      if (text.compare(p, sub.size(), sub) == 0 && ++found == n) return static_cast<int>(p) + 1;
    return -1;  // any position past the end
  }
  for (std::size_t p = text.size() + 1; p-- > 0;)
    if (p + sub.size() <= text.size() && text.compare(p, sub.size(), sub) == 0 && --found == n)
      return static_cast<int>(p) + 1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  std::string protocol, user, password, host, port, path;
  ParseURL(url, protocol, user, password, host, port, path);
  for (const std::string* part : {&protocol, &user, &password, &host, &port, &path})
    Check(part->size() <= url.size() && (part == &protocol || Contains(url, *part)));
  Check(path.empty() ||
        (path[0] == '/' && url.compare(url.size() - path.size(), path.size(), path) == 0));
  // The port follows the last ":", the host the last "@".
  Check(!Contains(port, ":") && !Contains(port, "@") && !Contains(host, "@"));

  // The first byte picks the occurrence and the separator, the rest is the text.
  if (size >= 2) {
    const int n = static_cast<int8_t>(data[0]) % 8;
    const std::string sub(1, static_cast<char>(data[1]));
    const std::string text = url.substr(2);
    const int pos = PosOfOccurrence(sub, text, n);
    const int expected = SlowPos(sub, text, n);
    Check(expected == -1 ? pos > static_cast<int>(text.size()) : pos == expected);
  }
  return 0;
}
