// IPv6: bracketed literals and names with only an IPv6 address connect, and FTP data
// connections over IPv6 use EPSV and EPRT, against pyftpdlib listening on ::1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/ftp.h"
#include "net/ftp_reply.h"
#include "net/http.h"
#include "net/ip_misc.h"
#include "support/expect_error.h"
#include "support/ftp_server.h"
#include "support/process.h"

using namespace testing_support;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

TEST(Ipv6Address, BracketedLiteralsInAddresses) {
  const struct {
    const char* url;
    const char* host;
    const char* port;
  } cases[] = {
      {"[::1]:21", "[::1]", "21"},
      {"[::1]", "[::1]", ""},
      {"ftp://jan@[fe80::1]/x", "[fe80::1]", ""},
      {"http://[::1]:8080/a:b", "[::1]", "8080"},
  };
  for (const auto& c : cases) {
    std::string protocol, user, password, host, port, path;
    ParseURL(c.url, protocol, user, password, host, port, path);
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

TEST(Ipv6Address, EpsvReplies) {
  const struct {
    const char* text;
    int port;  // 0: refused
  } cases[] = {
      {"Entering Extended Passive Mode (|||6446|)", 6446},
      {"ok (!!!65535!)", 65535},
      {"(|||0|)", 0},
      {"(|||65536|)", 0},
      {"(|1|::1|6446|)", 0},
      {"(|||64x|)", 0},
      {"(|||6446|", 0},
      {"no port", 0},
  };
  for (const auto& c : cases) {
    std::uint16_t port = 0;
    const bool ok = ParseEpsvReply(c.text, port);
    EXPECT_EQ(ok, c.port != 0) << c.text;
    if (ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

class Ipv6Ftp : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
    server = std::make_unique<FtpServer>("tranzo", "tajne heslo", false, "::1");
    ftp.Peer.Hostname = "[::1]:" + std::to_string(server->Port());
    ftp.Account.Username = server->User();
    ftp.Account.Password = server->Password();
    ftp.Events.OnTrace = [this](const std::string& s, TTraceLevel level) {
      if (level == 0) sent.push_back(s);
    };
  }
  std::unique_ptr<FtpServer> server;
  T_FTP ftp;
  std::vector<std::string> sent;
};

TEST_P(Ipv6Ftp, UploadAndDownloadOverTheIpv6Loopback) {
  ftp.Account.Passive = GetParam();
  const std::string content(100000, 'v');
  ftp.Login();
  ASSERT_TRUE(ftp.Connection.Connected);
  ftp.Request.URI = "/v6.bin";
  ftp.Request.Mode = tftp_upload;
  ftp.Stream.SetBytes(content);
  ftp.Action();
  EXPECT_EQ(ftp.Last.ReplyCode, 226);
  EXPECT_EQ(ReadFileBytes(server->File("v6.bin")), content);

  ftp.Stream.Clear();
  ftp.Request.Mode = tftp_download;
  ftp.Action();
  EXPECT_EQ(ftp.Stream.Bytes(), content);
  ftp.Logout();
  // The IPv4 commands cannot name an IPv6 address: only the extended ones are sent.
  if (GetParam()) {
    EXPECT_THAT(sent, Contains("EPSV"));
  } else {
    EXPECT_THAT(sent, Contains(StartsWith("EPRT |2|::1|")));
  }
  for (const auto& line : sent) {
    EXPECT_THAT(line, ::testing::Not(StartsWith("PASV")));
    EXPECT_THAT(line, ::testing::Not(StartsWith("PORT")));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Ipv6Ftp, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST(Ipv6Http, PageOnABracketedLiteral) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
  ChildProcess page(std::vector<std::string>{
      kPython, "-c",
      "import socket\n"
      "s = socket.socket(socket.AF_INET6)\n"
      "s.bind(('::1', 0)); s.listen(1)\n"
      "print('PORT %d' % s.getsockname()[1], flush=True)\n"
      "c, _ = s.accept()\n"
      "request = b''\n"
      "while b'\\r\\n\\r\\n' not in request:\n"
      "    request += c.recv(65536)\n"
      "host = [l for l in request.split(b'\\r\\n') if l.lower().startswith(b'host:')][0]\n"
      "c.sendall(b'HTTP/1.0 200 OK\\r\\nContent-Type: text/plain\\r\\n\\r\\n' + host)\n"
      "c.close()\n"});
  const int port = page.WaitForPort();
  T_HTTP http;
  http.Request.URL = "http://[::1]:" + std::to_string(port) + "/page.asp";
  http.Action();
  EXPECT_EQ(http.Answer.StatusCode, 200);
  EXPECT_EQ(http.Stream.Bytes(), "Host: [::1]:" + std::to_string(port));
}

TEST(Ipv6Address, BadPortAfterABracketedLiteralHasItsOwnMessage) {
  T_FTP ftp;
  ftp.Peer.Hostname = "[::1]:99999";
  ExpectError<ETcpIpError>([&] { ftp.Login(); }, HasSubstr("Chybné číslo portu '99999'"));
  ftp.Peer.Hostname = "[::1]x";
  ExpectError<ETcpIpError>([&] { ftp.Login(); }, HasSubstr("Chybná adresa [::1]x"));
}

}  // namespace
