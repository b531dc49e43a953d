// The rules that form and judge a page call, as tables of cases.
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "transfer/link.h"

namespace {

struct AddressCase {
  const char* url;
  const char* server;
  const char* remotePath;
  const char* target;
};

TEST(LinkRules, CompleteLinkAddress) {
  const AddressCase cases[] = {
      {"scripts/x.asp", "shop.example", "/obchod", "http://shop.example/obchod/scripts/x.asp"},
      {"/scripts/x.asp", "shop.example", "/obchod/", "http://shop.example/obchod/scripts/x.asp"},
      {"scripts/x.asp", "shop.example", "", "http://shop.example/scripts/x.asp"},
      {"x.asp?a=1", "127.0.0.1:8080", "obchod", "http://127.0.0.1:8080/obchod/x.asp?a=1"},
      {"", "shop.example", "", "http://shop.example"},
      {"", "shop.example", "/obchod", "http://shop.example/obchod/"},
      // A full address is used as written, an explicit port included.
      {"http://other:8080/p.asp?a=1", "shop.example", "/obchod", "http://other:8080/p.asp?a=1"},
      {"https://other/p.asp", "shop.example", "", "https://other/p.asp"},
      // Without a protocol even a host-looking name is a page under the shop's folder.
      {"other/p.asp", "shop.example", "/o", "http://shop.example/o/other/p.asp"},
      // A server written with its scheme keeps it.
      {"scripts/x.asp", "https://shop.example:8443", "/obchod/",
       "https://shop.example:8443/obchod/scripts/x.asp"},
      {"", "https://shop.example", "", "https://shop.example"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompleteLinkAddress(c.url, c.server, c.remotePath), c.target) << c.url;
}

TEST(LinkRules, PasswordPlaceholderGetsVersionFieldsThenPassword) {
  TVersion v{3, 1, 27, "beta"};
  EXPECT_EQ(VersionFields(v), "Klient_version=3&Klient_Subversion=1&Klient_Build=27&");
  std::string shown = InsertVersionFields("login.asp?pass=***", v);
  EXPECT_EQ(shown, "login.asp?Klient_version=3&Klient_Subversion=1&Klient_Build=27&pass=***");
  EXPECT_EQ(InsertShopPassword(shown, "tajne"),
            "login.asp?Klient_version=3&Klient_Subversion=1&Klient_Build=27&pass=tajne");
  // Every placeholder, and nothing without one.
  EXPECT_EQ(InsertShopPassword(InsertVersionFields("a=1&pass=***&b&pass=***", v), "s"),
            "a=1&" + VersionFields(v) + "pass=s&b&" + VersionFields(v) + "pass=s");
  EXPECT_EQ(InsertVersionFields("a=1&pass=x", v), "a=1&pass=x");
  // The password goes out as a form value: its own "&", "+", "%" or blanks cannot cut it.
  EXPECT_EQ(InsertShopPassword("pass=***&b=1", "a&b+c d%é"), "pass=a%26b%2Bc%20d%25%E9&b=1");
}

struct MarkerCase {
  const char* target;
  std::vector<std::string> words;
  const char* result;
};

TEST(LinkRules, CommandLineMarker) {
  const std::vector<std::string> none;
  const MarkerCase cases[] = {
      {"page.asp?p&a=1", none, "page.asp?a=1"},
      {"page.asp?p", none, "page.asp"},
      {"page.asp?P&a=1", none, "page.asp?a=1"},
      {"page.asp?p&a=1", {"x=1", "y=2"}, "page.asp?x=1&y=2&a=1"},
      {"page.asp?p", {"x=1"}, "page.asp?x=1"},
      {"page.asp?b=2?p", {"x=1"}, "page.asp?b=2&x=1"},
      {"page.asp?b=2?p&c=3", {"x=1"}, "page.asp?b=2&x=1&c=3"},
      // Without words a marker after an open query must not open a second one.
      {"page.asp?b=2?p&c=3", none, "page.asp?b=2&c=3"},
      {"page.asp?b=2?p", none, "page.asp?b=2"},
      // Words are URL-encoded, "&" and "=" pass.
      {"page.asp?p", {"a=b c", "q=\"1+1\""}, "page.asp?a=b%20c&q=%221%2B1%22"},
      {"page.asp?p", {"jméno=Žluťoučký"}, "page.asp?jm%E9no=%8Elu%9Dou%E8k%FD"},
      // Not a marker: "?p" followed by more of a name, or no marker at all.
      {"page.asp?page=1", {"x=1"}, "page.asp?page=1"},
      {"page.asp?a=1", {"x=1"}, "page.asp?a=1"},
      // The lower-case marker wins over an earlier upper-case one.
      {"a.asp?P&b?p&c", none, "a.asp?P&b&c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplyCommandLineMarker(c.target, c.words), c.result) << c.target;
}

TEST(LinkRules, LinkAnswer) {
  using L = std::vector<std::string>;
  const std::pair<L, const char*> cases[] = {
      {{}, ""},
      {{"x", "  OK hotovo \t"}, "OK hotovo"},
      {{"<b>Výsledek</b><BR> ok done "}, "ok done"},
      {{"a<br>b<Br>  OK"}, "OK"},
      {{"text<BR>"}, ""},
      {{"OK", ""}, ""},
      {{"<BR"}, "<BR"},
  };
  for (const auto& [lines, answer] : cases) EXPECT_EQ(LinkAnswer(lines), answer);
}

TEST(LinkRules, ExpandToLocalPath) {
  std::string home = ProgramFolder();
  EXPECT_EQ(ExpandToLocalPath("odpoved.htm", ""), home + "/odpoved.htm");
  EXPECT_EQ(ExpandToLocalPath("data\\o.htm", ""), home + "/data/o.htm");
  EXPECT_EQ(ExpandToLocalPath("o.htm", "c:\\shop"), "c:\\shop\\o.htm");
  EXPECT_EQ(ExpandToLocalPath("o.htm", "c:\\shop\\"), "c:\\shop\\o.htm");
  EXPECT_EQ(ExpandToLocalPath("o.htm", "data"), home + "/data/o.htm");
  EXPECT_EQ(ExpandToLocalPath("o.htm", "/srv/shop"), "/srv/shop/o.htm");
  EXPECT_EQ(ExpandToLocalPath("\\srv\\o.htm", "c:\\shop"), "\\srv\\o.htm");
  EXPECT_EQ(ExpandToLocalPath("d:\\o.htm", "c:\\shop"), "d:\\o.htm");
}

}  // namespace
