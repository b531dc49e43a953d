// areas: util platform net
// The SFTP reply reader, fed the bytes of a channel as a server would send them: whole packets
// are taken off the inbox's front and read; none is longer than the bound, what a reply says it
// carries is within the packet it came in, and the inbox always has room for more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/sftp_packet.h"
#include "net/tcpip_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes arrive in reads of a few sizes, as a channel delivers them.
  TSftpInbox inbox(64);
  std::size_t at = 0;
  std::string_view packet;
  try {
    while (at < size) {
      const std::size_t n = std::min({inbox.Room(), size - at, std::size_t{1} + data[at] % 97});
      std::memcpy(inbox.Tail(), data + at, n);
      inbox.Added(n);
      at += n;
      while (inbox.Take(packet)) {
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
      if (inbox.Room() == 0) __builtin_trap();
    }
  } catch (const ELimitExceeded&) {
  }
  return 0;
}
