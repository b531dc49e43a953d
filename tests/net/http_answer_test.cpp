/*
 * Feeds ready-made answer headers to T_HTTP without a connection and checks what it stores in
 * Answer, Peer and Path. ReadAnswer cuts the text into lines and passes GetAnswerFrom a function
 * that yields one line per call. The test of the time limit and of aborting passes functions of
 * its own, because it needs slow or endless lines. The last test calls MaskPasswords directly and
 * needs no client.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/http.h"
#include "util/text.h"

namespace {

// Reads an answer header from memory the way the client reads it from a connection.
void ReadAnswer(T_HTTP& http, const std::string& bytes) {
  std::vector<std::string> lines = AnswerLinesOf(bytes);
  std::size_t next = 0;
  // Once the lines run out an empty one is returned, which ends the header, so an answer without a
  // blank line can't read past the vector.
  http.GetAnswerFrom([&] { return next < lines.size() ? lines[next++] : std::string(); });
}

TEST(HttpAnswer, StatusAndHeaders) {
  T_HTTP http;
  ReadAnswer(http,
             "HTTP/1.1 200 OK fine\r\n"
             "Content-Type: text/html; charset=windows-1250\r\n"
             "Content-Length: 123\r\n"
             "WWW-Authenticate: Basic realm=\"a\"\r\n"
             "www-authenticate: NTLM\r\n"
             "X-Other: 1\r\n"
             "\r\n"
             "body that is not read here\r\n");
  EXPECT_EQ(http.Answer.StatusCode, 200);
  EXPECT_EQ(http.Answer.StatusText, "OK fine");
  EXPECT_EQ(http.Answer.ContentType, "text/html; charset=windows-1250");
  EXPECT_EQ(http.Answer.ContentLength, 123);
  // Header names match in any case, and a repeated header adds an entry in order of arrival.
  EXPECT_EQ(http.Answer.Authenticate, (std::vector<std::string>{"Basic realm=\"a\"", "NTLM"}));
  // The status line and the closing blank line are kept too, while the body line after them is
  // never asked for.
  EXPECT_EQ(http.Answer.AnswerHeaders, (std::vector<std::string>{
                                           "HTTP/1.1 200 OK fine",
                                           "Content-Type: text/html; charset=windows-1250",
                                           "Content-Length: 123",
                                           "WWW-Authenticate: Basic realm=\"a\"",
                                           "www-authenticate: NTLM",
                                           "X-Other: 1",
                                           "",
                                       }));
}

TEST(HttpAnswer, ErrorStatusStopsTheHeaderAtOnce) {
  T_HTTP http;
  ReadAnswer(http, "HTTP/1.0 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!");
  EXPECT_EQ(http.Answer.StatusCode, 404);
  EXPECT_EQ(http.Answer.StatusText, "Not Found");
  EXPECT_EQ(http.Answer.AnswerHeaders, std::vector<std::string>{"HTTP/1.0 404 Not Found"});
  EXPECT_EQ(http.Answer.ContentLength, 0);  // the rest belongs to the body reader
}

TEST(HttpAnswer, WithoutStatusLineAndCutOff) {
  T_HTTP http;
  http.Answer.StatusCode = 77;  // every answer starts afresh
  ReadAnswer(http, "Content-Type: text/plain\r\nX: partial line without end");
  EXPECT_EQ(http.Answer.StatusCode, 0);
  EXPECT_EQ(http.Answer.ContentType, "text/plain");
  // The cut-off line comes back empty and ends the header.
  EXPECT_EQ(http.Answer.AnswerHeaders, (std::vector<std::string>{"Content-Type: text/plain", ""}));
}

// The status code is no number, is missing altogether, or the length is a word; each raises.
TEST(HttpAnswer, NumbersThatAreNoNumbersRaise) {
  for (const char* answer : {"HTTP/1.0 abc Bad\r\n\r\n", "HTTP/1.0\r\n\r\n",
                             "HTTP/1.0 200 OK\r\nContent-Length: many\r\n\r\n"}) {
    T_HTTP http;
    EXPECT_THROW(ReadAnswer(http, answer), EConvertError) << answer;
  }
}

TEST(HttpAnswer, LocationOnADirectConnection) {
  T_HTTP http;
  http.Request.URL = "http://shop/a.asp";
  http.Peer.Hostname = "shop";
  http.Peer.ConnectPort = 80;
  ReadAnswer(http, "HTTP/1.0 302 Found\r\nLocation: http://other:8081/b/c.asp?x=1\r\n\r\n");
  EXPECT_EQ(http.Peer.Hostname, "other");
  EXPECT_EQ(http.Peer.ConnectPort, 8081);
  EXPECT_EQ(http.Path, "/b/c.asp?x=1");
  EXPECT_EQ(http.Request.URL, "http://shop/a.asp");

  // The same client reads a second answer, so port 8081 is left from the first redirect.
  ReadAnswer(http, "HTTP/1.0 302 Found\r\nLocation: http://third/d.asp\r\n\r\n");
  EXPECT_EQ(http.Peer.Hostname, "third");
  EXPECT_EQ(http.Peer.ConnectPort, 8081);  // no port written: kept
}

// With a proxy set, the peer has to stay the proxy, so the new address goes whole into Path
// instead of being split.
TEST(HttpAnswer, LocationThroughAProxyIsTheWholeAddress) {
  T_HTTP http;
  http.Request.Proxy = "proxy:3128";
  http.Peer.Hostname = "proxy";
  ReadAnswer(http, "HTTP/1.0 301 Moved\r\nLocation: http://other:8081/b.asp\r\n\r\n");
  EXPECT_EQ(http.Path, "http://other:8081/b.asp");
  EXPECT_EQ(http.Peer.Hostname, "proxy");
}

TEST(HttpAnswer, HeaderReadingEndsQuietlyAtTheTimeLimitOrOnAbort) {
  T_HTTP http;
  http.Limits.AnswerHeaderMs = 50;
  std::vector<std::string> traces;
  http.Events.OnTrace = [&](const std::string& s, int) { traces.push_back(s); };
  int served = 0;
  // The lines never end by themselves. Two of them take at least 60 ms, beyond the limit of 50;
  // the bounds below leave room for inexact sleeping.
  http.GetAnswerFrom([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return "X-Slow: " + std::to_string(++served);
  });
  EXPECT_GE(served, 1);
  EXPECT_LE(served, 3);
  EXPECT_EQ(traces.back(), "konec cteni - vyprsel timeout");

  // A limit of a minute is out of the way here, so only Konec, set while the second line is
  // served, can end the reading.
  http.Limits.AnswerHeaderMs = 60000;
  served = 0;
  http.GetAnswerFrom([&] {
    if (++served == 2) http.Konec = true;
    return std::string("X-A: 1");
  });
  EXPECT_EQ(served, 2);
  EXPECT_EQ(traces.back(), "konec cteni - prikazem Konec");
}

TEST(HttpAnswer, AnswerTextIsWindows1250) {
  T_HTTP http;
  // The letter a after \xE8 is written \x61, since a plain one would be taken as a further digit
  // of the escape.
  ReadAnswer(http, "HTTP/1.0 200 \x9Apatn\xE9 \xE8\x61sy\r\n\r\n");
  EXPECT_EQ(http.Answer.StatusText, "špatné časy");
}

TEST(HttpTrace, PasswordFieldsAreMasked) {
  // A value ends at &, a space or the line end, and the field name matches in any case but is
  // shown as written. An empty value gets the stars as well.
  const std::pair<const char*, const char*> cases[] = {
      {"GET http://h/login.asp?a=1&pass=secret&b=2 HTTP/1.0",
       "GET http://h/login.asp?a=1&pass=***&b=2 HTTP/1.0"},
      {"GET http://h/login.asp?pass=secret HTTP/1.0", "GET http://h/login.asp?pass=*** HTTP/1.0"},
      {"a=1&Klient_Build=0&pass=tajne\r\n", "a=1&Klient_Build=0&pass=***\r\n"},
      {"PASS=x&Pass=y", "PASS=***&Pass=***"},
      {"pass=", "pass=***"},
      {"nothing secret", "nothing secret"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(MaskPasswords(text), shown) << text;
}

}  // namespace
