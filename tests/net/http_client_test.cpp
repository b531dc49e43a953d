/*
 * Runs T_HTTP against local servers and checks both ends: the request the server recorded, and the
 * answer, stream, trace and events on the client. A test fills in Request and calls Action for a
 * GET, or puts form data into Stream and calls Post; either way the answer's body is then read
 * from that same Stream. The fixture's handlers collect what the client reports, and some tests
 * replace them to abort in the middle of a transfer. The address test at the end uses a bare
 * client, as its ports are refused with an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/http.h"
#include "support/expect_error.h"
#include "support/http_shop.h"
#include "support/tinyproxy.h"
#include "util/cp1250.h"
#include "util/text.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ExpectError;
using testing_support::RecordedRequest;
using testing_support::ShopHttpServer;
using testing_support::ShopPages;
using testing_support::TinyProxy;

// A client as the program sets it up, remembering its trace and events.
class HttpClient : public ::testing::Test {
 protected:
  HttpClient() {
    http_.Request.NoCache = true;
    // Each trace entry becomes its level, a space, the text and a line end, so a test can look for
    // a whole entry such as "3 http.GetBody: uzavreno".
    http_.Events.OnTrace = [this](const std::string& s, int level) {
      trace_ += std::to_string(level) + " " + s + "\n";
    };
    http_.Events.OnLoggedIn = [this](T_TcpIp&, const std::string& server) {
      events_.push_back("logged in " + server);
    };
    http_.BodyEvents.OnBeforeRead = [this](T_HTTP&, const std::string& host,
                                           const std::string& path) {
      events_.push_back("read " + host + " " + path);
    };
    // Adds up the sizes of the reported blocks, so the total can be compared with the body's size
    // however the data was split.
    http_.BodyEvents.OnGetData = [this](T_HTTP&, int count, const char*) { received_ += count; };
  }

  std::string Body() const { return std::string(http_.Stream.Bytes()); }
  std::string Page(const std::string& page) const {
    return "http://" + shop_.HostPort() + "/obchod/scripts/" + page;
  }
  // EXPECT_EQ does not leave the function, so an empty list must be caught here before back() is
  // called on it. The test then goes on with a blank record and has already failed.
  RecordedRequest OnlyRequest() const {
    auto requests = shop_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.back();
  }

  ShopHttpServer shop_;
  T_HTTP http_;
  std::string trace_;
  std::vector<std::string> events_;
  int received_ = 0;
};

TEST_F(HttpClient, GetSendsTheAbsoluteUrlAndReadsTheBody) {
  http_.Request.URL = Page("ok.asp");
  http_.Request.ExtraHeaders = "Cookie: $Version=0; SID=42";
  http_.Action();

  RecordedRequest r = OnlyRequest();
  EXPECT_EQ(r.method, "GET");
  // The whole URL is the request target even without a proxy.
  EXPECT_EQ(r.target, http_.Request.URL);
  EXPECT_EQ(r.version, "HTTP/1.0");
  EXPECT_EQ(r.Header("Host"), shop_.HostPort());
  EXPECT_EQ(r.Header("Connection"), "Close");
  EXPECT_EQ(r.Header("Pragma"), "no-cache");
  EXPECT_EQ(r.Header("Cookie"), "$Version=0; SID=42");
  EXPECT_FALSE(r.HasHeader("Proxy-Connection"));
  EXPECT_FALSE(r.HasHeader("Content-Length"));

  EXPECT_EQ(http_.Answer.StatusCode, 200);
  EXPECT_EQ(http_.Answer.StatusText, "OK");
  EXPECT_EQ(Body(), "<html><body>\r\nImport proveden.\r\nOK\r\n");
  EXPECT_EQ(http_.Answer.ContentLength, static_cast<int>(Body().size()));
  EXPECT_EQ(http_.Answer.AnswerHeaders.back(), "");
  // The stream is back at its start, so a caller can read the body without rewinding.
  EXPECT_EQ(http_.Stream.Position(), 0u);
  EXPECT_EQ(received_, static_cast<int>(Body().size()));
  // The login is reported before the reading, and each just once.
  EXPECT_EQ(events_, (std::vector<std::string>{"logged in 127.0.0.1",
                                               "read 127.0.0.1 /obchod/scripts/ok.asp"}));
  EXPECT_FALSE(http_.Connection.Connected);
  EXPECT_EQ(http_.Connection.Socket, -1);
  EXPECT_NE(trace_.find("1 HTTP/1.0 200 OK\n"), std::string::npos) << trace_;
  EXPECT_NE(trace_.find("3 http.GetBody: uzavreno\n"), std::string::npos) << trace_;
}

TEST_F(HttpClient, OptionalHeadersGoOutWhenSet) {
  http_.Request.URL = Page("ok.asp");
  http_.Request.Sender = "obchod@example.cz";
  http_.Request.Reference = "http://shop/index.asp";
  http_.Request.Agent = "Tranzo";
  http_.Action();
  RecordedRequest r = OnlyRequest();
  EXPECT_EQ(r.Header("From"), "obchod@example.cz");
  EXPECT_EQ(r.Header("Referer"), "http://shop/index.asp");
  EXPECT_EQ(r.Header("User-Agent"), "Tranzo");
}

TEST_F(HttpClient, RedirectIsRecordedNotFollowed) {
  // The redirect points to port 1 of this machine. Peer and the path take over that address, yet
  // the body still comes from the open connection and the server sees a single request.
  ShopHttpServer shop(ShopPages()
                          .Page("/moved.asp")
                          .Status(302)
                          .Header("Location", "http://127.0.0.1:1/new/place.asp?a=1")
                          .Body("moved"));
  http_.Request.URL = "http://" + shop.HostPort() + "/moved.asp";
  http_.Action();
  EXPECT_EQ(http_.Answer.StatusCode, 302);
  // Location is applied before the body is read, so the event already names the new path and not
  // /moved.asp.
  EXPECT_EQ(events_.back(), "read 127.0.0.1 /new/place.asp?a=1");
  EXPECT_EQ(http_.Peer.ConnectPort, 1);
  EXPECT_EQ(http_.Request.URL, "http://" + shop.HostPort() + "/moved.asp");
  EXPECT_EQ(Body(), "moved");
  EXPECT_EQ(shop.Requests().size(), 1u);
}

TEST_F(HttpClient, BrokenStatusLineRaisesAndCloses) {
  // The code "2x0" can't be converted. The error leaves Action, but the connection must be closed
  // by then, with the socket back at -1.
  ShopHttpServer shop(ShopPages().Page("/broken.asp").Raw("HTTP/1.0 2x0 Broken\r\n\r\nbody"));
  http_.Request.URL = "http://" + shop.HostPort() + "/broken.asp";
  EXPECT_THROW(http_.Action(), EConvertError);
  EXPECT_FALSE(http_.Connection.Connected);
  EXPECT_EQ(http_.Connection.Socket, -1);
}

TEST_F(HttpClient, UrlWithoutPathGoesOutExactlyAsSet) {
  http_.Request.URL = "http://" + shop_.HostPort();
  http_.Action();
  RecordedRequest r = OnlyRequest();
  // No slash is added to the target, although Path itself becomes "/".
  EXPECT_EQ(r.target, http_.Request.URL);
  EXPECT_EQ(r.Header("Host"), shop_.HostPort());
  EXPECT_EQ(http_.Path, "/");
}

TEST_F(HttpClient, ErrorPageDoesNotRaiseAndKeepsTheRestInTheStream) {
  http_.Request.URL = Page("missing.asp");
  http_.Action();
  EXPECT_EQ(http_.Answer.StatusCode, 404);
  EXPECT_EQ(http_.Answer.AnswerHeaders.size(), 1u);
  // The remaining header lines come first, then the error page.
  EXPECT_NE(Body().find("Content-Type: text/html"), std::string::npos) << Body();
  // The blank line between the header and the page is in the stream as well, because header
  // reading stopped right after the 404 line.
  EXPECT_NE(Body().find("\r\n\r\n<html><body>"), std::string::npos) << Body();
  // The stream holds the page's windows-1250 bytes, so they are converted before the comparison
  // with UTF-8 text.
  EXPECT_NE(Cp1250ToUtf8(Body()).find("Stránka nenalezena"), std::string::npos);
}

TEST_F(HttpClient, PostSendsTheStreamAndReplacesItWithTheAnswer) {
  const std::string form = "a=1&Klient_version=2&pass=tajne&b=%C8";
  http_.Request.URL = Page("echo.asp");
  http_.Stream.SetBytes(form + "\r\n");
  http_.Post();

  RecordedRequest r = OnlyRequest();
  EXPECT_EQ(r.method, "POST");
  // The two bytes over the form's size are the line end put into the stream with it, which is sent
  // and counted as part of the body.
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(form.size() + 2));
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.body, form + "\r\n");
  EXPECT_EQ(r.fields.at("pass"), "tajne");
  EXPECT_EQ(Body(), "query=\r\nOK\r\n");
  EXPECT_EQ(received_, 0);  // blocks of a POST are not reported
  EXPECT_EQ(events_, std::vector<std::string>{"logged in 127.0.0.1"});
  // Only the trace is masked: the server received the real password, checked above.
  EXPECT_EQ(trace_.find("tajne"), std::string::npos) << trace_;
  EXPECT_NE(trace_.find("0 a=1&Klient_version=2&pass=***&b=%C8"), std::string::npos) << trace_;
}

// Nothing was put into the stream, yet the length header still goes out. With ContentTypePost
// cleared, the type header is left out.
TEST_F(HttpClient, EmptyPostSendsLengthZero) {
  http_.Request.URL = Page("ok.asp");
  http_.Request.ContentTypePost.clear();
  http_.Post();
  RecordedRequest r = OnlyRequest();
  EXPECT_EQ(r.Header("Content-Length"), "0");
  EXPECT_FALSE(r.HasHeader("Content-Type"));
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(http_.Answer.StatusCode, 200);
}

TEST_F(HttpClient, SecretsNeverReachTheTrace) {
  http_.Request.URL = Page("echo.asp") + "?a=1&pass=tajne&b=2";
  http_.Request.Authorization = "Basic dGFqbmU=";
  http_.Action();
  RecordedRequest r = OnlyRequest();
  EXPECT_EQ(r.fields.at("pass"), "tajne");
  EXPECT_EQ(r.Header("Authorization"), "Basic dGFqbmU=");
  EXPECT_EQ(trace_.find("tajne"), std::string::npos) << trace_;
  // Searched for without the closing "=", so that a copy cut short there would be found too.
  EXPECT_EQ(trace_.find("dGFqbmU"), std::string::npos) << trace_;
  EXPECT_NE(trace_.find("?a=1&pass=***&b=2 HTTP/1.0\n"), std::string::npos) << trace_;
  EXPECT_NE(trace_.find("0 Authorization: *****\n"), std::string::npos) << trace_;
}

// The page fixture takes absolute request targets too, so it can stand in for a proxy and show
// exactly what a proxy receives.
TEST_F(HttpClient, ThroughAProxyTheTargetIsTheWholeUrl) {
  ShopHttpServer target;  // never contacted: the "proxy" answers
  http_.Request.Proxy = shop_.HostPort();
  http_.Request.URL = target.HostPort() + "/obchod/scripts/ok.asp";  // no "http://"
  http_.Action();
  RecordedRequest r = OnlyRequest();
  EXPECT_EQ(r.target, "http://" + http_.Request.URL);
  // Host names the server from the URL and not the proxy the client is connected to.
  EXPECT_EQ(r.Header("Host"), target.HostPort());
  EXPECT_EQ(r.Header("Proxy-Connection"), "Close");
  EXPECT_EQ(http_.Answer.StatusCode, 200);
  EXPECT_TRUE(target.Requests().empty());
  EXPECT_EQ(events_.back(), "read 127.0.0.1 http://" + http_.Request.URL);
}

TEST_F(HttpClient, ProxyWithoutPortIsDropped) {
  // A missing port and port 0 count alike: the proxy setting is emptied and the request goes
  // straight to the shop.
  for (const char* proxy : {"127.0.0.1", "127.0.0.1:0"}) {
    SCOPED_TRACE(proxy);
    http_.Request.Proxy = proxy;
    http_.Request.URL = Page("ok.asp");
    http_.Action();
    EXPECT_EQ(http_.Request.Proxy, "");
    // Both rounds use the same server, so its list grows and the last entry is the current one.
    EXPECT_EQ(shop_.Requests().back().target, http_.Request.URL);
    EXPECT_FALSE(shop_.Requests().back().HasHeader("Proxy-Connection"));
    EXPECT_EQ(http_.Answer.StatusCode, 200);
  }
}

TEST_F(HttpClient, GetAndPostThroughTinyproxy) {
  TinyProxy proxy;
  http_.Request.Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
  http_.Request.URL = Page("ok.asp");
  http_.Action();
  EXPECT_EQ(http_.Answer.StatusCode, 200);
  EXPECT_EQ(Body(), "<html><body>\r\nImport proveden.\r\nOK\r\n");

  http_.Request.URL = Page("version.asp");
  // The stream still holds the page from the GET; SetBytes puts the form in its place before Post
  // sends it.
  http_.Stream.SetBytes("Klient_version=3&Klient_Subversion=1&Klient_Build=7\r\n");
  http_.Post();
  EXPECT_EQ(http_.Answer.StatusCode, 200);
  // The page builds its answer from the three fields sent, 3, 1 and 7, which shows that the form
  // got through the proxy whole.
  EXPECT_EQ(Body(), "verze 3.1.7\r\nOK\r\n");

  auto requests = shop_.Requests();
  // ASSERT rather than EXPECT, because the lines below index both entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_NE(proxy.Log().find("/obchod/scripts/version.asp"), std::string::npos) << proxy.Log();
}

// The first request has to succeed, so that there is an old answer which the refused one could
// leave behind.
TEST_F(HttpClient, RefusedConnectionRaisesAndLeavesNoFormDataBehind) {
  http_.Request.URL = Page("login.asp");
  http_.Action();
  ASSERT_EQ(http_.Answer.StatusCode, 200);
  http_.Request.URL = "http://127.0.0.1:" + std::to_string(testing_support::FreePort()) + "/x.asp";
  EXPECT_THROW(http_.Action(), ETcpIpError);
  EXPECT_FALSE(http_.Connection.Connected);
  // Nothing of the earlier answer is left to be taken for this one's.
  EXPECT_EQ(http_.Answer.StatusCode, 0);
  EXPECT_EQ(http_.Answer.StatusText, "");
  EXPECT_TRUE(http_.Answer.AnswerHeaders.empty());

  http_.Stream.SetBytes("pass=tajne\r\n");
  EXPECT_THROW(http_.Post(), ETcpIpError);
  // After a failed Post the stream is emptied, or a caller would read its own form data, password
  // included, as the answer.
  EXPECT_EQ(http_.Stream.Size(), 0u);
}

TEST_F(HttpClient, AbortWhileReadingEndsQuietly) {
  http_.Request.URL = Page("ok.asp");
  // Replaces the fixture's handler and asks for the stop from inside the reading, at the first
  // block. Action then returns without an error and still closes the connection.
  http_.BodyEvents.OnGetData = [this](T_HTTP& sender, int count, const char*) {
    received_ += count;
    sender.Konec = true;
  };
  http_.Action();
  EXPECT_NE(trace_.find("http.GetBody: ukoncuji cteni prikazem Konec"), std::string::npos)
      << trace_;
  EXPECT_FALSE(http_.Connection.Connected);
}

TEST_F(HttpClient, AbortWhilePostingEndsQuietlyWithoutAnswer) {
  http_.Request.URL = Page("echo.asp");
  http_.Stream.SetBytes("a=1&pass=tajne\r\n");
  // The stop button is pressed once the request's header has gone out.
  bool sent = false;
  // Keeps the trace as the fixture does and also watches for the entry that marks the header as
  // sent. Both handlers share the flag by reference, so it must live until Post returns.
  http_.Events.OnTrace = [&](const std::string& s, int level) {
    trace_ += std::to_string(level) + " " + s + "\n";
    if (s.starts_with("--- Request sent.")) sent = true;
  };
  // Konec is set no earlier than that entry; set sooner, it would stop the client before it came
  // to the form data, which is the step under test.
  http_.Events.Pump = [&] {
    if (sent) http_.Konec = true;
  };
  http_.Post();
  EXPECT_NE(trace_.find("3 http.post: ukonceno odesilani prikazem Konec\n"), std::string::npos)
      << trace_;
  EXPECT_EQ(http_.Answer.StatusCode, 0);
  EXPECT_EQ(http_.Stream.Size(), 0u);  // neither an answer nor the form data
  EXPECT_FALSE(http_.Connection.Connected);
  EXPECT_EQ(http_.Connection.Socket, -1);
}

// A port that is no port number is said to be one; the message names the host, never the rest
// of the address, which may carry the shop password.
TEST(HttpAddress, PortThatIsNoPortNumberHasItsOwnMessage) {
  // One number above 65535, one word and one negative number; all three give the same kind of
  // error with the port quoted as written.
  for (const char* port : {"99999", "abc", "-1"}) {
    SCOPED_TRACE(port);
    T_HTTP http;
    http.Request.URL = std::string("http://127.0.0.1:") + port + "/login.asp?pass=tajne";
    // The URL carries a password in its query, so the message is also checked for not containing
    // it.
    ExpectError<ETcpIpError>([&] { http.Action(); },
                             AllOf(HasSubstr(std::string("Chybné číslo portu '") + port + "'"),
                                   Not(HasSubstr("tajne"))));
  }
}

}  // namespace
