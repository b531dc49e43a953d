// The HTTP and FTP clients over TLS against real servers on 127.0.0.1 with certificates made
// by the tests: Python's ssl page server, vsftpd (require_ssl_reuse) and pyftpdlib's TLS handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "net/ftp.h"
#include "net/http.h"
#include "net/tls_pins.h"
#include "support/expect_error.h"
#include "support/http_shop.h"
#include "support/tinyproxy.h"
#include "support/tls_certs.h"
#include "support/vsftpd_tls.h"

using namespace testing_support;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Repeatable bytes from a linear congruential generator: unsigned arithmetic wraps at 32 bits and
// bits 16 to 23 of each state become a byte. From 977 the first state is 97615414, giving 0xD1.
// The seed is fixed, so a shorter pattern is the beginning of a longer one.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  unsigned x = 977;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

const TlsCerts& Certs() {
  return TlsCerts::Get();
}

// A client that remembers its trace and the protected connections it reported.
template <class Client>
struct Traced {
  // Both callbacks hold this, so the object must stay where it was built; a copy's client would go
  // on writing into the original's trace and list.
  Traced() {
    client.Events.OnTrace = [this](const std::string& s, TTraceLevel level) {
      trace += std::to_string(level) + " " + s + "\n";
    };
    client.Events.OnSecured = [this](T_TcpIp&, const std::string& d) { secured.push_back(d); };
  }
  Client client;
  std::string trace;
  std::vector<std::string> secured;
};

// ---------------------------------------------------------------------------------------------
// HTTPS

class Https : public ::testing::Test {
 protected:
  // Each test gets its own server with the "server" certificate, so the counts of recorded
  // requests start from zero.
  Https() : shop_(ShopPages(), Certs().Cert("server"), Certs().Key("server")) {}
  std::string Page(const std::string& page) const {
    return "https://" + shop_.HostPort() + "/obchod/scripts/" + page;
  }
  ShopHttpServer shop_;
  Traced<T_HTTP> http_;
};

TEST_F(Https, GetAndPostTravelOverTlsAndTheTraceShowsNoPassword) {
  http_.client.Request.URL = Page("ok.asp");
  http_.client.Request.ExtraHeaders = "Cookie: SID=42";
  http_.client.Action();
  EXPECT_EQ(http_.client.Answer.StatusCode, 200);
  EXPECT_EQ(std::string(http_.client.Stream.Bytes()), "<html><body>\r\nImport proveden.\r\nOK\r\n");
  // One entry for one call. After the POST below the list holds two, so each call here reported
  // its own protected connection.
  ASSERT_EQ(http_.secured.size(), 1u);
  EXPECT_THAT(http_.secured[0], HasSubstr("TLSv1.3"));

  http_.client.Request.URL = Page("echo.asp");
  // The plus is form encoding for a space: the server decodes "Tajne heslo", while the trace must
  // show only "pass=***".
  http_.client.Stream.SetBytes("user=jan&pass=Tajne+heslo\r\n");
  http_.client.Post();
  const auto requests = shop_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Cookie"), "SID=42");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].fields.at("pass"), "Tajne heslo");
  EXPECT_THAT(http_.trace, AllOf(HasSubstr("pass=***"), Not(HasSubstr("Tajne"))));
  EXPECT_EQ(http_.secured.size(), 2u);
}

TEST_F(Https, ThroughTinyproxyTheCallGoesInAConnectTunnel) {
  TinyProxy proxy;
  // The proxy is given only host and port, in the CONNECT line; the page's path travels inside the
  // tunnel. The shop's one recorded request shows that the call did get through to it.
  http_.client.Request.Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
  http_.client.Request.URL = Page("ok.asp");
  http_.client.Action();
  EXPECT_EQ(http_.client.Answer.StatusCode, 200);
  EXPECT_THAT(std::string(http_.client.Stream.Bytes()), HasSubstr("OK"));
  EXPECT_THAT(http_.trace, HasSubstr("0 CONNECT " + shop_.HostPort() + " HTTP/1.0"));
  EXPECT_THAT(proxy.Log(), HasSubstr("CONNECT"));
  EXPECT_EQ(shop_.Requests().size(), 1u);
}

