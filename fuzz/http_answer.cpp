// areas: util platform net
// The HTTP answer header reader, fed the lines of a byte buffer as read_line would return them
// from a connection, and the trace's password masking applied to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http.h"
#include "net/tcpip_errors.h"
#include "util/text.h"

namespace {

// Every "pass=" left in a masked text is followed by the mask itself.
void CheckMasked(const std::string& text) {
  const std::string masked = MaskPasswords(text);
  const std::string upper = UpperCase(masked);
  for (auto at = upper.find("PASS="); at != std::string::npos; at = upper.find("PASS=", at + 1))
    if (masked.compare(at + 5, 3, "***") != 0) __builtin_trap();
  if (MaskPasswords(masked) != masked) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckMasked(input);

  const std::vector<std::string> lines = AnswerLinesOf(input);
  std::size_t next = 0;
  T_HTTP http;
  http.Request.URL = "http://shop/a.asp";
  if (size > 0 && data[0] & 1) http.Request.Proxy = "proxy:3128";
  try {
    http.GetAnswerFrom([&] { return next < lines.size() ? lines[next++] : std::string(); });
  } catch (const EConvertError&) {
    return 0;  // a status or length that is no number: the documented failure
  } catch (const ETcpIpError&) {
    return 0;  // a redirect to a port that is no port number: refused with its own message
  }
  // One header line per line read (the end of the bytes reads as one more, empty line).
  if (next > lines.size() || http.Answer.AnswerHeaders.size() > next + 1) __builtin_trap();
  if (http.Answer.Authenticate.size() > http.Answer.AnswerHeaders.size()) __builtin_trap();
  return 0;
}
