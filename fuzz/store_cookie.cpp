// areas: util transfer
// The cookie store fed the header lines of a byte buffer: the four lists stay in step and the
// request header built from them is always one header line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/cookies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    lines.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  TCookieStore store;
  store.StoreCookie(lines);
  store.StoreCookie(lines);  // the same answer twice: stored twice
  const std::size_t n = store.CookieNames.size();
  if (store.CookieValues.size() != n || store.CookiePaths.size() != n ||
      store.CookieVersions.size() != n || (n != 0 && n != 2))
    __builtin_trap();
  const std::string header = store.CookieHeader();
  if (header.rfind("Cookie: ", 0) != 0) __builtin_trap();
  if (header.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  return 0;
}