TEST_F(Https, APlainCallRedirectedToHttpsOnTheSameHostIsMadeThere) {
  // The protected server runs on the same host under another port, so a change of port alone does
  // not make the target a different host.
  const std::string target = Page("ok.asp");
  ShopHttpServer plain(ShopPages()
                           .Page("/obchod/scripts/ok.asp")
                           .Status(301)
                           .Header("Location", target)
                           .Body("moved")
                           .Page("/elsewhere.asp")
                           .Status(302)
                           .Header("Location", "https://shop.example.invalid/x")
                           .Body("moved"));
  http_.client.Request.URL = "http://" + plain.HostPort() + "/obchod/scripts/ok.asp";
  http_.client.Action();
  EXPECT_EQ(http_.client.Answer.StatusCode, 200);
  EXPECT_THAT(std::string(http_.client.Stream.Bytes()), HasSubstr("Import proveden."));

  // A form posted to the plain address arrives, whole, at the protected one.
  http_.client.Request.URL = "http://" + plain.HostPort() + "/obchod/scripts/ok.asp";
  // The redirect is a 301, after which many clients repeat a POST as a GET without its body. Here
  // the method and the fields have to survive.
  http_.client.Stream.SetBytes("a=1&pass=x\r\n");
  http_.client.Post();
  EXPECT_EQ(http_.client.Answer.StatusCode, 200);
  // Entry 0 is the GET from the first call, entry 1 the POST. The count stays at 2 below, which
  // shows that the redirect to a foreign host brought no further request here.
  const auto requests = shop_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].fields.at("a"), "1");

  // Another host is not followed.
  http_.client.Request.URL = "http://" + plain.HostPort() + "/elsewhere.asp";
  http_.client.Action();
  // The caller gets the 302 itself as the answer, not an exception.
  EXPECT_EQ(http_.client.Answer.StatusCode, 302);
  EXPECT_EQ(shop_.Requests().size(), 2u);
}

TEST_F(Https, APlainServerAskedForTlsIsAClearError) {
  ShopHttpServer plain;
  http_.client.Request.URL = "https://" + plain.HostPort() + "/obchod/scripts/ok.asp";
  // The server answers the handshake with something that is not TLS. The message says so, and the
  // connection is not left marked as open.
  ExpectError<ETcpIpError>([&] { http_.client.Action(); }, HasSubstr("neodpovídá protokolem TLS"));
  EXPECT_FALSE(http_.client.Connection.Connected);
}

// Every refusal names its cause and shows the fingerprint of the certificate presented.
struct Refusal {
  // Name of a certificate in TlsCerts; the key and the fingerprint are looked up under the same
  // name.
  const char* cert;
  const char* pin;    // "self": the certificate's own fingerprint, "other": another one's
  const char* cause;  // nullptr: accepted
};

class HttpsRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(HttpsRefusal, IsTold) {
  const Refusal& r = GetParam();
  ShopHttpServer shop(ShopPages(), Certs().Cert(r.cert), Certs().Key(r.cert));
  Traced<T_HTTP> http;
  // An empty pin leaves the ordinary certificate checks in force. "other" always means the
  // fingerprint of "wrongname", so a case that serves "wrongname" itself must not use it: the pin
  // would match.
  const std::string pin = std::string(r.pin) == "self"    ? Certs().Fingerprint(r.cert)
                          : std::string(r.pin) == "other" ? Certs().Fingerprint("wrongname")
                                                          : "";
  http.client.Peer.TlsPins = pin;
  http.client.Request.URL = "https://" + shop.HostPort() + "/obchod/scripts/ok.asp";
  // Accepted cases end here; what follows expects a refusal.
  if (r.cause == nullptr) {
    http.client.Action();
    EXPECT_EQ(http.client.Answer.StatusCode, 200);
    return;
  }
  // Besides the cause, the message carries the presented fingerprint and the name of the pin
  // setting, so the user can compare the fingerprint and enter it.
  ExpectError<ETcpIpError>(
      [&] { http.client.Action(); },
      AllOf(HasSubstr(r.cause),
            HasSubstr("Otisk SHA-256 předloženého certifikátu: " + Certs().Fingerprint(r.cert)),
            HasSubstr(kTlsPinKey)));
  // The refusal falls in the handshake, so no request, and no data it might carry, has reached the
  // server.
  EXPECT_TRUE(shop.Requests().empty());
}

