#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// SFTP version 3 (draft-ietf-secsh-filexfer-02) as the client speaks it over an SSH channel:
// requests written into a byte string, replies taken from the bytes the channel delivered.

// Message types.
enum class TSftpType : std::uint8_t {
  Init = 1,
  Version = 2,
  Open = 3,
  Close = 4,
  Read = 5,
  Write = 6,
  Fstat = 8,
  Remove = 13,
  Mkdir = 14,
  Stat = 17,
  Status = 101,
  Handle = 102,
  Data = 103,
  Name = 104,
  Attrs = 105,
  Extended = 200,
  ExtendedReply = 201,
};

// Flags of Open.
inline constexpr std::uint32_t kSftpOpenRead = 0x01;
inline constexpr std::uint32_t kSftpOpenWrite = 0x02;
inline constexpr std::uint32_t kSftpOpenCreate = 0x08;
inline constexpr std::uint32_t kSftpOpenTruncate = 0x10;

// A reply longer than this is no server's: OpenSSH's own bound, with room for a full data block.
inline constexpr std::size_t kSftpMaxPacket = 256 * 1024 + 1024;
// The bytes in flight at most, either way: a few MiB keep a distant line full without holding
// much memory.
inline constexpr std::size_t kSftpInFlightBytes = 4 << 20;
// What every server takes in one read or write request; more only where the server says so.
inline constexpr std::uint32_t kSftpSafeBlock = 32 * 1024;

// One request, framed (length, type, fields) and ready for the channel.
class TSftpRequest {
 public:
  TSftpRequest(TSftpType type, std::uint32_t id);
  // Init carries the version where the others carry their id.
  static TSftpRequest Init(std::uint32_t version);
  TSftpRequest& U32(std::uint32_t value);
  TSftpRequest& U64(std::uint64_t value);
  TSftpRequest& Text(std::string_view text);
  // Attributes with no field set: the server chooses.
  TSftpRequest& NoAttrs() { return U32(0); }
  // Attributes with only the permissions.
  TSftpRequest& Permissions(std::uint32_t mode);
  // The finished packet.
  std::string Bytes() const;
  // A write request's packet without its data, which the caller sends right after it: the data
  // need not be copied into the request.
  static std::string WriteHead(std::uint32_t id, std::string_view handle, std::uint64_t offset,
                               std::uint32_t length);

 private:
  TSftpRequest() = default;
  std::string body_;
};

struct TSftpAttrs {
  bool HasSize = false;
  std::uint64_t Size = 0;
  bool HasTimes = false;
  std::uint32_t Mtime = 0;
};

// A reply, as far as the client reads it.
struct TSftpReply {
  TSftpType Type{};
  std::uint32_t Id = 0;      // the version for Version
  std::uint32_t Status = 0;  // Status
  std::string Message;       // Status
  std::string Handle;        // Handle
  std::string Data;          // Data
  TSftpAttrs Attrs;          // Attrs
  // Version: the extensions the server announced, as "name=value\n" lines.
  std::string Extensions;
  // ExtendedReply of limits@openssh.com: the largest write the server takes (0: not told).
  std::uint64_t MaxWrite = 0;
  std::uint64_t MaxRead = 0;
};

// The bytes the channel delivered, in one buffer that never grows: whole packets are read off
// its front where they lie, and the start of an unfinished one is moved to the front to make
// room for more.
class TSftpInbox {
 public:
  // room: how much one read from the channel may bring.
  explicit TSftpInbox(std::size_t room);
  // Where the next bytes go, and how many fit there.
  char* Tail();
  std::size_t Room();
  void Added(std::size_t n) { end_ += n; }
  // The next whole packet (without its length field), valid until the next call of anything
  // else. ELimitExceeded when the length announced is over kSftpMaxPacket.
  bool Take(std::string_view& packet);
  // Bytes held that are not yet a whole packet, or not yet taken.
  std::size_t Held() const { return end_ - begin_; }

 private:
  // Left uninitialised: only what the bytes reach is ever touched.
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Reads a packet the inbox gave. limits: the reply answers limits@openssh.com.
// EProtocolError ("SFTP", 5 BAD_MESSAGE) when the packet is cut short or of an unknown type.
TSftpReply ParseSftpReply(std::string_view packet, bool limits = false);
