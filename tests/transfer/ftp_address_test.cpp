#include "transfer/ftp_address.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

struct AddressCase {
  const char* name;
  TRemoteNameUse use;
  const char* server;
  const char* remotePath;
  // expected
  const char* host;
  const char* user;
  const char* password;
  const char* path;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(FtpAddressTest, SplitsRemoteName) {
  const AddressCase& c = GetParam();
  TFtpSite site{c.server, c.remotePath, "shop", "secret"};
  TFtpAddress a = FtpAddressOf(c.name, site, c.use);
  EXPECT_EQ(a.Host, c.host) << c.name;
  EXPECT_EQ(a.UserName, c.user) << c.name;
  EXPECT_EQ(a.Password, c.password) << c.name;
  EXPECT_EQ(a.Path, c.path) << c.name;
}

using U = TRemoteNameUse;
const AddressCase kCases[] = {
    // Plain names lie under the shop's folder; download and upload drop one leading "/".
    {"texts/a.txt", U::Download, "ftp.shop.cz", "/obchod", "ftp.shop.cz", "shop", "secret",
     "/obchod/texts/a.txt"},
    {"/texts/a.txt", U::Download, "ftp.shop.cz", "/obchod/", "ftp.shop.cz", "shop", "secret",
     "/obchod/texts/a.txt"},
    {"/texts/a.txt", U::Upload, "ftp.shop.cz", "/obchod", "ftp.shop.cz", "shop", "secret",
     "/obchod/texts/a.txt"},
    {"texts/a.txt", U::Upload, "ftp.shop.cz", "/obchod", "ftp.shop.cz", "shop", "secret",
     "/obchod/texts/a.txt"},
    // Only one "/" goes.
    {"//texts/a.txt", U::Upload, "ftp.shop.cz", "", "ftp.shop.cz", "shop", "secret",
     "/texts/a.txt"},
    // Delete and batch take the name as written.
    {"/texts/a.txt", U::Delete, "ftp.shop.cz", "/obchod", "ftp.shop.cz", "shop", "secret",
     "/obchod//texts/a.txt"},
    {"/texts/a.txt", U::Batch, "ftp.shop.cz", "", "ftp.shop.cz", "shop", "secret", "/texts/a.txt"},
    {"texts/a.txt", U::Batch, "ftp.shop.cz", "obchod", "ftp.shop.cz", "shop", "secret",
     "obchod/texts/a.txt"},
    // Without a shop folder a plain name stays relative, also for a download.
    {"texts/a.txt", U::Download, "ftp.shop.cz", "", "ftp.shop.cz", "shop", "secret", "texts/a.txt"},
    {"/texts/a.txt", U::Download, "ftp.shop.cz", "", "ftp.shop.cz", "shop", "secret",
     "texts/a.txt"},
    // A relative shop folder becomes absolute for a download only.
    {"a.txt", U::Download, "ftp.shop.cz", "obchod", "ftp.shop.cz", "shop", "secret",
     "/obchod/a.txt"},
    {"a.txt", U::Upload, "ftp.shop.cz", "obchod", "ftp.shop.cz", "shop", "secret", "obchod/a.txt"},
    // The shop's server keeps its own port.
    {"a.txt", U::Upload, "127.0.0.1:2121", "/x/", "127.0.0.1:2121", "shop", "secret", "/x/a.txt"},
    // A full URL names its server, path and credentials; the shop folder does not apply.
    {"ftp://jan:heslo@ftp.shop.cz/data/b.txt", U::Download, "ftp.shop.cz", "/obchod", "ftp.shop.cz",
     "jan", "heslo", "/data/b.txt"},
    {"ftp://jan@ftp.shop.cz/data/b.txt", U::Batch, "ftp.shop.cz", "/obchod", "ftp.shop.cz", "jan",
     "secret", "/data/b.txt"},
    {"ftp://FTP.Shop.cz/b.txt", U::Delete, "ftp.shop.cz:21", "/obchod", "FTP.Shop.cz", "shop",
     "secret", "/b.txt"},
    // An explicit port of an ftp URL is honoured; any other scheme's port is not FTP's.
    {"ftp://127.0.0.1:2121/b.txt", U::Upload, "127.0.0.1:2121", "", "127.0.0.1:2121", "shop",
     "secret", "/b.txt"},
    {"FTP://jan:h@127.0.0.1:2121/b.txt", U::Download, "x", "", "127.0.0.1:2121", "jan", "h",
     "/b.txt"},
    {"http://ftp.shop.cz:8080/b.txt", U::Download, "ftp.shop.cz", "", "ftp.shop.cz", "shop",
     "secret", "/b.txt"},
    // A URL without a path leaves the path empty.
    {"ftp://ftp.shop.cz", U::Download, "ftp.shop.cz", "/obchod", "ftp.shop.cz", "shop", "secret",
     ""},
    // The shop's credentials never go to another server.
    {"ftp://other.cz/b.txt", U::Download, "ftp.shop.cz", "/obchod", "other.cz", "", "", "/b.txt"},
    {"ftp://anna@other.cz/b.txt", U::Upload, "ftp.shop.cz", "", "other.cz", "anna", "", "/b.txt"},
    // The schemes that ask for TLS go with the host to the client.
    {"a.txt", U::Upload, "ftpes://ftp.shop.cz:2121", "/x/", "ftpes://ftp.shop.cz:2121", "shop",
     "secret", "/x/a.txt"},
    {"ftps://jan@other.cz:990/b.txt", U::Download, "ftp.shop.cz", "", "ftps://other.cz:990", "jan",
     "", "/b.txt"},
    // A plain URL to the shop's protected server does not log in to it in the clear.
    {"ftp://ftp.shop.cz/b.txt", U::Download, "ftpes://ftp.shop.cz", "", "ftpes://ftp.shop.cz",
     "shop", "secret", "/b.txt"},
    // sftp:// goes with the host and its port to the transfers, which pick the SFTP client.
    {"a.txt", U::Download, "sftp://ssh.shop.cz:2222", "/www/", "sftp://ssh.shop.cz:2222", "shop",
     "secret", "/www/a.txt"},
    {"sftp://eva:pw@other.cz:2200/in/b.txt", U::Batch, "ftp.shop.cz", "", "sftp://other.cz:2200",
     "eva", "pw", "/in/b.txt"},
    // Nor does a plain URL go in the clear to a shop reached over SFTP: its account is an SSH
    // one.
    {"ftp://ssh.shop.cz/b.txt", U::Download, "sftp://ssh.shop.cz:2222", "",
     "sftp://ssh.shop.cz:2222", "shop", "secret", "/b.txt"},
};

TEST(TakeSftpScheme, TellsSftpServersAndLeavesTheOthers) {
  const struct {
    const char* server;
    bool sftp;
    const char* rest;
  } cases[] = {
      {"sftp://ssh.shop.cz", true, "ssh.shop.cz"},
      {"SFTP://jan@ssh.shop.cz:2222/www", true, "ssh.shop.cz:2222"},
      {"ftp://ftp.shop.cz", false, "ftp://ftp.shop.cz"},
      {"ftpes://ftp.shop.cz", false, "ftpes://ftp.shop.cz"},
      {"ftp.shop.cz:21", false, "ftp.shop.cz:21"},
  };
  for (const auto& c : cases) {
    std::string server = c.server;
    EXPECT_EQ(TakeSftpScheme(server), c.sftp) << c.server;
    EXPECT_EQ(server, c.rest) << c.server;
  }
}

std::string CaseName(const testing::TestParamInfo<AddressCase>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char* p = info.param.name; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Names, FtpAddressTest, testing::ValuesIn(kCases), CaseName);

TEST(FtpProxyString, HostOfProxyWithFtpPort) {
  struct {
    const char* proxy;
    bool use;
    const char* port;
    const char* expected;
  } cases[] = {
      {"proxy.cz", true, "2121", "proxy.cz:2121"},
      {"http://proxy.cz:8080/", true, "2121", "proxy.cz:2121"},
      {"proxy.cz:8080", true, "21", "proxy.cz:21"},
      {"proxy.cz", false, "2121", ""},
      {"", true, "2121", ""},
      // No FTP port: the client then connects directly.
      {"proxy.cz", true, "", "proxy.cz:"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FtpProxyString(c.proxy, c.use, c.port), c.expected) << c.proxy;
}

}  // namespace