// Without a pin the authority, the name and the dates decide. A matching pin replaces these
// checks: "selfsigned" and "expired" are refused with no pin and accepted with their own.
INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpsRefusal,
    ::testing::Values(Refusal{"server", "", nullptr}, Refusal{"foreign", "", "není důvěryhodný"},
                      Refusal{"wrongname", "", "jméno serveru nesouhlasí"},
                      Refusal{"expired", "", "platnost certifikátu vypršela"},
                      Refusal{"selfsigned", "", "podepsaný sám sebou"},
                      Refusal{"selfsigned", "self", nullptr}, Refusal{"expired", "self", nullptr},
                      Refusal{"selfsigned", "other", "neodpovídá žádnému otisku"},
                      // A pin set is the only word: even an authority's certificate must match.
                      Refusal{"server", "other", "neodpovídá žádnému otisku"}));

TEST(HttpsPins, AMalformedPinIsAClearErrorBeforeAnythingIsSent) {
  ShopHttpServer shop(ShopPages(), Certs().Cert("server"), Certs().Key("server"));
  T_HTTP http;
  // Two bytes, where a SHA-256 fingerprint has 32. The message quotes the value and names the
  // setting, and the server sees no request.
  http.Peer.TlsPins = "AB:CD";
  http.Request.URL = "https://" + shop.HostPort() + "/obchod/scripts/ok.asp";
  ExpectError<ETcpIpError>([&] { http.Action(); },
                           AllOf(HasSubstr(kTlsPinKey), HasSubstr("'AB:CD'")));
  EXPECT_TRUE(shop.Requests().empty());
}

// ---------------------------------------------------------------------------------------------
// FTP over TLS

struct FtpsCase {
  // How the server expects TLS: from the first byte (Implicit) or after the AUTH TLS command
  // (Explicit).
  TlsVsftpd::Tls tls;
  // Who opens the data connection: the client when true, the server when false. Protection has to
  // work in both directions.
  bool passive;
};

class VsftpdTls : public ::testing::TestWithParam<FtpsCase> {};

TEST_P(VsftpdTls, UploadAndDownloadArriveByteForByte) {
  const FtpsCase& c = GetParam();
  TlsVsftpd server(c.tls);
  Traced<T_FTP> ftp;
  const char* scheme = c.tls == TlsVsftpd::Tls::Implicit ? "ftps://" : "ftpes://";
  ftp.client.Peer.Hostname = scheme + std::string("127.0.0.1:") + std::to_string(server.Port());
  ftp.client.Account.Username = "";
  ftp.client.Account.Password = "";
  ftp.client.Account.Passive = c.passive;

  TempDir dir;
  // 6292233 bytes, an odd number, so the last block of the transfer is a partial one whatever even
  // block size is used.
  const std::string content = Pattern((6 << 20) + 777);
  WriteFileBytes(dir / "up.bin", content);
  ftp.client.Request.URI = TlsVsftpd::Remote("up.bin");
  ftp.client.Request.Mode = tftp_upload;
  ftp.client.Stream.LoadFromFile(dir / "up.bin");
  ftp.client.Action();
  EXPECT_EQ(ftp.client.Last.ReplyCode, 226);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data on a
  // failure.
  EXPECT_TRUE(ReadFileOr(server.File("up.bin")) == content);

  // Without the cut of 11 bytes this would equal the start of the uploaded content, since Pattern
  // begins the same each time, and old data could pass for the download.
  const std::string second = Pattern(3 << 20).substr(11);
  WriteFileBytes(server.File("down.bin"), second);
  ftp.client.Request.URI = TlsVsftpd::Remote("down.bin");
  ftp.client.Request.Mode = tftp_download;
  ftp.client.Action();
  EXPECT_TRUE(ftp.client.Stream.Bytes() == second);

  // One protected control connection; the data connections took up its session (the server
  // refuses them otherwise).
  ASSERT_EQ(ftp.secured.size(), 1u);
  EXPECT_THAT(ftp.trace, HasSubstr("navazuje na relaci řídicího spojení"));
  // Only explicit mode has to ask for TLS. AUTH TLS protects the control connection, and PBSZ 0
  // followed by PROT P extends that to the data connections.
  if (c.tls == TlsVsftpd::Tls::Explicit) {
    EXPECT_THAT(ftp.trace,
                AllOf(HasSubstr("0 AUTH TLS\n"), HasSubstr("0 PBSZ 0\n"), HasSubstr("0 PROT P\n")));
  }
  ftp.client.Logout();
}

