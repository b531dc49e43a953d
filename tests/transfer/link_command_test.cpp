// The page call against the page fixture on 127.0.0.1, directly and through tinyproxy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "log/my_log.h"
#include "platform/user_interface.h"
#include "platform/workspace_path.h"
#include "support/http_shop.h"
#include "support/process.h"
#include "support/tinyproxy.h"
#include "transfer/link_command.h"
#include "util/cp1250.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::RecordedRequest;
using testing_support::ShopHttpServer;
using testing_support::ShopPages;
using testing_support::TempDir;
using testing_support::TinyProxy;
using Lines = std::vector<std::string>;

class StatusUi : public UiHost {
 public:
  void SetStatusText(const std::string& text) override { Status.push_back(text); }
  void ShowProgressText(const std::string& text) override { Progress.push_back(text); }
  Lines Status, Progress;
};

class LinkCall : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  void TearDown() override { unsetenv("TRANZO_HOME"); }

  // A shop server with extra pages and a link command set up for it as the shop's access
  // properties would set it.
  void Start(const ShopPages& pages) {
    link_.reset();
    shop_ = std::make_unique<ShopHttpServer>(pages);
    std::filesystem::create_directories(home_ / "ws");
    setenv("TRANZO_HOME", home_.Path().c_str(), 1);
    soubor_.Server = shop_->HostPort();
    soubor_.RemotePath = "/obchod";
    soubor_.ShopPassword = "Taj&ne+1";
    soubor_.ClientVersion = TVersion{2, 5, 31, ""};
    link_ = std::make_unique<TLinkCommand>(
        soubor_, cmdLine_, log_, ui_,
        [this](const std::string& p) { return ResolvePath(home_ / "ws", p); });
    link_->HTTP.Events.OnTrace = [this](const std::string& s, int) { trace_ += s + "\n"; };
  }

  bool Call(const std::string& url, const std::string& form = "", const std::string& saveAs = "") {
    log_.Clear();
    answer_ = "unchanged";
    return link_->CallLink(url, form, saveAs, answer_);
  }
  const Lines& LogLines() const { return log_.Items(); }
  std::string AllLog() const {
    std::string all;
    for (const auto& l : log_.Items()) all += l + "\n";
    return all;
  }
  RecordedRequest LastRequest() const {
    auto r = shop_->Requests();
    return r.empty() ? RecordedRequest{} : r.back();
  }
  std::string Home(const std::string& name) const {
    auto p = home_.Path() / name;
    return std::filesystem::exists(p) ? Cp1250ToUtf8(ReadFileBytes(p)) : "<none>";
  }
  std::string Url(const std::string& page) const {
    return "http://" + shop_->HostPort() + "/obchod/" + page;
  }

  TempDir home_;
  TSoubor soubor_;
  Lines cmdLine_;
  TMyLog log_;
  StatusUi ui_;
  std::unique_ptr<ShopHttpServer> shop_;
  std::unique_ptr<TLinkCommand> link_;
  std::string answer_;
  std::string trace_;
};

TEST_F(LinkCall, GetOfAPageUnderTheShopFolderLogsItAsItArrives) {
  EXPECT_TRUE(Call("scripts/ok.asp"));
  EXPECT_EQ(answer_, "OK");
  EXPECT_EQ(LastRequest().target, Url("scripts/ok.asp"));
  EXPECT_EQ(LastRequest().Header("Pragma"), "no-cache");
  EXPECT_EQ(LogLines(), (Lines{
                            "Data formulare: <br>",
                            "<em>nová cesta: " + Url("scripts/ok.asp") + "</em><br>",
                            "Připojuje se k serveru: '127.0.0.1'<br>",
                            "Přihlášen k serveru 127.0.0.1<br>",
                            "Zahájeno čtení ze stránky /obchod/scripts/ok.asp.<br>",
                            "<html><body>\r\nImport proveden.\r\nOK\r\n",
                            "Přečetl 3 řádků.",
                        }));
  EXPECT_EQ(ui_.Status.back(), "OK");
  EXPECT_TRUE(ui_.Progress.empty());  // no action groups
  EXPECT_EQ(link_->ReceivedBytes, 36);

  // With action groups the progress window follows the steps.
  soubor_.HasGroups = true;
  EXPECT_TRUE(Call("scripts/ok.asp"));
  EXPECT_EQ(ui_.Progress,
            (Lines{"Připojuje se k serveru: '127.0.0.1'", "Přihlášen k serveru 127.0.0.1",
                   "Zahájeno čtení ze stránky /obchod/scripts/ok.asp.", "Přijato 36 bytů.",
                   "Přijato 36 bytů."}));
}

