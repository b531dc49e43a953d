// --check after a shop's set-up: every point it reports against real servers, and that it
// transfers nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/options_record.h"
#include "dialup/sim_home.h"
#include "program_command.h"
#include "support/ftp_server.h"
#include "support/http_shop.h"
#include "support/sshd_server.h"
#include "util/cp1250.h"

using program_command::ProgramCommand;
using program_command::Result;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Gives each test a program folder, a shop in it and a running FTP server; the test supplies the
// web server. WriteShop comes first, then Check, whose report is read from the result's standard
// output. A test that needs another script writes export.osf again after WriteShop.
class ShopCheck : public ProgramCommand {
 protected:
  // The password and the web address are parameters so that a test can spoil one point and leave
  // the others good.
  void WriteShop(const std::string& password, const std::string& web) {
    home.Write("shop/server.ini", "[Server]\r\nWWW_Server=" + web +
                                      "\r\nFTP_Server=127.0.0.1:" + std::to_string(ftp.Port()) +
                                      "\r\nFTP_UserName=" + ftp.User() +
                                      "\r\nFTP_Password=" + password + "\r\n");
    // Dial-up is switched off here. The dial-up test below leaves these two switches out and gets
    // a point about the phone book entry.
    home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\nProxy_Passive=1\r\n");
    // The upload's source exists, so its point ends with the path. When it is missing, the report
    // adds a note that the file is not there now.
    home.Write("shop/objednavka.txt", "objednávka");
    // One download, one upload and one page call, so a check that really ran the script would
    // leave a trace in the shop folder, on the FTP server or among the web requests.
    home.Write("export.osf",
               Utf8ToCp1250("Prikaz_S=1;Stáhnout ceník;1;cenik.txt;<workspace>cenik.txt\r\n"
                            "Prikaz_U=2;Odeslat objednávku;1;<workspace>objednavka.txt;"
                            "objednavka.txt\r\n"
                            "Prikaz_I=3;Import;1;import.php?pass=***\r\n"));
  }
  Result Check() const { return Run("--check export.osf SHOPDIR='" + (home / "shop") + "'"); }

  testing_support::FtpServer ftp;
};

TEST_F(ShopCheck, AGoodShopIsOkOnEveryPointAndNothingMoves) {
  testing_support::ShopHttpServer web;
  // The file to download is really there, so its absence from the shop folder afterwards cannot
  // come from a failed transfer.
  testing_support::WriteFileBytes(ftp.Root() / "cenik.txt", "ceník");
  WriteShop(ftp.Password(), web.HostPort());
  TOptions options;
  // With logging on, the missing log at the end is the check's doing and not the result of a
  // setting.
  options.SaveLog = true;
  const std::string record = EncodeOptionsRecord(options);
  home.Write("Tranzo.cfg", record);
  const Result r = Check();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The points that end in a line break must have nothing after them; the others leave the rest of
  // the line open. A 404 for the root page still counts as good, since it proves that the server
  // answers.
  for (const std::string& point :
       {std::string("ok: nastavení programu ve složce ") + home.Folder() + "\n",
        "ok: složka prodejny " + (home / "shop"), "ok: skript " + (home / "export.osf"),
        "ok: přístup prodejny " + (home / "shop/server.ini"),
        "ok: cesta příkazu „Stáhnout ceník“ <workspace>cenik.txt → " + (home / "shop/cenik.txt"),
        "ok: cesta příkazu „Odeslat objednávku“ <workspace>objednavka.txt → " +
            (home / "shop/objednavka.txt") + "\n",
        "ok: přihlášení k serveru 127.0.0.1:" + std::to_string(ftp.Port()) + " jako " + ftp.User(),
        "ok: webový server http://" + web.HostPort() + "/ (odpověď 404)"})
    EXPECT_THAT(r.out, HasSubstr(point));
  // Looking for expected points cannot notice an extra failed one; this does.
  EXPECT_THAT(r.out, Not(HasSubstr("SELHALO")));
  EXPECT_EQ(testing_support::LastLineOf(r.out),
            "Kontrola nastavení prodejny: vše v pořádku. (stav 0)");
  // Nothing was transferred, no page of the shop was called, no setting or log was written.
  EXPECT_FALSE(std::filesystem::exists(home / "shop/cenik.txt"));
  EXPECT_FALSE(std::filesystem::exists(ftp.Root() / "objednavka.txt"));
  const auto requests = web.Requests();
  // The single request is the probe of the root page, so the script's import.php was not called.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/");
  EXPECT_EQ(testing_support::ReadFileOr(home / "Tranzo.cfg"), record);
  for (const char* name : {"Tranzo.ini", "Tranzo.log.htm"})
    EXPECT_FALSE(std::filesystem::exists(home / name)) << name;
}

