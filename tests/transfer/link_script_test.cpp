// A script of link commands run unattended by the real interpreter against the page fixture,
// directly and through tinyproxy: the exchange log, the saved answer and the directive output
// file it leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/workspace_path.h"
#include "script/interp_harness.h"
#include "support/http_shop.h"
#include "support/tinyproxy.h"
#include "transfer/link_command.h"
#include "util/cp1250.h"

namespace {

using testing_support::ShopHttpServer;
using testing_support::TinyProxy;

class LinkScript : public interp_test::RunFixture, public ::testing::TestWithParam<bool> {
 protected:
  LinkScript()
      : link_(Soubor, cmdLine_, Log, Ui,
              [this](const std::string& name) { return ResolvePath(Home / "ws", name); }) {
    RegisterLinkCommand(Interp.Handlers, link_);
    Services.ClearCookiesHook = [this] { link_.Cookies.Clear(); };
    Log.SaveToFile = true;
  }

  bool ThroughProxy() const { return GetParam(); }

  // The exchange log without the "<br>" ends; the answer blocks of a GET keep their line breaks.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (std::string line : Condensed()) {
      if (line.ends_with("<br>")) line.erase(line.size() - 4);
      out.push_back(line);
    }
    return out;
  }

  std::vector<std::string> cmdLine_{"x=1"};
  TLinkCommand link_;
};

TEST_P(LinkScript, RunsUnattendedAndLeavesLogAnswerAndDirectiveFile) {
  ShopHttpServer shop;
  std::unique_ptr<TinyProxy> proxy;
  LoadGolden("link.osf");
  Soubor.Server = shop.HostPort();  // as the shop's access properties give it
  Soubor.ShopPassword = "heslo 1";
  Soubor.ClientVersion = TVersion{2, 1, 4, ""};
  if (ThroughProxy()) {
    proxy = std::make_unique<TinyProxy>();
    Soubor.UseProxy = true;
    Soubor.Proxy = "127.0.0.1";
    Soubor.HTTPPort = std::to_string(proxy->Port());
  }
  std::filesystem::create_directories(Home.Path() / "odpovedi");
  link_.Cookies.StoreCookie({"Set-Cookie: STALE=1"});  // from an earlier run: dropped

  interp_test::RunFixture::Run();

  const std::string site = "http://" + shop.HostPort();
  // What the page path looks like to the client: the whole address through a proxy.
  auto path = [&](const std::string& p) { return (ThroughProxy() ? site : "") + p; };
  // As the HTML log writes them: "&" as an entity.
  const std::string versions = "Klient_version=2&amp;Klient_Subversion=1&amp;Klient_Build=4&amp;";
  const std::vector<std::string> expected = {
      "== Přihlášení",
      "Data formulare: ",
      "<em>nová cesta: " + site + "/obchod/scripts/login.asp?" + versions + "pass=***</em>",
      "Připojuje se k serveru: '127.0.0.1'",
      "Přihlášen k serveru 127.0.0.1",
      "Zahájeno čtení ze stránky " + path("/obchod/scripts/login.asp?") + versions + "pass=***.",
      "Přihlášen\r\nOK\r\n",
      "Přečetl 2 řádků.",
      "== Stránka pro přihlášené",
      "Data formulare: ",
      "<em>nová cesta: " + site + "/obchod/scripts/need_login.asp</em>",
      "Připojuje se k serveru: '127.0.0.1'",
      "Přihlášen k serveru 127.0.0.1",
      "Zahájeno čtení ze stránky " + path("/obchod/scripts/need_login.asp") + ".",
      "Vítejte zpět\r\nOK\r\n",
      "Přečetl 2 řádků.",
      "== Formulář s heslem",
      "Data formulare: a=1&amp;" + versions + "pass=***",
      "<em>nová cesta: " + site + "/obchod/scripts/version.asp</em>",
      "Připojuje se k serveru: '127.0.0.1'",
      "Přihlášen k serveru 127.0.0.1",
      "Přečetl 2 řádků.",
      "OK verze 2.1.4",
      "OK OK",
      "== Direktivy a slova příkazové řádky",
      "Data formulare: ",
      "<em>nová cesta: " + site + "/obchod/scripts/directives.asp?x=1&amp;a=1</em>",
      "Připojuje se k serveru: '127.0.0.1'",
      "Přihlášen k serveru 127.0.0.1",
      "Zahájeno čtení ze stránky " + path("/obchod/scripts/directives.asp?x=1&amp;a=1") + ".",
      // The answer's markup as it came; a "<" that starts no tag is written as an entity.
      "<html><body>\r\n&lt;** Import hotov **>\r\n<!--**hotovo**-->\r\n  &lt;** odsazeno **>\r\n"
      "&lt;** neukonceno\r\n<!--** SET OTHER=x **-->\r\nOK\r\n",
      "Přečetl 7 řádků.",
      "== Neúspěšná stránka",
      "Data formulare: ",
      "<em>nová cesta: " + site + "/obchod/scripts/fail.asp</em>",
      "Připojuje se k serveru: '127.0.0.1'",
      "Přihlášen k serveru 127.0.0.1",
      "Zahájeno čtení ze stránky " + path("/obchod/scripts/fail.asp") + ".",
      "<html><body>\r\nChyba importu\r\nCHYBA\r\n",
      "Přečetl 3 řádků.",
      "== Chybějící stránka",
      "Data formulare: x=1",
      "<em>nová cesta: " + site + "/obchod/scripts/missing.asp</em>",
      "Připojuje se k serveru: '127.0.0.1'",
      "Přihlášen k serveru 127.0.0.1",
  };
  std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  // The 404 answer of a POST, logged line by line with the status text: the remaining header
  // lines, then the error page.
  EXPECT_TRUE(lines[expected.size()].starts_with("Přečetl ")) << lines[expected.size()];
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Not Found Stránka nenalezena"), lines.end());
  EXPECT_EQ(lines.back(), "Not Found </body></html>");
  EXPECT_FALSE(Interp.LastResult);

  // Nothing shows the password; the server had it, and the cookie came back.
  for (const std::string& line : Log.Items()) EXPECT_EQ(line.find("heslo"), std::string::npos);
  auto requests = shop.Requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].fields.at("pass"), "heslo 1");
  EXPECT_EQ(requests[0].Header("Cookie"), "");
  EXPECT_EQ(requests[1].Header("Cookie"), "$Version=0; SID=42; $Path=/");
  EXPECT_EQ(requests[2].fields.at("pass"), "heslo 1");
  EXPECT_EQ(requests[2].fields.at("Klient_Build"), "4");

  EXPECT_EQ(HomeFile("odpovedi/verze.htm"), "verze 2.1.4\r\nOK\r\n");
  EXPECT_EQ(HomeFile("Tranzo.log"), "hotov\r\nhotovo\r\n");
  // The exchange log file holds what the run logged.
  std::string logged;
  for (const std::string& line : Log.Items()) logged += line;
  EXPECT_EQ(HomeFile("Tranzo.log.htm"), logged);
}

INSTANTIATE_TEST_SUITE_P(Link, LinkScript, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ThroughTinyproxy" : "Direct";
                         });

}  // namespace