TEST_F(LinkCall, AnswersAreJudgedByTheirLastLine) {
  struct Case {
    const char* page;
    const char* form;
    bool ok;
    const char* answer;
  };
  const Case cases[] = {
      {"scripts/fail.asp", "", false, "CHYBA"},
      {"scripts/br.asp", "", true, "ok done"},
      {"scripts/ok_blank.asp", "", false, ""},  // "OK" and an empty last line
      {"scripts/ok_blank.asp", "x=1", false, ""},
      {"scripts/missing.asp", "", false, "</body></html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page + std::string(" ") + c.form);
    EXPECT_EQ(Call(c.page, c.form), c.ok);
    EXPECT_EQ(link_->LastResult, c.ok);
    EXPECT_EQ(answer_, c.answer);
  }
  EXPECT_EQ(LastRequest().Header("Host"), shop_->HostPort());
}

TEST_F(LinkCall, PostLogsTheAnswerLineByLineAfterTheCall) {
  EXPECT_TRUE(Call("scripts/ok.asp", "a=1"));
  EXPECT_EQ(LastRequest().method, "POST");
  EXPECT_EQ(LastRequest().body, "a=1\r\n");
  Lines tail(LogLines().end() - 4, LogLines().end());
  EXPECT_EQ(tail, (Lines{"Přečetl 3 řádků.", "OK <html><body>", "OK Import proveden.", "OK OK"}));
  EXPECT_EQ(link_->ReceivedBytes, 0);
}

TEST_F(LinkCall, PasswordReachesTheServerButNoLog) {
  EXPECT_TRUE(Call("scripts/version.asp?pass=***", "a=1&pass=***"));
  RecordedRequest r = LastRequest();
  // In the query and the form alike: the version fields and the real password.
  EXPECT_EQ(r.query, "Klient_version=2&Klient_Subversion=5&Klient_Build=31&pass=Taj%26ne%2B1");
  EXPECT_EQ(r.fields.at("pass"), "Taj&ne+1");
  EXPECT_EQ(r.fields.at("a"), "1");
  EXPECT_EQ(r.body,
            "a=1&Klient_version=2&Klient_Subversion=5&Klient_Build=31&pass=Taj%26ne%2B1\r\n");
  // The log is HTML: the "&" of the addresses are written as entities.
  EXPECT_EQ(
      LogLines()[0],
      "Data formulare: a=1&amp;Klient_version=2&amp;Klient_Subversion=5&amp;Klient_Build=31&amp;"
      "pass=***<br>");
  EXPECT_EQ(LogLines()[1],
            "<em>nová cesta: " + Url("scripts/version.asp") +
                "?Klient_version=2&amp;Klient_Subversion=5&amp;Klient_Build=31&amp;pass=***"
                "</em><br>");
  EXPECT_NE(AllLog().find("verze 2.5.31"), std::string::npos) << AllLog();
  for (const std::string secret : {"Taj", "Taj%26ne"}) {
    EXPECT_EQ(AllLog().find(secret), std::string::npos) << AllLog();
    EXPECT_EQ(trace_.find(secret), std::string::npos) << trace_;
    for (const auto& s : ui_.Status) EXPECT_EQ(s.find(secret), std::string::npos) << s;
  }

  // A GET shows the page's path in the log: the password stays hidden there too.
  EXPECT_TRUE(Call("scripts/version.asp?pass=***"));
  EXPECT_EQ(AllLog().find("Taj"), std::string::npos) << AllLog();
  EXPECT_NE(AllLog().find("Zahájeno čtení ze stránky /obchod/scripts/version.asp?"),
            std::string::npos);
}

TEST_F(LinkCall, CommandLineWordsGoWhereTheMarkerStands) {
  EXPECT_TRUE(Call("scripts/echo.asp?p&a=1"));
  EXPECT_EQ(LastRequest().query, "a=1");

  // The first word names the script file that was run: it is not passed on.
  testing_support::WriteFileBytes(home_.Path() / "export.osf", "");
  cmdLine_ = {"export.osf", "x=1", "y=2 3"};
  EXPECT_TRUE(Call("scripts/echo.asp?p&a=1"));
  EXPECT_EQ(LastRequest().query, "x=1&y=2%203&a=1");
  EXPECT_EQ(LastRequest().fields.at("y"), "2 3");
  EXPECT_NE(
      AllLog().find("<em>nová cesta: " + Url("scripts/echo.asp") + "?x=1&amp;y=2%203&amp;a=1</em>"),
      std::string::npos);

  cmdLine_ = {"x=1"};
  EXPECT_TRUE(Call("scripts/echo.asp?b=2?p"));
  EXPECT_EQ(LastRequest().query, "b=2&x=1");
}

TEST_F(LinkCall, CookieOfOneCallGoesBackWithTheNext) {
  EXPECT_FALSE(Call("scripts/need_login.asp"));
  EXPECT_EQ(answer_, "NOLOGIN");
  EXPECT_EQ(LastRequest().Header("Cookie"), "");  // the empty header line goes out too
  EXPECT_TRUE(LastRequest().HasHeader("Cookie"));

  EXPECT_TRUE(Call("scripts/login.asp"));
  EXPECT_EQ(link_->Cookies.Count(), 1);
  EXPECT_TRUE(Call("scripts/need_login.asp"));
  EXPECT_EQ(LastRequest().Header("Cookie"), "$Version=0; SID=42; $Path=/");

  // Two cookies of one answer: only the first is kept; a page setting it again adds an entry.
  EXPECT_TRUE(Call("scripts/two_cookies.asp"));
  EXPECT_TRUE(Call("scripts/login.asp"));
  EXPECT_EQ(link_->Cookies.CookieNames, (Lines{"SID", "FIRST", "SID"}));
  EXPECT_TRUE(Call("scripts/ok.asp"));
  EXPECT_EQ(LastRequest().Header("Cookie"), "$Version=0; FIRST=1; $Path=/; SID=42; $Path=/");
}

TEST_F(LinkCall, DirectivesWriteTheOutputFileAndTheAnswerIsSaved) {
  Start(ShopPages()
            .Page("/obchod/scripts/out.asp")
            .BodyLines({
                "<!--** SET OUTPUTFILE=\"<workspace>\"\\vystup.txt **-->",
                "<** Import hotov **>",
                "<** SET OUTPUTFILE=/tmp/tranzo-nikdy.txt **>",
                "<**hotovo**>",
                "OK",
            }));
  soubor_.LocalPath = "odpovedi";
  std::filesystem::create_directories(home_.Path() / "odpovedi");
  EXPECT_TRUE(Call("scripts/directives.asp", "", "prvni.htm"));
  EXPECT_EQ(Home("Tranzo.log"), "hotov\r\nhotovo\r\n");
  EXPECT_EQ(Home("odpovedi/prvni.htm"),
            "<html><body>\r\n<** Import hotov **>\r\n<!--**hotovo**-->\r\n  <** odsazeno **>\r\n"
            "<** neukonceno\r\n<!--** SET OTHER=x **-->\r\nOK\r\n");

  // Saving again keeps the previous answer under its backup name.
  EXPECT_TRUE(Call("scripts/ok.asp", "", "prvni.htm"));
  EXPECT_EQ(Home("odpovedi/prvni.htm"), "<html><body>\r\nImport proveden.\r\nOK\r\n");
  EXPECT_NE(Home("odpovedi/prvni.HT~").find("<** Import hotov **>"), std::string::npos);

  EXPECT_TRUE(Call("scripts/out.asp", "", "sub/druhy.htm"));
  EXPECT_EQ(Home("ws/vystup.txt"), "hotov\r\nhotovo\r\n");  // the refused file changed nothing
  EXPECT_FALSE(std::filesystem::exists("/tmp/tranzo-nikdy.txt"));
  EXPECT_NE(AllLog().find("SET OUTPUTFILE odmítnuta"), std::string::npos) << AllLog();
  // The saved answer's folder is missing: the command still succeeds, the log says so.
  EXPECT_NE(AllLog().find("Chyba: "), std::string::npos) << AllLog();
  EXPECT_EQ(Home("odpovedi/sub/druhy.htm"), "<none>");
}

// An answer larger than the memory limit is saved whole as it arrives; memory keeps its head,
// and the command is judged by its real last line.
TEST_F(LinkCall, SavedAnswerLargerThanTheMemoryLimitReachesItsFileWhole) {
  Lines body;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    body.push_back("radek " + std::to_string(i) + " " + std::string(40, 'x'));
    expected += body.back() + "\r\n";
  }
  body.push_back("OK hotovo");
  expected += "OK hotovo\r\n";
  Start(ShopPages().Page("/obchod/velka.asp").BodyLines(body));
  link_->HTTP.Limits.BodyBytes = 64 << 10;
  link_->HTTP.Limits.LoggedAnswerBytes = 4 << 10;
  EXPECT_TRUE(Call("velka.asp", "", "velka.txt"));
  EXPECT_EQ(answer_, "OK hotovo");
  EXPECT_EQ(Home("velka.txt"), expected);
  EXPECT_EQ(link_->HTTP.Stream.Size(), link_->HTTP.Limits.BodyBytes);
  EXPECT_NE(AllLog().find("Přečetl 20001 řádků."), std::string::npos);
  EXPECT_LT(AllLog().size(), 64u << 10);
}

