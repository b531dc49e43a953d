/*
 * Checks how SFTP packets are built, parsed and collected, without a server or a socket. The small
 * helpers write the wire format by hand, so requests are compared with bytes that do not come from
 * the code under test, and replies are parsed from such bytes. Requests carry their length in
 * front, while the parser takes a packet without it; the inbox stands between the two, cutting the
 * stream into packets by that length and refusing one that is too long.
 */
#include "net/sftp_packet.h"

#include <gtest/gtest.h>

#include "net/sftp_status.h"
#include "net/tcpip_errors.h"

namespace {

// Four bytes with the highest first, so U32(0x0a) is 00 00 00 0a. A 64-bit value is written as two
// calls, the high half first.
std::string U32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// A string on the wire is its length and then its bytes: Text("a.txt") takes 4 + 5 = 9 bytes.
std::string Text(const std::string& s) {
  return U32(static_cast<std::uint32_t>(s.size())) + s;
}
// The type byte and the number after it, without the packet length. In a Version packet that
// number is the protocol version and not a request id.
std::string Head(TSftpType type, std::uint32_t id) {
  return std::string(1, static_cast<char>(type)) + U32(id);
}

TEST(SftpPacket, RequestsAreFramedAsTheProtocolWritesThem) {
  TSftpRequest open(TSftpType::Open, 7);
  open.Text("a.txt").U32(kSftpOpenWrite | kSftpOpenCreate).Permissions(0644);
  // After the name come the open flags, write and create making 0x0a, then the attribute flags,
  // where 4 says that only permissions follow. The body has 5 + 9 + 12 = 26 bytes, and the length
  // in front does not count itself.
  const std::string body =
      Head(TSftpType::Open, 7) + Text("a.txt") + U32(0x0a) + U32(4) + U32(0644);
  EXPECT_EQ(open.Bytes(), U32(static_cast<std::uint32_t>(body.size())) + body);
  EXPECT_EQ(TSftpRequest::Init(3).Bytes(), U32(5) + "\x01" + U32(3));
  // The head of a write announces the data that follows it.
  const std::string head = TSftpRequest::WriteHead(9, "h", 1ull << 32, 3);
  // The offset 1 << 32 has the high half 1 and the low half 0, which would show an offset cut to
  // 32 bits. The head has 22 bytes after its length field, and the announced length is 25 with the
  // 3 data bytes.
  const std::string expected = Head(TSftpType::Write, 9) + Text("h") + U32(1) + U32(0) + U32(3);
  EXPECT_EQ(head, U32(static_cast<std::uint32_t>(expected.size() + 3)) + expected);
}

TEST(SftpPacket, RepliesAreRead) {
  TSftpReply r = ParseSftpReply(Head(TSftpType::Status, 4) + U32(2) + Text("no such") + Text(""));
  EXPECT_EQ(r.Type, TSftpType::Status);
  EXPECT_EQ(r.Id, 4u);
  EXPECT_EQ(r.Status, 2u);
  EXPECT_EQ(r.Message, "no such");
  // The first drafts end a status with its code.
  EXPECT_EQ(ParseSftpReply(Head(TSftpType::Status, 5) + U32(1)).Status, 1u);
  EXPECT_EQ(ParseSftpReply(Head(TSftpType::Handle, 1) + Text("H1")).Handle, "H1");
  // Zero bytes are data like any other and must not end the string.
  EXPECT_EQ(ParseSftpReply(Head(TSftpType::Data, 1) + Text(std::string(3, '\0'))).Data,
            std::string(3, '\0'));
  // Size, owner, permissions, times and one extended pair.
  r = ParseSftpReply(Head(TSftpType::Attrs, 6) + U32(0x8000000f) + U32(0) + U32(70000) + U32(1) +
                     U32(2) + U32(0644) + U32(11) + U32(22) + U32(1) + Text("x") + Text("y"));
  EXPECT_TRUE(r.Attrs.HasSize);
  EXPECT_EQ(r.Attrs.Size, 70000u);
  EXPECT_TRUE(r.Attrs.HasTimes);
  EXPECT_EQ(r.Attrs.Mtime, 22u);
  r = ParseSftpReply(Head(TSftpType::Attrs, 6) + U32(0));
  EXPECT_FALSE(r.Attrs.HasSize);
  r = ParseSftpReply(Head(TSftpType::Version, 3) + Text("limits@openssh.com") + Text("1"));
  EXPECT_EQ(r.Extensions, "limits@openssh.com=1\n");
  // Four 64-bit limits, here for packet, read, write and open handles. Each has a different value,
  // so fields read in the wrong order would show.
  r = ParseSftpReply(Head(TSftpType::ExtendedReply, 8) + U32(0) + U32(1 << 18) + U32(0) +
                         U32(1 << 17) + U32(0) + U32(1 << 16) + U32(0) + U32(64),
                     true);
  EXPECT_EQ(r.MaxRead, 1u << 17);
  EXPECT_EQ(r.MaxWrite, 1u << 16);
}

TEST(SftpPacket, ACutOrUnknownReplyIsABadMessage) {
  // In turn: no bytes, a status without its code, a handle and a data block shorter than their
  // lengths, half of a 64-bit size, one extended pair where two are announced, an extension
  // without its value, and an unknown type. The length 0xffffffff also catches a bounds check that
  // overflows.
  const std::string cases[] = {
      "",
      Head(TSftpType::Status, 1),
      Head(TSftpType::Handle, 1) + U32(5) + "abc",
      Head(TSftpType::Data, 1) + U32(0xffffffff),
      Head(TSftpType::Attrs, 1) + U32(0x1) + U32(0),
      Head(TSftpType::Attrs, 1) + U32(0x80000000) + U32(2) + Text("a") + Text("b"),
      Head(TSftpType::Version, 3) + Text("name"),
      Head(static_cast<TSftpType>(42), 1),
  };
  for (const std::string& packet : cases) {
    SCOPED_TRACE(packet.size());
    try {
      ParseSftpReply(packet);
      ADD_FAILURE() << "read";
    } catch (const EProtocolError& e) {
      EXPECT_EQ(e.Code, kSftpBadMessage);
    }
  }
}

TEST(SftpPacket, PacketsAreTakenWholeAndBounded) {
  TSftpInbox inbox(16);
  // Copies bytes in as a socket read would: ask for room, write at the tail, then report the
  // count. The order matters, since Added only counts bytes that are already there.
  const auto add = [&](const std::string& bytes) {
    ASSERT_GE(inbox.Room(), bytes.size());
    bytes.copy(inbox.Tail(), bytes.size());
    inbox.Added(bytes.size());
  };
  std::string_view packet;
  add(U32(3) + "abc" + U32(2) + "d");
  EXPECT_TRUE(inbox.Take(packet));
  EXPECT_EQ(packet, "abc");
  EXPECT_FALSE(inbox.Take(packet));  // the next one is not all there yet
  add("e");
  EXPECT_TRUE(inbox.Take(packet));
  EXPECT_EQ(packet, "de");
  EXPECT_EQ(inbox.Held(), 0u);
  // A packet as long as the bound fits whole beside a read's worth; one byte more is refused
  // before its bytes are awaited.
  const std::string big = U32(static_cast<std::uint32_t>(kSftpMaxPacket)) + std::string(100, 'x');
  add(big);
  EXPECT_FALSE(inbox.Take(packet));
  EXPECT_GE(inbox.Room(), kSftpMaxPacket - 100);
  // Completes the big packet and brings the length field of the next one with it, so 4 bytes
  // remain once the big one is taken.
  add(std::string(kSftpMaxPacket - 100, 'y') + U32(1));
  EXPECT_TRUE(inbox.Take(packet));
  EXPECT_EQ(packet.size(), kSftpMaxPacket);
  // The rest of an unfinished packet moves to the front to make room for a whole read.
  EXPECT_EQ(inbox.Held(), 4u);
  EXPECT_GE(inbox.Room(), 16u);
  add("z");
  EXPECT_TRUE(inbox.Take(packet));
  EXPECT_EQ(packet, "z");
  // Only the length field is added, so the refusal rests on the announced size alone.
  add(U32(static_cast<std::uint32_t>(kSftpMaxPacket + 1)));
  EXPECT_THROW(inbox.Take(packet), ELimitExceeded);
}

}  // namespace
