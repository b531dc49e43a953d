// Transfers through a NAT firewall with Linux's FTP connection-tracking helper
// (tests/fixtures/conntrack_relay.py, 127.0.0.3): the helper reads a passive reply only at the
// start of a segment, so a 227 that follows other replies in one segment opens no way to the
// data port and the data connection is refused. pyftpdlib, behind it, answers commands sent
// together in one segment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/ftp_server.h"
#include "support/process.h"
#include "transfer_run.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::ChildProcess;
using testing_support::FixturePath;
using testing_support::FtpServer;
using testing_support::kPython;
using testing_support::ReadFileOr;
using testing_support::TempDir;
using transfer_test::Cmd;
using transfer_test::kOk;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

class ConntrackFirewall {
 public:
  explicit ConntrackFirewall(int targetPort)
      : process_(std::vector<std::string>{kPython, FixturePath("conntrack_relay.py"),
                                          "--target-port", std::to_string(targetPort), "--log",
                                          log_ / "firewall.log"}),
        port_(process_.WaitForPort()) {}
  std::string Address() const { return "127.0.0.3:" + std::to_string(port_); }
  // "MISSED <reply>" for each passive reply the helper could not read.
  std::string Log() const { return ReadFileOr(log_.Path() / "firewall.log"); }

 private:
  TempDir log_;
  ChildProcess process_;
  int port_;
};

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string Content(int i) {
  return std::string(5000 + 313 * static_cast<std::size_t>(i), static_cast<char>('k' + i));
}

// Four downloads by list, a single download and a single upload, each at its first attempt,
// on one connection and on eight.
TEST(ConntrackHelper, EveryPassiveReplyOpensItsDataPort) {
  for (int connections : {1, 8}) {
    SCOPED_TRACE(connections);
    FtpServer server;
    const ConntrackFirewall firewall(server.Port());
    std::vector<std::string> lines;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "c" + std::to_string(i) + ".txt";
      testing_support::WriteFileBytes(server.Root() / name, Content(i));
      lines.push_back(name + ";data\\" + name);
    }
    std::filesystem::create_directory(server.Root() / "prijem");
    TransferRun f;
    f.Connections = connections;
    f.PutLocal("get.lst", Join(lines));
    f.PutLocal("up.txt", Content(7));
    f.RunScript({"FTPServer=" + firewall.Address(), "FTP Vzdalena cesta=", "Jmeno=" + server.User(),
                 "Heslo=" + server.Password(), "PasivniMod=1"},
                WithResult({Cmd(15, "Stahování", "get.lst", "got.txt"),
                            Cmd(1, "Stáhni", "c2.txt", "jeden.txt"),
                            Cmd(2, "Pošli", "up.txt", "prijem/up.txt")}));
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(f.Local("data/c" + std::to_string(i) + ".txt"), Content(i)) << i;
    EXPECT_EQ(f.Local("jeden.txt"), Content(2));
    EXPECT_EQ(ReadFileOr(server.Root() / "prijem/up.txt"), Content(7));
    EXPECT_EQ(f.Local("got.txt"), Join(lines));
    const auto log = f.Lines();
    EXPECT_THAT(log, Contains(kOk));
    EXPECT_THAT(log, Not(Contains(HasSubstr("Neúspěšně")))) << testing::PrintToString(log);
    EXPECT_THAT(firewall.Log(), Not(HasSubstr("MISSED")));
  }
}

}  // namespace
