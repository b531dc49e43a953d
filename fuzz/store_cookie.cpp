// areas: util platform net transfer
// The cookie store fed the header lines of a byte buffer: the four lists stay in step and the
// request header built from them is always one header line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/http.h"
#include "transfer/cookies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The header lines as the HTTP client reads them from a connection.
  const std::vector<std::string> lines = AnswerLinesOf(input);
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