// A long import report reaches the log file whole, its last lines (the summary and the "OK") too,
// whether it was logged as it arrived (GET) or after the call (POST).
TEST_F(LinkCall, LongAnswerReachesTheLogFileWhole) {
  Lines body;
  for (int i = 0; i < 6000; ++i) body.push_back("radek " + std::to_string(i) + " importovan");
  body.push_back("Importovano 6000 polozek");
  body.push_back("OK import");
  Start(ShopPages().Page("/obchod/import.asp").BodyLines(body));
  log_.SaveToFile = true;
  for (const std::string form : {"", "a=1"}) {
    SCOPED_TRACE(form.empty() ? "GET" : "POST");
    EXPECT_TRUE(Call("import.asp", form));
    log_.CloseLogFile();
    const std::string file = Home("Tranzo.log.htm");
    EXPECT_GT(file.size(), 64u << 10);
    for (const char* line : {"radek 0 importovan", "radek 3000 importovan", "radek 5999 importovan",
                             "Importovano 6000 polozek", "OK import"})
      EXPECT_NE(file.find(line), std::string::npos) << line;
    EXPECT_EQ(file.find("zbytek odpovědi"), std::string::npos);
  }
  // A bound set in [Limits] cuts the logged answer, and says so.
  link_->HTTP.Limits.LoggedAnswerBytes = 4 << 10;
  EXPECT_TRUE(Call("import.asp"));
  log_.CloseLogFile();
  EXPECT_NE(Home("Tranzo.log.htm").find("zbytek odpovědi se do protokolu nezapisuje"),
            std::string::npos);
  EXPECT_LT(Home("Tranzo.log.htm").size(), 16u << 10);
}

