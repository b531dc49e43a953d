/*
 * Builds the bytes of SFTP requests and takes the server's replies apart. A request grows field by
 * field in its body and gets its length in front only when Bytes or WriteHead makes the packet. In
 * the other direction received bytes are put at the inbox's Tail, at most Room of them, Take cuts
 * off whole packets, and ParseSftpReply reads the fields. Take returns a view into the inbox's
 * buffer, so a packet must be parsed before Room is called or more bytes are received.
 */
#include "net/sftp_packet.h"

#include <cstring>

#include "net/sftp_status.h"
#include "net/tcpip_errors.h"

namespace {

// Highest byte first, as the protocol orders its numbers: 258 becomes 00 00 01 02.
void PutU32(std::string& to, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<char>(value >> shift));
}

[[noreturn]] void Malformed(const std::string& what) {
  throw EProtocolError("SFTP", kSftpBadMessage,
                       "Server poslal nesrozumitelnou odpověď SFTP (" + what + ")");
}

// Reads the fields of a packet front to back; a field that would run past its end is malformed.
class TFields {
 public:
  // Keeps only a view, so the packet must outlive this reader and the texts it returns.
  explicit TFields(std::string_view bytes) : rest_(bytes) {}
  bool Empty() const { return rest_.empty(); }
  std::uint8_t U8() {
    Need(1);
    const auto value = static_cast<std::uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return value;
  }
  std::uint32_t U32() {
    Need(4);
    std::uint32_t value = 0;
    // The cast is needed where char is signed: a byte such as 0xFF would otherwise be extended to
    // a negative number and spoil the higher bits.
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(rest_[i]);
    rest_.remove_prefix(4);
    return value;
  }
  std::uint64_t U64() {
    // Read in a statement of its own, because within one expression the order of the two U32 calls
    // would not be fixed.
    const std::uint64_t high = U32();
    return (high << 32) | U32();
  }
  // The length is checked against what is left before the text is cut, so a length that is too
  // large is malformed and never gives a shortened text.
  std::string_view Text() {
    const std::uint32_t length = U32();
    Need(length);
    const std::string_view text = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return text;
  }
  // The flags tell which fields follow, in a fixed order. Fields of no interest must still be
  // read, or the next ones would be taken from the wrong place. Flags 0x0D mean size, permissions
  // and two times: 8 + 4 + 8 bytes.
  TSftpAttrs Attrs() {
    TSftpAttrs attrs;
    const std::uint32_t flags = U32();
    if (flags & 0x01) {
      attrs.HasSize = true;
      attrs.Size = U64();
    }
    if (flags & 0x02) U64();  // uid, gid
    if (flags & 0x04) U32();  // permissions
    if (flags & 0x08) {
      U32();  // atime
      attrs.HasTimes = true;
      attrs.Mtime = U32();
    }
    if (flags & 0x80000000u) {
      const std::uint32_t count = U32();
      // A huge count cannot keep this loop going: each Text takes at least four bytes or throws at
      // the end of the packet.
      for (std::uint32_t i = 0; i < count; ++i) {
        Text();
        Text();
      }
    }
    return attrs;
  }

 private:
  void Need(std::size_t n) const {
    if (rest_.size() < n) Malformed("zkrácená zpráva");
  }
  std::string_view rest_;
};

}  // namespace

TSftpRequest::TSftpRequest(TSftpType type, std::uint32_t id) {
  body_.push_back(static_cast<char>(type));
  PutU32(body_, id);
}

// The one request without an id: the version stands in its place.
TSftpRequest TSftpRequest::Init(std::uint32_t version) {
  TSftpRequest request;
  request.body_.push_back(static_cast<char>(TSftpType::Init));
  PutU32(request.body_, version);
  return request;
}

TSftpRequest& TSftpRequest::U32(std::uint32_t value) {
  PutU32(body_, value);
  return *this;
}

TSftpRequest& TSftpRequest::U64(std::uint64_t value) {
  PutU32(body_, static_cast<std::uint32_t>(value >> 32));
  PutU32(body_, static_cast<std::uint32_t>(value));
  return *this;
}

TSftpRequest& TSftpRequest::Text(std::string_view text) {
  PutU32(body_, static_cast<std::uint32_t>(text.size()));
  body_.append(text);
  return *this;
}

