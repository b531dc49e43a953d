// What a broken or hostile peer may send is bounded by the named limits of the clients: a line
// without an end, a reply without an end, an answer body without an end or longer than it
// announced. Each ends the call with an error naming the limit; the next call works.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/ftp.h"
#include "net/http.h"
#include "support/expect_error.h"
#include "support/http_shop.h"
#include "support/process.h"
#include "support/shop_pages.h"

using namespace testing_support;
using ::testing::HasSubstr;

namespace {

class HostilePeer {
 public:
  explicit HostilePeer(const std::string& mode)
      : process_(std::vector<std::string>{kPython, FixturePath("hostile_peer.py"), mode}),
        port_(process_.WaitForPort()) {}
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  ChildProcess process_;
  int port_;
};

// Limits small enough that a test ends in moments; the defaults work the same way.
void ShortLimits(TTcpIpLimits& limits) {
  limits.LineBytes = 4096;
  limits.ReplyLines = 50;
  limits.ReplyBytes = 16 << 10;
  limits.HeaderBytes = 8 << 10;
  limits.BodyBytes = 256 << 10;
  limits.LineMs = 10000;
  limits.DefaultIdleMs = 10000;
}

struct FtpCase {
  const char* mode;
  const char* limitText;
};

class FtpPeerLimits : public ::testing::TestWithParam<FtpCase> {};

TEST_P(FtpPeerLimits, EndsTheLoginAndClosesTheConnection) {
  HostilePeer peer(GetParam().mode);
  T_FTP ftp;
  ShortLimits(ftp.Limits);
  ftp.Peer.Hostname = peer.Address();
  ExpectError<ELimitExceeded>([&] { ftp.Login(); }, HasSubstr(GetParam().limitText));
  EXPECT_EQ(ftp.Connection.Socket, -1);
  EXPECT_FALSE(ftp.Connection.Connected);
}

INSTANTIATE_TEST_SUITE_P(Replies, FtpPeerLimits,
                         ::testing::Values(FtpCase{"ftp_endless_line", "limit délky řádku"},
                                           FtpCase{"ftp_endless_multiline", "limit odpovědi"}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST(FtpStalledPeer, FailedDownloadClosesTheConnectionWithoutWaitingForAbort) {
  HostilePeer peer("ftp_stalled_download");
  T_FTP ftp;
  ShortLimits(ftp.Limits);
  ftp.Limits.ReadCallMs = 1000;
  ftp.Limits.DefaultIdleMs = 1000;
  ftp.Peer.Hostname = peer.Address();
  TMemoryStream sink;
  EXPECT_THROW(ftp.Download("/ceny.csv", sink), ETCPIPTimeout);
  EXPECT_FALSE(ftp.Connection.Connected);
  EXPECT_FALSE(ftp.Transfer.Busy);
  EXPECT_EQ(ftp.Transfer.DataSocket, -1);
  // Nothing is left to abort or to log out of: the end of a run does not wait again.
  const auto start = std::chrono::steady_clock::now();
  ftp.Logout();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

class HttpPeerLimits : public ::testing::Test {
 protected:
  HttpPeerLimits() { ShortLimits(http.Limits); }
  T_HTTP http;
};

TEST_F(HttpPeerLimits, EndlessBodyEndsAtTheBodyLimitAndTheNextCallWorks) {
  HostilePeer peer("http_endless_body");
  http.Request.URL = "http://" + peer.Address() + "/page.asp";
  ExpectError<ELimitExceeded>([&] { http.Action(); }, HasSubstr("limit odpovědi"));
  EXPECT_LE(http.Stream.Size(), http.Limits.BodyBytes);
  EXPECT_FALSE(http.Connection.Connected);

  ShopHttpServer shop(ShopPages().Page("/ok.asp").Body("OK"));
  http.Request.URL = "http://" + shop.HostPort() + "/ok.asp";
  http.Action();
  EXPECT_EQ(http.Stream.Bytes(), "OK");
}

// A body that goes to a file passes the memory limit, keeping only its head in memory, and
// ends at the disk limit instead.
TEST_F(HttpPeerLimits, EndlessBodyForAFileEndsAtTheDiskLimit) {
  HostilePeer peer("http_endless_body");
  http.Limits.SavedBodyBytes = 4 << 20;
  std::size_t stored = 0;
  http.BodyEvents.BodySink = [&](const char*, std::size_t size) { stored += size; };
  http.Request.URL = "http://" + peer.Address() + "/page.asp";
  ExpectError<ELimitExceeded>([&] { http.Action(); }, HasSubstr("limit ukládané odpovědi"));
  EXPECT_LE(stored, http.Limits.SavedBodyBytes);
  EXPECT_GT(stored, http.Limits.BodyBytes);
  EXPECT_EQ(http.Stream.Size(), http.Limits.BodyBytes);
  EXPECT_TRUE(http.Answer.BodyCut);
  EXPECT_FALSE(http.Connection.Connected);
}

TEST_F(HttpPeerLimits, NoMoreThanTheAnnouncedLengthIsRead) {
  HostilePeer peer("http_more_than_announced");
  http.Request.URL = "http://" + peer.Address() + "/page.asp";
  http.Action();
  EXPECT_EQ(http.Answer.ContentLength, 4);
  EXPECT_EQ(http.Stream.Bytes(), "OK\r\n");
}

TEST_F(HttpPeerLimits, EndlessHeaderLineEndsAtTheLineLimit) {
  HostilePeer peer("http_endless_header_line");
  http.Request.URL = "http://" + peer.Address() + "/page.asp";
  ExpectError<ELimitExceeded>([&] { http.Action(); }, HasSubstr("limit délky řádku"));
  EXPECT_FALSE(http.Connection.Connected);
}

}  // namespace