// Both TLS modes with both data directions, four runs in all.
INSTANTIATE_TEST_SUITE_P(Modes, VsftpdTls,
                         ::testing::Values(FtpsCase{TlsVsftpd::Tls::Explicit, true},
                                           FtpsCase{TlsVsftpd::Tls::Explicit, false},
                                           FtpsCase{TlsVsftpd::Tls::Implicit, true},
                                           FtpsCase{TlsVsftpd::Tls::Implicit, false}));

TEST(FtpsRefusal, AServerWithoutAuthTlsNeverGetsTheLogin) {
  TlsVsftpd server(TlsVsftpd::Tls::Off);
  T_FTP ftp;
  ftp.Peer.Hostname = "ftpes://127.0.0.1:" + std::to_string(server.Port());
  // Real values are set so that there is a login that could leak if the client went on in the
  // clear.
  ftp.Account.Username = "anonymous";
  ftp.Account.Password = "tajne";
  ExpectError<EProtocolError>([&] { ftp.Login(); },
                              AllOf(HasSubstr("AUTH TLS"), HasSubstr("nezabezpečeným")));
  EXPECT_FALSE(ftp.Connection.Connected);
  // Finding AUTH TLS proves that the server logs the commands it receives; only then does the
  // absence of USER and PASS mean they were not sent.
  const std::string transcript = server.Log();
  EXPECT_THAT(transcript, HasSubstr("AUTH TLS"));
  EXPECT_THAT(transcript, AllOf(Not(HasSubstr("\"USER")), Not(HasSubstr("\"PASS"))));
}

TEST(FtpsRefusal, AnExpiredCertificateEndsTheLoginBeforeTheUserName) {
  // The server does accept AUTH TLS here, so the login fails one step later, in the handshake,
  // still ahead of USER.
  TlsVsftpd server(TlsVsftpd::Tls::Explicit, "expired");
  T_FTP ftp;
  ftp.Peer.Hostname = "ftpes://127.0.0.1:" + std::to_string(server.Port());
  ExpectError<ETcpIpError>([&] { ftp.Login(); },
                           AllOf(HasSubstr("vypršela"), HasSubstr(Certs().Fingerprint("expired"))));
  EXPECT_FALSE(ftp.Connection.Connected);
  EXPECT_THAT(server.Log(), Not(HasSubstr("USER")));
}

// pyftpdlib's TLS handler: explicit TLS required for the login and the data.
class PyftpdlibTls : public ::testing::Test {
 protected:
  PyftpdlibTls() {
    // The directory has to exist before the server starts, because it is passed as the server's
    // root.
    std::filesystem::create_directories(root_.Path());
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        kPython, FixturePath("ftps_server.py"), "--user", "tranzo", "--password", "tajne", "--root",
        root_.Path().string(), "--cert", Certs().Cert("server"), "--key", Certs().Key("server")});
    // The port is known only once the server has started, so the client's address is put together
    // after this call.
    const int port = server_->WaitForPort();
    ftp_.client.Peer.Hostname = "ftpes://127.0.0.1:" + std::to_string(port);
    ftp_.client.Account.Username = "tranzo";
    ftp_.client.Account.Password = "tajne";
  }
  // Declared before server_ and so destroyed after it: the process object goes first, then the
  // directory it serves.
  TempDir root_;
  std::unique_ptr<ChildProcess> server_;
  Traced<T_FTP> ftp_;
};