// Writes a whole attributes field: the flag for permissions alone, then the mode.
TSftpRequest& TSftpRequest::Permissions(std::uint32_t mode) {
  return U32(0x04).U32(mode);
}

// The length in front does not count its own four bytes: a body of 5 bytes makes a packet of 9.
std::string TSftpRequest::Bytes() const {
  std::string packet;
  packet.reserve(body_.size() + 4);
  PutU32(packet, static_cast<std::uint32_t>(body_.size()));
  packet += body_;
  return packet;
}

// Returns the packet without its data, though the length counts them: with a handle of 4 bytes and
// 32768 bytes of data it says 25 + 32768 = 32793. The caller must send exactly length bytes right
// behind it.
std::string TSftpRequest::WriteHead(std::uint32_t id, std::string_view handle, std::uint64_t offset,
                                    std::uint32_t length) {
  TSftpRequest head(TSftpType::Write, id);
  head.Text(handle).U64(offset).U32(length);
  std::string packet;
  PutU32(packet, static_cast<std::uint32_t>(head.body_.size() + length));
  return packet + head.body_;
}

// Large enough for one whole packet with its length and room bytes beside it.
TSftpInbox::TSftpInbox(std::size_t room)
    : buffer_(new char[room + kSftpMaxPacket + 4]), size_(room + kSftpMaxPacket + 4) {}

char* TSftpInbox::Tail() {
  return buffer_.get() + end_;
}

// Moves the held bytes to the front only when fewer than the constructor's room bytes are free
// behind them. That much is free afterwards provided Take was called until it returned false. The
// move invalidates views returned by Take.
std::size_t TSftpInbox::Room() {
  // Less than a packet is ever left over, so moving it costs little.
  if (begin_ > 0 && size_ - end_ < size_ - kSftpMaxPacket - 4) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, Held());
    end_ -= begin_;
    begin_ = 0;
  }
  return size_ - end_;
}

bool TSftpInbox::Take(std::string_view& packet) {
  if (Held() < 4) return false;
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i)
    length = (length << 8) | static_cast<std::uint8_t>(buffer_[begin_ + i]);
  // Checked as soon as the length is known: a larger packet might never fit the buffer, and
  // waiting for the rest would not end.
  if (length > kSftpMaxPacket)
    throw ELimitExceeded("Server ohlásil zprávu SFTP o " + std::to_string(length) +
                         " bajtech, víc než " + std::to_string(kSftpMaxPacket) +
                         "; spojení se ukončuje.");
  // Nothing is consumed yet, so the same packet is tried again when more bytes have come.
  if (Held() < 4 + static_cast<std::size_t>(length)) return false;
  packet = std::string_view(buffer_.get() + begin_ + 4, length);
  begin_ += 4 + length;
  // An empty buffer starts again from the front, which spares Room the move.
  if (begin_ == end_) begin_ = end_ = 0;
  return true;
}

TSftpReply ParseSftpReply(std::string_view packet, bool limits) {
  TFields fields(packet);
  TSftpReply reply;
  reply.Type = static_cast<TSftpType>(fields.U8());
  // In a Version reply this field is the protocol version and not an id, so callers find the
  // version in Id.
  reply.Id = fields.U32();
  switch (reply.Type) {
    case TSftpType::Version:
      // The rest is pairs of texts, collected as one "name=value" line each.
      while (!fields.Empty()) {
        const std::string_view name = fields.Text();
        const std::string_view value = fields.Text();
        reply.Extensions.append(name).append("=").append(value).append("\n");
      }
      break;
    case TSftpType::Status:
      reply.Status = fields.U32();
      // Servers of the first drafts end the status with its code.
      if (!fields.Empty()) reply.Message = fields.Text();
      break;
    case TSftpType::Handle:
      reply.Handle = fields.Text();
      break;
    case TSftpType::Data:
      reply.Data = fields.Text();
      break;
    case TSftpType::Attrs:
      reply.Attrs = fields.Attrs();
      break;
    case TSftpType::ExtendedReply:
      // The layout of an extended reply depends on the request it answers, so it is read only when
      // the caller says which one that was.
      if (limits) {
        fields.U64();  // the largest packet
        reply.MaxRead = fields.U64();
        reply.MaxWrite = fields.U64();
      }
      break;
    case TSftpType::Name:
      break;
    default:
      Malformed("neznámý typ " + std::to_string(static_cast<int>(reply.Type)));
  }
  return reply;
}