// An answer past the disk limit is not saved: the previous file stays, and the call fails.
TEST_F(LinkCall, SavedAnswerPastTheDiskLimitLeavesThePreviousFile) {
  testing_support::ChildProcess peer(std::vector<std::string>{
      testing_support::kPython, testing_support::FixturePath("hostile_peer.py"),
      "http_endless_body"});
  const int port = peer.WaitForPort();
  testing_support::WriteFileBytes(home_.Path() / "odpoved.txt", "predchozi\r\n");
  link_->HTTP.Limits.BodyBytes = 64 << 10;
  link_->HTTP.Limits.SavedBodyBytes = 2 << 20;
  EXPECT_FALSE(Call("http://127.0.0.1:" + std::to_string(port) + "/x.asp", "", "odpoved.txt"));
  EXPECT_NE(AllLog().find("limit ukládané odpovědi"), std::string::npos);
  EXPECT_EQ(Home("odpoved.txt"), "predchozi\r\n");
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(home_.Path()))
    files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);

  // The next call works.
  EXPECT_TRUE(Call("scripts/ok.asp"));
}

// A page answer with active content: logged with its markup but nothing that would run when
// the log is opened in a browser, whether the answer was logged as it came (GET) or after it
// (POST); the status text is escaped. The answer is still judged as it came.
TEST_F(LinkCall, ActiveContentOfAnAnswerNeverReachesTheLog) {
  testing_support::ChildProcess peer(std::vector<std::string>{
      testing_support::kPython, testing_support::FixturePath("hostile_peer.py"),
      "http_script_answer"});
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.WaitForPort()) + "/x.asp";
  for (const char* form : {"", "a=1"}) {
    SCOPED_TRACE(*form ? "POST" : "GET");
    log_.Clear();
    EXPECT_TRUE(Call(url, form));
    const std::string log = AllLog();
    EXPECT_NE(log.find("<p>Import hotov</p>"), std::string::npos) << log;
    EXPECT_NE(log.find("<a>odkaz</a>"), std::string::npos) << log;
    for (const char* active :
         {"<script", "alert('script')", "onerror", "onload", "javascript:", "<iframe"})
      EXPECT_EQ(log.find(active), std::string::npos) << active << "\n" << log;
  }
}