TEST_F(PyftpdlibTls, TransfersAndListingWorkInBothModes) {
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    ftp_.client.Account.Passive = passive;
    // 2097153 bytes in the passive pass and 2097154 in the active one, so a file left over from
    // the first pass cannot be taken for the second.
    const std::string content = Pattern((2 << 20) + (passive ? 1 : 2));
    ftp_.client.Stream.SetBytes(content);
    ftp_.client.Request.URI = "/a.bin";
    ftp_.client.Request.Mode = tftp_upload;
    ftp_.client.Action();
    // The sizes are compared first since a mismatch prints two readable numbers; the content check
    // below can only say true or false.
    EXPECT_EQ(ReadFileBytes(root_ / "a.bin").size(), content.size());
    EXPECT_TRUE(ReadFileBytes(root_ / "a.bin") == content);
    // Emptied so that the bytes compared after the download cannot be the ones just uploaded from
    // the same stream.
    ftp_.client.Stream.Clear();
    ftp_.client.Request.Mode = tftp_download;
    ftp_.client.Action();
    EXPECT_TRUE(ftp_.client.Stream.Bytes() == content);
    ftp_.client.GetDir("/");
    EXPECT_THAT(ftp_.client.Last.Listing, ::testing::Contains(HasSubstr("a.bin")));
  }
  // Checked after both passes, so it covers the login, the transfers and the listing: the password
  // appears only as asterisks.
  EXPECT_THAT(ftp_.trace, AllOf(HasSubstr("PASS ******"), Not(HasSubstr("tajne"))));
}

TEST_F(PyftpdlibTls, AConnectionCutMidTransferIsAConnectionError) {
  WriteFileBytes(root_ / "big.bin", Pattern(64 << 20));
  ftp_.client.Account.Passive = true;
  ftp_.client.Request.URI = "/big.bin";
  ftp_.client.Request.Mode = tftp_download;
  long long received = 0;
  ftp_.client.ActionEvents.OnDataReceived = [&](T_FTP&, t_ftp_mode, int n) {
    // Only positive counts are added up. Past 1 MiB the server is killed, with most of the 64 MiB
    // file still to come.
    if (n > 0 && (received += n) > (1 << 20) && server_) server_->Kill();
  };
  ExpectError<EConnectionError>([&] { ftp_.client.Action(); });
  // Confirms that the cut fell inside the transfer: a complete file would have given 67108864
  // bytes.
  EXPECT_LT(received, 64 << 20);
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST(TlsPins, FingerprintFormsAreReadAndOthersRefused) {
  const std::string hex = "02E541A64D86E03B3DD3D7E2B6A8AB34D17D7FA03CB590A0B4898842199 22DB2";
  const std::string colons = Certs().Fingerprint("selfsigned");
  std::string lower = colons;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(ParseTlsPins(colons).size(), 1u);
  EXPECT_EQ(ParseTlsPins(lower), ParseTlsPins(colons));
  // Several pins are separated by commas with spaces allowed around them, and each may carry a
  // "sha256/" prefix.
  EXPECT_EQ(ParseTlsPins("sha256/" + colons + " , " + Certs().Fingerprint("server")).size(), 2u);
  EXPECT_EQ(FingerprintText(ParseTlsPins(colons)[0]), colons);
  // Blank text means no pins, not an error.
  EXPECT_TRUE(ParseTlsPins("  ").empty());
  // Refused in turn: a form without colons, two digits too many, the first pair missing (31 bytes
  // left), plain text, and a last digit that is not hexadecimal.
  for (const std::string& bad : {hex, colons + "00", colons.substr(3), std::string("xyz"),
                                 colons.substr(0, colons.size() - 1) + "G"})
    EXPECT_THROW(ParseTlsPins(bad), ETcpIpError) << bad;
}

TEST(FtpScheme, TheSchemeAsksForTheSecurity) {
  struct Case {
    std::string address;
    TFtpSecurity security;
    std::string rest;
  };
  for (const Case& c :
       {Case{"shop.cz", TFtpSecurity::None, "shop.cz"},
        Case{"ftp://shop.cz:2121", TFtpSecurity::None, "shop.cz:2121"},
        Case{"FTPES://shop.cz", TFtpSecurity::Explicit, "shop.cz"},
        Case{"ftps://user:pw@shop.cz:990/obchod/", TFtpSecurity::Implicit, "shop.cz:990"}}) {
    // A copy, since the function changes the string it is given and the cases are const.
    std::string address = c.address;
    EXPECT_EQ(TakeFtpScheme(address), c.security) << c.address;
    EXPECT_EQ(address, c.rest);
  }
  // A scheme that is not FTP raises an error instead of being treated as an address without
  // protection.
  std::string web = "https://shop.cz";
  EXPECT_THROW(TakeFtpScheme(web), ETcpIpError);
}

}  // namespace
