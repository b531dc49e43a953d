/*
 * Checks, without a socket, the parsing of FTP reply lines and the formatting of a PORT argument.
 * Each table row is fed line by line to a fresh reader until Add reports the reply complete, and
 * then the code, the text and the number of lines taken are compared. The remaining tests call the
 * free functions directly with good and malformed strings.
 */
#include "net/ftp_reply.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct ReplyCase {
  const char* name;
  std::vector<std::string> lines;  // what the connection gives, in order
  // 999 stands for a first line with no three-digit code; an empty line after a good first line
  // ends the reply but keeps its code.
  int code;
  // Taken from the first line only, from its fifth character on, even when the code is unreadable:
  // "22 ab" gives "b".
  std::string text;
  // Each row has one line more than this, so a reader that stops late is caught by the count.
  int linesRead;
};
// GoogleTest finds this overload by argument-dependent lookup and shows the row's name when a case
// fails.
void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpReplyReaderTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(FtpReplyReaderTest, ReadsOneWholeReply) {
  const auto& c = GetParam();
  TFtpReplyReader reader;
  int used = 0;
  for (const auto& line : c.lines) {
    ++used;
    if (reader.Add(line)) break;
  }
  EXPECT_EQ(reader.Code(), c.code);
  EXPECT_EQ(reader.Text(), c.text);
  EXPECT_EQ(used, c.linesRead);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpReplyReaderTest,
    ::testing::Values(
        ReplyCase{"SingleLine", {"220 ready", "next"}, 220, "ready", 1},
        ReplyCase{"CodeOnly", {"200", "next"}, 200, "", 1},
        ReplyCase{"MultiLineGreeting",
                  {"220-Welcome", " to the", "220 ready", "next"},
                  220,
                  "Welcome",
                  3},
        // Lines in between may look like anything, another code or a minus included.
        ReplyCase{"ContinuationLinesOfAnyForm",
                  {"220-a", "plain - text", "230 other code", "220-still", "220 end", "x"},
                  220,
                  "a",
                  5},
        ReplyCase{"ClosingLineWithTheCodeOnly",
                  {"211-Features", " SIZE", "211", "x"},
                  211,
                  "Features",
                  3},
        ReplyCase{
            "ErrorRepliesAreReadToTheirEnd", {"550-No file", "550 really", "x"}, 550, "No file", 2},
        ReplyCase{"ConnectionEndedInsideAReply", {"220-a", "", "x"}, 220, "a", 2},
        ReplyCase{"NothingCame", {"", "x"}, 999, "Neznámá chyba FTP protokolu.", 1},
        ReplyCase{"NotANumber", {"abc def", "x"}, 999, "def", 1},
        ReplyCase{"ShortNumber", {"22 ab", "x"}, 999, "b", 1},
        ReplyCase{"MinusAfterAnUnreadableCode", {"ab-cd", "x"}, 999, "d", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FtpPassiveReply, AddressAndPortAreTakenFromTheParentheses) {
  TIPAddress address = 0;
  std::uint16_t port = 0;
  ASSERT_TRUE(ParsePasvReply("Entering Passive Mode (10,0,0,5,19,137).", address, port));
  EXPECT_EQ(AddressToText(address), "10.0.0.5");
  // The port is high byte times 256 plus low byte: 19 * 256 + 137 = 5001.
  EXPECT_EQ(port, 5001);
  ASSERT_TRUE(ParsePasvReply("=(127,0,0,1,0,21)", address, port));
  // The address is held in network byte order, hence htonl.
  EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(port, 21);
}

TEST(FtpPassiveReply, MalformedRepliesAreRefused) {
  for (const char* text :
       {"Entering Passive Mode", "(1,2,3,4,5)", "(1,2,3,4,256,1)", "(1,2,3,999,1,1)",
        "(a,b,c,d,e,f)", "(1,2,3,4,5,6", "()", "(1,2,3,4,5,6,7)", "(,,,,,)"}) {
    TIPAddress address = 0;
    std::uint16_t port = 0;
    EXPECT_FALSE(ParsePasvReply(text, address, port)) << text;
  }
}

TEST(FtpPortArgument, OctetsAndPortBytesInDecimal) {
  TIPAddress address;
  inet_pton(AF_INET, "192.168.1.10", &address);
  EXPECT_EQ(PortArgument(address, 5001), "192,168,1,10,19,137");
  EXPECT_EQ(PortArgument(htonl(INADDR_LOOPBACK), 65535), "127,0,0,1,255,255");
}

TEST(FtpSizeReply, OnlyAPlainNumberCounts) {
  long long size = -1;
  EXPECT_TRUE(ParseSizeReply("268435456", size));
  EXPECT_EQ(size, 268435456);
  // The last string has twenty digits, more than a long long can hold, so overflow must be refused
  // too.
  for (const char* text : {"", "12 34", "-1", "12a", "99999999999999999999"})
    EXPECT_FALSE(ParseSizeReply(text, size)) << text;
}

}  // namespace