// An answer is read by the charset its Content-Type declares, Windows-1250 when it declares none;
// in the log file what Windows-1250 cannot hold becomes "?".
TEST_F(LinkCall, AnswersAreReadByTheCharsetTheyDeclare) {
  Start(ShopPages()
            .Page("/obchod/utf8.asp")
            .ContentType("text/html; charset=UTF-8")
            .BodyLines(
                {"<p>Import proběhl → ěščřžýáíé</p>", "<** Hotovo: žluťoučký **>", "OK hotovo ✓"})
            .Page("/obchod/bez.asp")
            .ContentType("text/html")
            .BodyLines({"<p>Import proběhl – ěščřžýáíé</p>", "OK"}));
  log_.SaveToFile = true;
  log_.FileName = home_ / "Tranzo.log.htm";
  for (const char* form : {"", "a=1"}) {
    SCOPED_TRACE(*form ? "POST" : "GET");
    EXPECT_TRUE(Call("utf8.asp", form));
    EXPECT_EQ(answer_, "OK hotovo ✓");
    EXPECT_NE(AllLog().find("Import proběhl → ěščřžýáíé"), std::string::npos) << AllLog();
    EXPECT_TRUE(Call("bez.asp", form));
    EXPECT_NE(AllLog().find("Import proběhl – ěščřžýáíé"), std::string::npos) << AllLog();
  }
  log_.CloseLogFile();
  const std::string file = ReadFileBytes(home_ / "Tranzo.log.htm");
  EXPECT_NE(file.find(Utf8ToCp1250("Import proběhl ? ěščřžýáíé")), std::string::npos) << file;
  EXPECT_NE(file.find(Utf8ToCp1250("Import proběhl – ěščřžýáíé")), std::string::npos) << file;
  EXPECT_EQ(file.find("\xC4\x9B"), std::string::npos) << "UTF-8 bytes of ě in the log file";
}

