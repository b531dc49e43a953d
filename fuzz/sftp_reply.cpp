// areas: util platform net
// The SFTP reply reader, fed the bytes of a channel as a server would send them: whole packets
// are taken off the front and read; none is longer than the bound, and what a reply says it
// carries is within the packet it came in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/sftp_packet.h"
#include "net/tcpip_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  std::string packet;
  try {
    while (TakeSftpPacket(in, packet)) {
      if (packet.size() > kSftpMaxPacket) __builtin_trap();
      for (const bool limits : {false, true}) {
        try {
          const TSftpReply reply = ParseSftpReply(packet, limits);
          if (reply.Data.size() + reply.Handle.size() + reply.Message.size() > packet.size())
            __builtin_trap();
        } catch (const EProtocolError&) {
        }
      }
    }
  } catch (const ELimitExceeded&) {
  }
  return 0;
}
