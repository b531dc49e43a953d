/*
 * Feeds lists of answer lines to a TCookieStore and compares what it keeps, field by field, with
 * what CookieHeader later builds from it. Name, value, path and version sit in parallel lists, so
 * one index describes one cookie. Entries pile up over StoreCookie calls until Clear, which makes
 * the order of calls within a test part of what it checks.
 */
#include <gtest/gtest.h>

#include "transfer/cookies.h"

namespace {

struct CookieCase {
  const char* line;
  const char* name;
  const char* value;
  const char* path;
  const char* version;
};

TEST(Cookies, StoreCookieTakesNameValuePathAndVersion) {
  const CookieCase cases[] = {
      {"Set-Cookie: SID=42; path=/", "SID", "42", "/", ""},
      {"Set-Cookie: SID=42", "SID", "42", "", ""},
      {"set-cookie:SID=42;Path=/obchod;", "SID", "42", "/obchod", ""},
      {"Set-Cookie:: A=b=c; Version=1; Path = /x ;", "A", "b=c", "/x", "1; Path = /x"},
      // Attributes are not told apart: the path keeps everything after its "=".
      {"Set-Cookie: SID=42; path=/; expires=Thu, 01 Jan 2037 00:00:00 GMT", "SID", "42",
       "/; expires=Thu, 01 Jan 2037 00:00:00 GMT", ""},
      // Malformed lines give empty fields, nothing more.
      {"Set-Cookie:", "", "", "", ""},
      {"Set-Cookie: novalue", "novalue", "", "", ""},
      {"Set-Cookie: =x", "", "x", "", ""},
      {"Set-Co", "", "", "", ""},
  };
  for (const auto& c : cases) {
    // A new store for each case keeps the cookie under test at index 0.
    TCookieStore store;
    store.StoreCookie({"HTTP/1.0 200 OK", c.line, ""});
    // Nothing is stored for this line, so index 0 must not be read. Wrapping in std::string
    // compares the text, where == on two const char* would compare addresses.
    if (std::string(c.line) == "Set-Co") {
      EXPECT_EQ(store.Count(), 0);
      continue;
    }
    ASSERT_EQ(store.Count(), 1) << c.line;
    EXPECT_EQ(store.CookieNames[0], c.name) << c.line;
    EXPECT_EQ(store.CookieValues[0], c.value) << c.line;
    EXPECT_EQ(store.CookiePaths[0], c.path) << c.line;
    EXPECT_EQ(store.CookieVersions[0], c.version) << c.line;
  }
}

TEST(Cookies, OnlyTheFirstSetCookieLineOfAnAnswerCounts) {
  TCookieStore store;
  store.StoreCookie({"HTTP/1.0 200 OK", "Content-Type: text/html"});
  EXPECT_EQ(store.Count(), 0);
  store.StoreCookie({"HTTP/1.0 200 OK", "Set-Cookie: A=1", "Set-Cookie: B=2", ""});
  ASSERT_EQ(store.Count(), 1);
  EXPECT_EQ(store.CookieNames[0], "A");
  // The same cookie set by two answers is stored twice.
  store.StoreCookie({"Set-Cookie: A=3"});
  EXPECT_EQ(store.Count(), 2);
  store.Clear();
  EXPECT_EQ(store.Count(), 0);
}

TEST(Cookies, CookieHeader) {
  TCookieStore store;
  EXPECT_EQ(store.CookieHeader(), "Cookie: ");
  store.StoreCookie({"Set-Cookie: SID=42; path=/"});
  EXPECT_EQ(store.CookieHeader(), "Cookie: $Version=0; SID=42; $Path=/");
  // Several cookies share one header line; the version is given once.
  store.StoreCookie({"Set-Cookie: LANG=cz"});
  EXPECT_EQ(store.CookieHeader(), "Cookie: $Version=0; SID=42; $Path=/; LANG=cz");
  // A cookie set again goes out once, with its latest value.
  store.StoreCookie({"Set-Cookie: SID=43; path=/"});
  EXPECT_EQ(store.Count(), 3);
  // Three entries are stored but two go out: SID=42 is dropped and SID=43 keeps its later place,
  // so LANG now comes first.
  EXPECT_EQ(store.CookieHeader(), "Cookie: $Version=0; LANG=cz; SID=43; $Path=/");

  TCookieStore versioned;
  versioned.StoreCookie({"Set-Cookie: A=1; Version=1"});
  EXPECT_EQ(versioned.CookieHeader(), "Cookie: $Version=1; A=1");
}

TEST(Cookies, StoredTextCannotBreakTheRequestHeader) {
  TCookieStore store;
  store.StoreCookie({"Set-Cookie: A=1\r\nX-Evil: 1; path=/\n"});
  // A CR or LF left inside the value or path would end the header line early; find_first_of looks
  // for either character.
  EXPECT_EQ(store.CookieHeader().find_first_of("\r\n"), std::string::npos);
}

}  // namespace