TEST_F(ShopCheck, EachFailureIsReportedWithItsCause) {
  testing_support::ShopHttpServer web;
  // No server is started on this port, so connecting to it fails.
  const std::string closed = "127.0.0.1:" + std::to_string(testing_support::FreePort());
  // Each row spoils exactly one point, which is why the last line must count 1 failure in both.
  const struct {
    const char* name;
    std::string password;
    std::string web;
    std::string failure;
  } cases[] = {
      {"wrong password", "spatne heslo", web.HostPort(),
       "SELHALO: přihlášení k serveru 127.0.0.1:" + std::to_string(ftp.Port()) + " jako " +
           ftp.User() + ": "},
      {"unreachable web server", ftp.Password(), closed,
       "SELHALO: webový server http://" + closed + "/: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteShop(c.password, c.web);
    const Result r = Check();
    EXPECT_EQ(r.code, 3) << r.out;
    // The text looked for ends where the cause begins. The line break must lie more than 3
    // characters further on, so a cause of at least 4 characters is required.
    const std::size_t at = r.out.find(c.failure);
    ASSERT_NE(at, std::string::npos) << r.out;
    // The cause follows on the same line.
    EXPECT_GT(r.out.find('\n', at), at + c.failure.size() + 3) << r.out;
    EXPECT_EQ(testing_support::LastLineOf(r.out),
              "Kontrola nastavení prodejny: selhalo bodů: 1. (stav 3)");
  }
  // The server's own reply has to reach the report: 530 is the FTP code for a refused login.
  WriteShop("spatne heslo", web.HostPort());
  EXPECT_THAT(Check().out, HasSubstr(" jako " + ftp.User() + ": 530 "));
}

TEST_F(ShopCheck, PathsTheScriptNamesAreResolved) {
  testing_support::ShopHttpServer web;
  WriteShop(ftp.Password(), web.HostPort());
  // Replaces the script that WriteShop wrote. The first command names a folder that does not
  // exist, the second a drive that cannot be resolved, and the third a source file that is
  // missing; only the first two count as failures.
  home.Write("export.osf",
             Utf8ToCp1250("Prikaz_S=1;Stáhnout;1;cenik.txt;<workspace>chybi\\cenik.txt\r\n"
                          "Prikaz_D=1;Na disk;1;cenik.txt;Q:\\cenik.txt\r\n"
                          "Prikaz_U=2;Poslat;1;<workspace>neni-ted.txt;neni.txt\r\n"));
  const Result r = Check();
  EXPECT_EQ(r.code, 3);
  // <workspace> stands for the shop folder and the backslash becomes a path separator, so the
  // folder looked for is shop/chybi. The download's target file need not exist, but its folder
  // must.
  EXPECT_THAT(r.out, HasSubstr("SELHALO: cesta příkazu „Stáhnout“ <workspace>chybi\\cenik.txt: "
                               "složka " +
                               (home / "shop/chybi") + " neexistuje"));
  EXPECT_THAT(r.out, HasSubstr("SELHALO: cesta příkazu „Na disk“ Q:\\cenik.txt: Jednotka Q:"));
  // A file the shop application writes just before the run need not be there yet.
  EXPECT_THAT(r.out, HasSubstr("ok: cesta příkazu „Poslat“ <workspace>neni-ted.txt → " +
                               (home / "shop/neni-ted.txt") + " (soubor teď neexistuje)"));
  EXPECT_EQ(testing_support::LastLineOf(r.out),
            "Kontrola nastavení prodejny: selhalo bodů: 2. (stav 3)");
}

TEST_F(ShopCheck, AMissingShopOrScriptEndsTheCheck) {
  // WriteShop is not called, so neither the shop folder nor a script exists yet, and the check
  // stops at the shop.
  const Result noShop = Run("--check export.osf SHOPDIR='" + (home / "nikde") + "'");
  EXPECT_EQ(noShop.code, 3);
  EXPECT_THAT(noShop.out, HasSubstr("SELHALO: prodejna: Výměnu dat nelze provést, neplatná cesta"));
  // With the shop folder in place, the second run gets past that point and fails at the script
  // instead.
  std::filesystem::create_directory(home / "shop");
  const Result noScript = Run("--check chybi.osf SHOPDIR='" + (home / "shop") + "'");
  EXPECT_EQ(noScript.code, 3);
  EXPECT_THAT(noScript.out, HasSubstr("SELHALO: skript "));
  EXPECT_THAT(noScript.out, HasSubstr("chybi.osf: soubor neexistuje"));
  // Failed points belong to the report on standard output; standard error stays empty.
  EXPECT_THAT(noScript.err, IsEmpty());
}

}  // namespace

