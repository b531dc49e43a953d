// areas: util platform net
// The FTP reply reader, fed the lines of a byte buffer as a server would send them, with the
// passive (PASV and EPSV) and size parsers applied to every reply text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  TFtpReplyReader reader;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (reader.Add(line)) {
      if (reader.Code() < 0 || reader.Code() > 999) __builtin_trap();
      TIPAddress address;
      std::uint16_t port;
      ParsePasvReply(reader.Text(), address, port);
      if (ParseEpsvReply(reader.Text(), port) && port == 0) __builtin_trap();
      long long length;
      if (ParseSizeReply(reader.Text(), length) && length < 0) __builtin_trap();
      reader = TFtpReplyReader();
    }
  }
  return 0;
}