// An answer that ends before its announced length is a failure, even when what came ends in
// "OK".
TEST_F(LinkCall, AnAnswerCutShortOfItsLengthFails) {
  testing_support::ChildProcess peer(std::vector<std::string>{
      testing_support::kPython, testing_support::FixturePath("hostile_peer.py"), "http_cut_short"});
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.WaitForPort()) + "/x.asp";
  testing_support::WriteFileBytes(home_.Path() / "odpoved.txt", "predchozi\r\n");
  EXPECT_FALSE(Call(url, "", "odpoved.txt"));
  EXPECT_EQ(answer_, "");
  EXPECT_NE(AllLog().find("Chyba: Odpověď serveru skončila po 40 z 100000 bajtů ohlášených v "
                          "Content-Length."),
            std::string::npos)
      << AllLog();
  EXPECT_EQ(Home("odpoved.txt"), "predchozi\r\n");
  EXPECT_FALSE(Call(url, "a=1"));
}

TEST_F(LinkCall, AnExplicitPortInThePageAddressIsUsed) {
  soubor_.Server = "127.0.0.1:1";  // nothing there: the address's own port must win
  EXPECT_TRUE(Call(Url("scripts/ok.asp")));
  EXPECT_EQ(LastRequest().target, Url("scripts/ok.asp"));
  // A full address without placeholders is no new path.
  EXPECT_EQ(AllLog().find("nová cesta"), std::string::npos);
}

TEST_F(LinkCall, ConnectionFailureFailsTheCommandWithTheReason) {
  // A good answer first: nothing of it may pass for the answer of the failing calls.
  EXPECT_TRUE(Call("scripts/login.asp"));
  ASSERT_EQ(link_->Cookies.Count(), 1);
  soubor_.Server = "127.0.0.1:" + std::to_string(testing_support::FreePort());
  for (const char* form : {"pass=***", ""}) {
    SCOPED_TRACE(form);
    EXPECT_FALSE(Call("scripts/ok.asp", form));
    EXPECT_EQ(answer_, "");
    Lines tail(LogLines().end() - 3, LogLines().end());
    EXPECT_EQ(tail[0], "Chyba: Spojení odmítnuto serverem.<br>") << AllLog();
    EXPECT_EQ(tail[1], "Přečetl 0 řádků.");
    EXPECT_EQ(tail[2], "Chyba http ");                   // not the earlier answer's "OK"
    EXPECT_EQ(AllLog().find("Taj"), std::string::npos);  // the form data is no answer
  }
  EXPECT_EQ(link_->Cookies.Count(), 1);  // the earlier answer's cookie is not stored again
}

TEST_F(LinkCall, GetAndPostThroughTinyproxy) {
  TinyProxy proxy;
  soubor_.UseProxy = true;
  soubor_.Proxy = "127.0.0.1";
  soubor_.HTTPPort = std::to_string(proxy.Port());
  EXPECT_TRUE(Call("scripts/ok.asp"));
  EXPECT_TRUE(Call("scripts/version.asp", "pass=***"));
  EXPECT_NE(AllLog().find("OK verze 2.5.31"), std::string::npos) << AllLog();
  EXPECT_EQ(shop_->Requests().size(), 2u);
  EXPECT_NE(proxy.Log().find("/obchod/scripts/version.asp"), std::string::npos);

  // The proxy setting without a port is no proxy: the server is called directly.
  soubor_.HTTPPort = "";
  EXPECT_TRUE(Call("scripts/ok.asp"));
  EXPECT_EQ(LastRequest().target, Url("scripts/ok.asp"));
  EXPECT_FALSE(LastRequest().HasHeader("Via"));
}

}  // namespace