namespace {

// An SFTP shop: the login goes as far as the server's word on the account, and a server whose
// key nobody vouches for is a failed point, never a question left unanswered.
TEST(ShopCheckSftp, LogsInOverSftp) {
  if (!std::filesystem::exists(program_command::kProgram)) GTEST_SKIP() << "not built";
  std::string why;
  const auto server = testing_support::StartSshd(why);
  if (!server) GTEST_SKIP() << "sshd cannot run here: " << why;
  ProgramHome home;
  home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n");
  home.Write("export.osf", "Prikaz_S=1;Stahni;1;cenik.txt;<workspace>cenik.txt\r\n");
  // The known_hosts form for a port other than 22: the host in brackets, the port, then the key.
  const std::string known =
      "[127.0.0.1]:" + std::to_string(server->Port()) + " " + server->HostKey() + "\n";
  // The last row has the right password and an empty known_hosts, so only the key can make it
  // fail.
  const struct {
    const char* name;
    std::string password;
    std::string knownHosts;
    std::string point;
  } cases[] = {
      {"good", server->Password(), known,
       "ok: přihlášení k serveru sftp://" + server->Address() + " jako " + server->User() + "\n"},
      {"wrong password", "spatne", known,
       "SELHALO: přihlášení k serveru sftp://" + server->Address() + " jako " + server->User() +
           ": "},
      {"unknown key", server->Password(), "", "není uveden v souboru known_hosts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each row, so one row's keys cannot help the next, and the comparison at the
    // end has a known starting point.
    home.Write("known_hosts", c.knownHosts);
    home.Write("shop/server.ini", "[Server]\r\nFTP_Server=sftp://" + server->Address() +
                                      "\r\nFTP_UserName=" + server->User() +
                                      "\r\nFTP_Password=" + c.password + "\r\n");
    // env removes the display variables, so the program finds no desktop to open a window on. exec
    // puts the program in the shell's place, so the status waited for is its own. Standard error
    // is dropped, which leaves only the report in the output.
    testing_support::ChildProcess child(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
         "/bin/sh", "-c",
         "exec '" + program_command::kProgram + "' --check export.osf SHOPDIR='" + (home / "shop") +
             "' 2>/dev/null"},
        {"TRANZO_HOME=" + home.Folder(), "TRANZO_REGISTRY=" + (home / "registry.ini")});
    // The output is read before the wait, since a program blocked on a full pipe would not exit.
    const std::string out = child.ReadRest(std::chrono::seconds(60));
    // The expected status follows from the row's text: 0 if it begins with "ok:", otherwise 3. The
    // unknown key row has only a piece of the message and so expects 3 too.
    EXPECT_EQ(child.Wait(), c.point.rfind("ok:", 0) == 0 ? 0 : 3) << out;
    EXPECT_THAT(out, HasSubstr(c.point));
    // Nothing moved, and the key nobody vouched for was not stored.
    EXPECT_FALSE(std::filesystem::exists(home / "shop/cenik.txt"));
    EXPECT_EQ(testing_support::ReadFileOr(home / "known_hosts"), c.knownHosts);
  }
}

}  // namespace

namespace {

// The automatic dial a shop asks for: an entry nobody would choose is a failed point, as the run
// would end with status 4; nothing is dialled by the check.
TEST(ShopCheckDialUp, TheEntryToDialIsInThePhoneBook) {
  if (!std::filesystem::exists(program_command::kProgram)) GTEST_SKIP() << "not built";
  dialup_test::SimHome home;
  // The simulated phone book holds a single entry, Obchod.
  home.Scenario({"entry|Obchod|jan|tajne", "step|Obchod|0|14|0"});
  // The shop names no server and the script has no transfer, so the dial-up name is all that
  // differs between the rows and decides the status.
  testing_support::WriteFileBytes(home.Path() / "shop/server.ini", "[Server]\r\n");
  testing_support::WriteFileBytes(home.Path() / "export.osf", "Prikaz0=0;Poznamka;1\r\n");
  // "obchod" must find "Obchod": the name is matched without regard to case, and the report shows
  // the phone book's spelling. An empty name and an unknown one fail with different messages.
  const struct {
    const char* name;
    const char* dialUpName;
    std::string point;
  } cases[] = {
      {"known entry", "obchod", "ok: vytáčené připojení před výměnou: vytočí se „Obchod“"},
      {"no entry", "", "SELHALO: vytáčené připojení před výměnou: kvelto2.ini nejmenuje položku"},
      {"unknown entry", "Jinde", "SELHALO: vytáčené připojení před výměnou: položka „Jinde“ není"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::WriteFileBytes(home.Path() / "kvelto2.ini",
                                    std::string("[Net]\r\nDialUp_Name=") + c.dialUpName + "\r\n");
    testing_support::ChildProcess child(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
         "/bin/sh", "-c",
         "exec '" + program_command::kProgram + "' --check export.osf SHOPDIR=shop 2>/dev/null"},
        {"TRANZO_REGISTRY=" + (home / "registry.ini")});
    const std::string out = child.ReadRest(std::chrono::seconds(60));
    EXPECT_EQ(child.Wait(), c.point.rfind("ok:", 0) == 0 ? 0 : 3) << out;
    EXPECT_THAT(out, HasSubstr(c.point));
    // The journal of dial calls must be empty in the good row too, where the entry was found and
    // could have been dialled.
    EXPECT_THAT(home.Journal("RasDialA"), IsEmpty());
  }
}

}  // namespace
