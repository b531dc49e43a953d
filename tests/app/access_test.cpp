#include <gtest/gtest.h>

#include "app/access.h"
#include "app/program.h"
#include "support/expect_error.h"
#include "support/program_hooks.h"
#include "support/recording_ui.h"
#include "util/text.h"

namespace {

using testing_support::ExpectError;

TEST(ResolvePath, ReplacesTheFirstPlaceholderAndExpandsUnderTheProgramFolder) {
  ProgramHome home;
  const std::string folder = home.Folder();
  const struct {
    const char* workspace;
    const char* path;
    std::string expected;
  } cases[] = {
      {"c:\\shop", "<workspace>\\data\\x.txt", "c:\\shop\\\\data\\x.txt"},
      {"c:\\shop", "<workspace>data\\x.txt", "c:\\shop\\data\\x.txt"},
      {"c:\\shop\\", "<WORKSPACE>x.txt", "c:\\shop\\x.txt"},
      {"c:\\shop", "<Workspace>a<workspace>b", "c:\\shop\\a<workspace>b"},
      {"c:\\shop", "\\abs\\x.txt", "\\abs\\x.txt"},
      {"c:\\shop", "d:\\x.txt", "d:\\x.txt"},
      {"", "<workspace>data\\x.txt", folder + "/data/x.txt"},
      {"", "Tranzo.cfg", folder + "/Tranzo.cfg"},
      {"Workspaces\\12", "<workspace>x.txt", folder + "/Workspaces/12/x.txt"},
      // A workspace of this system: the whole name in its form.
      {"/srv/shop", "<workspace>\\data\\l1.txt", "/srv/shop/data/l1.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolvePath(c.workspace, c.path), c.expected) << c.workspace << " " << c.path;
}

TEST(WorkspacesRoot, ComesFromTheShopApplicationsRegistryKey) {
  ProgramHome home;
  EXPECT_EQ(ReadWorkspacesRoot(), "");  // no registry file
  home.SetWorkspacesRoot("/srv/kvelto");
  EXPECT_EQ(ReadWorkspacesRoot(), "/srv/kvelto");
  home.Write("registry.ini", "[Software\\Jiny]\r\nWorkspacesRoot=/x\r\n");
  EXPECT_EQ(ReadWorkspacesRoot(), "");
  EXPECT_EQ(WorkspacesRootDir(""), "");
  EXPECT_EQ(WorkspacesRootDir("c:\\k"), "c:\\k\\");
  EXPECT_EQ(WorkspacesRootDir("c:\\k\\"), "c:\\k\\");
}

class AccessTest : public testing::Test {
 protected:
  AccessTest() : program(ui) {
    program.WorkspacePath = home / "shop";
    hooks.AttachTo(program);
    hooks.DebugTraceHook = [this](const std::string& line) { trace.push_back(line); };
  }
  void ServerIni(const std::string& lines) const {
    home.Write("shop/server.ini", "[Server]\r\n" + lines);
  }

  ProgramHome home;
  RecordingUi ui;
  TProgram program;
  testing_support::ProgramHooks hooks;
  std::vector<std::string> trace;
};

struct ServerCase {
  const char* label;
  const char* ini;  // lines of section [Server]
  const char* server;
  const char* remotePath;
  const char* ftpServer;
  const char* ftpRemotePath;
};

// Parameterized test names show the case label.
void PrintTo(const ServerCase& c, std::ostream* os) {
  *os << c.label;
}

class ServerSplit : public AccessTest, public testing::WithParamInterface<ServerCase> {};

TEST_P(ServerSplit, FillsServersAndPaths) {
  const ServerCase& c = GetParam();
  program.Soubor.RemotePath = "/from/script/";
  program.Soubor.FTPRemotePath = "/from/script/";
  ServerIni(c.ini);
  NactiVlastnostiPristupu(program);
  const TSoubor& s = program.Soubor;
  EXPECT_EQ(s.Server, c.server);
  EXPECT_EQ(s.RemotePath, c.remotePath);
  EXPECT_EQ(s.FTPServer, c.ftpServer);
  EXPECT_EQ(s.FTPRemotePath, c.ftpRemotePath);
  EXPECT_TRUE(s.AccessLoaded);
}

INSTANTIATE_TEST_SUITE_P(
    Server, ServerSplit,
    testing::Values(
        ServerCase{"BackslashFolder", "WWW_Server=www.shop.cz\\eshop\\\r\n", "www.shop.cz",
                   "/eshop/", "www.shop.cz", "/eshop/"},
        ServerCase{"DashTakesTheFtpPath",
                   "WWW_Server=www.shop.cz\r\nFTP_Path=www\\eshop\r\nWWW_Path=-\r\n", "www.shop.cz",
                   "www/eshop/", "www.shop.cz", "www/eshop/"},
        ServerCase{"PortStaysWithTheWebHostOnly", "WWW_Server=www.shop.cz:8080/eshop/\r\n",
                   "www.shop.cz:8080", "/eshop/", "www.shop.cz", "/eshop/"},
        ServerCase{"PortWithoutPathNotCarriedToFtp", "WWW_Server=www.shop.cz:8080\r\n",
                   "www.shop.cz:8080", "", "www.shop.cz", ""},
        ServerCase{"ExplicitFtpServerKeepsItsPort",
                   "WWW_Server=http://jan:heslo@www.shop.cz/a/\r\n"
                   "FTP_Server=ftp.shop.cz:2121\\www\r\n",
                   "www.shop.cz", "/a/", "ftp.shop.cz:2121", "/www/"},
        ServerCase{"NoPathsAnywhere", "WWW_Server=www.shop.cz\r\nFTP_Server=ftp.shop.cz\r\n",
                   "www.shop.cz", "", "ftp.shop.cz", ""},
        ServerCase{"FtpPathFromTheWebPath",
                   "WWW_Server=www.shop.cz/eshop\r\nFTP_Server=ftp.shop.cz\r\nWWW_Path=/jina\r\n",
                   "www.shop.cz", "/eshop", "ftp.shop.cz", "/eshop/"},
        ServerCase{"KeyPathsGetSlashes",
                   "WWW_Server=www.shop.cz\r\nFTP_Path=data\r\nWWW_Path=web\\x\r\n", "www.shop.cz",
                   "web/x", "www.shop.cz", "data/"},
        ServerCase{"EmptyServerIni", "", "", "", "", ""},
        // The schemes that ask for TLS stay, with the port and without a user.
        ServerCase{"HttpsKeepsSchemeAndPort",
                   "WWW_Server=HTTPS://jan@www.shop.cz:8443/eshop/\r\nFTP_Server=ftp.shop.cz\r\n",
                   "https://www.shop.cz:8443", "/eshop/", "ftp.shop.cz", "/eshop/"},
        ServerCase{"HttpsWithoutPath", "WWW_Server=https://www.shop.cz\r\n", "https://www.shop.cz",
                   "", "www.shop.cz", ""},
        ServerCase{"ExplicitFtpsWithPath",
                   "WWW_Server=https://www.shop.cz/a/\r\nFTP_Server=ftpes://ftp.shop.cz\\www\r\n",
                   "https://www.shop.cz", "/a/", "ftpes://ftp.shop.cz", "/www/"},
        ServerCase{"ImplicitFtpsWithoutPath",
                   "WWW_Server=www.shop.cz\r\nFTP_Server=ftps://u:p@ftp.shop.cz:9990\r\n",
                   "www.shop.cz", "", "ftps://ftp.shop.cz:9990", ""},
        ServerCase{"SftpKeepsSchemeAndPortWithAPath",
                   "WWW_Server=www.shop.cz\r\nFTP_Server=sftp://u@ssh.shop.cz:2222/www\r\n",
                   "www.shop.cz", "", "sftp://ssh.shop.cz:2222", "/www/"},
        ServerCase{"PlainFtpSchemeIsDroppedWithAPath",
                   "WWW_Server=www.shop.cz\r\nFTP_Server=ftp://ftp.shop.cz/www\r\n", "www.shop.cz",
                   "", "ftp.shop.cz", "/www/"}),
    [](const testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.label); });

TEST_F(AccessTest, ReadsCredentialsAndTheShopApplicationsNetSettings) {
  ServerIni(
      "WWW_Server=www.shop.cz\\eshop\\\r\nFTP_UserName=shop\r\nFTP_Password=ftpheslo\r\n"
      "TLS_Certificate_SHA256=AB:CD\r\n"
      "FTP_Encrypting=1\r\nKveltoPassword=spravce\r\n");
  home.Write("kvelto2.ini",
             "[Global]\r\nClient_Version=2.5.17 beta\r\n"
             "[Net]\r\nDialUp_Password=dp\r\nProxy_Address=proxy.cz\r\nProxy_Enabled=1\r\n"
             "Proxy_Passive=2\r\nProxy_HTTP_Port=3128\r\nProxy_FTP_Port=2121\r\n"
             "DialUp_UserName=du\r\nDialUp_Enabled=0\r\nAutoDial=x\r\nDialUp_Name=Modem\r\n");
  NactiVlastnostiPristupu(program);
  const TSoubor& s = program.Soubor;
  EXPECT_EQ(ui.ServerLabel, "www.shop.cz/eshop/");  // converted, not yet split
  EXPECT_EQ(s.UserName, "shop");
  EXPECT_EQ(s.Password, "ftpheslo");
  EXPECT_EQ(s.TlsPins, "AB:CD");
  EXPECT_TRUE(s.Encrypting);
  EXPECT_EQ(s.ShopPassword, "spravce");
  EXPECT_EQ(s.ClientVersion.Version, 2);
  EXPECT_EQ(s.ClientVersion.Subversion, 5);
  EXPECT_EQ(s.ClientVersion.Build, 17);
  EXPECT_EQ(s.DialUpPassword, "dp");
  EXPECT_EQ(s.Proxy, "proxy.cz");
  EXPECT_TRUE(s.UseProxy);
  EXPECT_TRUE(s.Passive);
  EXPECT_EQ(s.HTTPPort, "3128");
  EXPECT_EQ(s.FTPPort, "2121");
  EXPECT_EQ(s.DialUpUserName, "du");
  EXPECT_FALSE(s.DialUpEnabled);
  EXPECT_TRUE(s.AutoDial);  // not a number: the default
  EXPECT_EQ(s.DialUpName, "Modem");
  EXPECT_EQ(trace, (std::vector<std::string>{"Function NactiVlastnostiPristupu",
                                             "WorkspacePath = " + program.WorkspacePath,
                                             "FTP_Server = www.shop.cz", "FTP_Path = /eshop/"}));
}

TEST_F(AccessTest, SftpKeyFileIsFoundInTheWorkspaceOrElseInTheProgramFolder) {
  home.Write("shop/keys/id_shop", "key");
  const struct {
    const char* written;
    std::string expected;
  } cases[] = {
      {"keys\\id_shop", home.Folder() + "/shop/keys/id_shop"},
      {"keys\\id_elsewhere", home.Folder() + "/keys/id_elsewhere"},
      {"/etc/tranzo/id_shop", "/etc/tranzo/id_shop"},
      {"", ""},
  };
  for (const auto& c : cases) {
    ServerIni(std::string("FTP_Server=sftp://ssh.shop.cz\r\nSFTP_KeyFile=") + c.written +
              "\r\nSFTP_KeyPassphrase=tajne\r\nSFTP_HostKey_SHA256=SHA256:abc\r\n");
    NactiVlastnostiPristupu(program);
    EXPECT_EQ(program.Soubor.SftpKeyFile, c.expected) << c.written;
    EXPECT_EQ(program.Soubor.SftpKeyPassphrase, "tajne");
    EXPECT_EQ(program.Soubor.SftpHostKeyPins, "SHA256:abc");
  }
}

TEST_F(AccessTest, WithoutKvelto2TheNetSettingsTakeTheirDefaults) {
  ServerIni("WWW_Server=www.shop.cz\r\n");
  TSoubor& s = program.Soubor;
  s.Proxy = "stary";
  s.UseProxy = s.Passive = true;
  s.ClientVersion = {9, 9, 9, "9.9.9"};
  NactiVlastnostiPristupu(program);
  EXPECT_TRUE(s.DialUpEnabled);
  EXPECT_TRUE(s.AutoDial);
  EXPECT_FALSE(s.UseProxy);
  EXPECT_FALSE(s.Passive);
  EXPECT_EQ(s.Proxy, "");
  EXPECT_EQ(s.ClientVersion.Version, 2);
  EXPECT_EQ(s.ClientVersion.Subversion, 0);
  EXPECT_EQ(s.ClientVersion.Build, 0);
  EXPECT_FALSE(s.Encrypting);
}

TEST_F(AccessTest, DefaultShopPasswordIsAnInstallationSetting) {
  ServerIni("WWW_Server=www.shop.cz\r\n");
  NactiVlastnostiPristupu(program);
  EXPECT_EQ(program.Soubor.ShopPassword, "");  // nothing built in

  home.Write("Tranzo.ini", "[Shop]\r\nDefaultPassword=instalace\r\n");
  NactiVlastnostiPristupu(program);
  EXPECT_EQ(program.Soubor.ShopPassword, "instalace");
}

TEST_F(AccessTest, BadClientVersionEndsTheRead) {
  ServerIni("WWW_Server=www.shop.cz\r\n");
  home.Write("kvelto2.ini", "[Global]\r\nClient_Version=dva\r\n");
  EXPECT_THROW(NactiVlastnostiPristupu(program), EConvertError);
  EXPECT_FALSE(program.Soubor.AccessLoaded);
}

TEST_F(AccessTest, MissingServerIniChangesNothingOutsideTheUnattendedRun) {
  program.Soubor.Server = "ze skriptu";
  NactiVlastnostiPristupu(program);
  EXPECT_EQ(program.Soubor.Server, "ze skriptu");
  EXPECT_FALSE(program.Soubor.AccessLoaded);
  EXPECT_FALSE(ui.ServerLabel.has_value());

  program.AutoRunActive = true;
  ExpectError<EConnectionParamsNotFound>(
      [&] { NactiVlastnostiPristupu(program); },
      "Nenalezen soubor s parametry připojení k síti: " + program.WorkspacePath + "\\server.ini");
}

TEST_F(AccessTest, ShopIdWorkspaceUnderTheRoot) {
  home.SetWorkspacesRoot(home.Folder() + "/kvelto");
  home.Write("kvelto/Workspaces/12/server.ini", "[Server]\r\nWWW_Server=shop12.cz\r\n");
  program.WorkspacePath = WorkspacesRootDir(ReadWorkspacesRoot()) + "Workspaces\\12";
  NactiVlastnostiPristupu(program);
  EXPECT_EQ(program.Soubor.Server, "shop12.cz");
}

}  // namespace
