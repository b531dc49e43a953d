// The program itself against servers that refuse its login: a wrong password reaches the server
// once per run, whatever the script still has to send there (a download, an upload and its
// repetitions, a batch over several connections), the run ends with status 3 and says why on
// standard error. A server that drops a connection the program logged in on is still tried
// again, as before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/program_folder.h"
#include "dialup/sim_home.h"
#include "support/fixture_ftp.h"
#include "support/ftp_distance.h"
#include "support/process.h"
#include "support/sshd_server.h"
#include "util/cp1250.h"

using dialup_test::SimHome;
using program_folder::Join;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::DelayRelay;
using testing_support::FixtureFtpServer;
using testing_support::PassivePorts;
using testing_support::ReadFileOr;

namespace {

struct Outcome {
  int code = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class LoginRefusedProcess : public testing::Test {
 protected:
  void SetUp() override {
    if (!program_folder::ProgramBuilt()) GTEST_SKIP() << "the program is not built";
    folder.WriteQuietSetup("Proxy_Passive=1\r\n");
    for (int i = 0; i < 4; ++i)
      Write("shop/f" + std::to_string(i) + ".txt", "soubor " + std::to_string(i));
    Write("shop/down.lst",
          Join({"d1.txt;<workspace>zpet\\d1.txt", "d2.txt;<workspace>zpet\\d2.txt"}));
    Write("shop/up.lst", Join({"<workspace>f1.txt;f1.txt;", "<workspace>f2.txt;f2.txt;",
                               "<workspace>f3.txt;f3.txt;"}));
  }
  void Write(const std::string& name, const std::string& bytes) { folder.Write(name, bytes); }
  void WriteShop(const std::string& server, const std::string& user, const std::string& password,
                 const std::vector<std::string>& commands) {
    folder.WriteShopServer("FTP_Server=" + server + "\r\nFTP_UserName=" + user +
                           "\r\nFTP_Password=" + password + "\r\n");
    folder.WriteScript(commands);
  }
  Outcome Run() {
    folder.RemoveLog();
    program_folder::Launch launch;
    launch.errorsApart = true;
    launch.readFor = std::chrono::seconds(90);
    const program_folder::ProgramRun run = folder.Run(launch);
    return {run.code, run.output, run.errors};
  }
  std::string Log() const { return folder.Log(); }

  SimHome home;
  program_folder::ProgramFolder folder{home.Path()};
};

// A download, an upload (which the run would repeat up to eleven times), a batch upload over
// three connections, a remote delete and a batch download, all to one server.
const std::vector<std::string> kEveryCommand = {
    "Prikaz_S=1;Stáhnout;1;cenik.txt;<workspace>cenik.txt",
    "Prikaz_U=2;Odeslat;1;<workspace>f0.txt;f0.txt",
    "Prikaz_D=13;Dávka;1;<workspace>up.lst;<workspace>sent.txt",
    "Prikaz_M=14;Smazat;1;;stary.txt",
    "Prikaz_B=15;Stáhnout dávku;1;<workspace>down.lst;<workspace>got.txt",
};

// The FTP server answers the wrong password with 530: one USER and one PASS reach it in the
// whole run; each command fails saying the server's answer once; the files stay unsent.
TEST_F(LoginRefusedProcess, AWrongFtpPasswordReachesTheServerOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> commands;
    int delayMs;  // 0: straight to the server, otherwise over a link this slow each way
  };
  const Case cases[] = {
      {"every kind of command", kEveryCommand, 0},
      // The batch's first connection is refused; the other two never try.
      {"a batch over three connections alone", {kEveryCommand[2]}, 0},
      {"every kind of command over a distance", kEveryCommand, 40},
  };
  Write("Tranzo.ini", "[FTP]\r\nAutoContinue=1\r\n[Transfers]\r\nConnections=3\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PassivePorts ports = PassivePorts::Free();
    const auto peer = testing_support::StartPeerOnPorts("strict_ftp.py", ports);
    const auto& server = dynamic_cast<const FixtureFtpServer&>(*peer);
    std::unique_ptr<DelayRelay> relay;
    if (c.delayMs) relay = std::make_unique<DelayRelay>(server.Port(), ports, c.delayMs);
    WriteShop(relay ? relay->Address() : server.Address(), server.User(), "spatne heslo",
              c.commands);
    const Outcome out = Run();
    EXPECT_EQ(out.code, 3) << out.output << out.errors;
    EXPECT_EQ(server.Logged("CMD USER").size() + server.Logged("AHEAD USER").size(), 1u)
        << testing::PrintToString(server.LogLines());
    EXPECT_EQ(server.Logged("CMD PASS").size() + server.Logged("AHEAD PASS").size(), 1u)
        << testing::PrintToString(server.LogLines());
    const std::string cause = "530 Authentication failed.";
    // Each command's failure line on standard error says the cause once.
    EXPECT_EQ(Occurrences(out.errors, cause), c.commands.size()) << out.errors;
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, cause), c.commands.size()) << log;
    EXPECT_THAT(log, Not(HasSubstr("2. pokus"))) << log;
    EXPECT_THAT(log, HasSubstr("Počet souborů k odeslání: 3"));
    EXPECT_FALSE(std::filesystem::exists(server.Root() / "f1.txt"));
    EXPECT_EQ(ReadFileOr(home.Path() / "shop/up.lst"),
              Join({"<workspace>f1.txt;f1.txt;", "<workspace>f2.txt;f2.txt;",
                    "<workspace>f3.txt;f3.txt;"}));
  }
}

// The same over SFTP against OpenSSH: sshd logs one failed password for the whole run.
TEST_F(LoginRefusedProcess, AWrongSftpPasswordReachesTheServerOnce) {
  std::string why;
  const auto sshd = testing_support::StartSshd(why);
  if (!sshd) GTEST_SKIP() << why;
  Write("known_hosts",
        "[127.0.0.1]:" + std::to_string(sshd->Port()) + " " + sshd->HostKey() + "\n");
  Write("Tranzo.ini", "[FTP]\r\nAutoContinue=1\r\n[Transfers]\r\nConnections=3\r\n");
  WriteShop("sftp://" + sshd->Address(), sshd->User(), "spatne heslo", kEveryCommand);
  const Outcome out = Run();
  EXPECT_EQ(out.code, 3) << out.output << out.errors;
  const std::string serverLog = sshd->Log();
  EXPECT_EQ(Occurrences(serverLog, "Failed password for"), 1u) << serverLog;
  EXPECT_EQ(Occurrences(serverLog, "Accepted"), 0u) << serverLog;
  const std::string cause = "odmítl přihlášení uživatele " + sshd->User();
  EXPECT_EQ(Occurrences(out.errors, cause), kEveryCommand.size()) << out.errors;
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, cause), kEveryCommand.size()) << log;
  EXPECT_THAT(log, Not(HasSubstr("2. pokus"))) << log;
  EXPECT_FALSE(std::filesystem::exists(sshd->Root() / "f1.txt"));
}

// The password is right, but the server resets the control connection as a file starts (the
// single upload's, or the batch's first line's): the file is sent again after a new login, as
// it always was, and the run succeeds.
TEST_F(LoginRefusedProcess, ADroppedConnectionIsStillTriedAgain) {
  Write("Tranzo.ini", "[FTP]\r\nAutoContinue=1\r\nConnectionTimeout=6\r\n");
  for (const char* stor : {"1", "2"}) {
    SCOPED_TRACE(stor);
    FixtureFtpServer server("strict_ftp.py", {"--break-at-stor", stor});
    Write("shop/up.lst", Join({"<workspace>f1.txt;f1.txt;", "<workspace>f2.txt;f2.txt;"}));
    WriteShop(server.Address(), server.User(), server.Password(),
              {kEveryCommand[1], kEveryCommand[2]});
    const Outcome out = Run();
    EXPECT_EQ(out.code, 0) << out.output << out.errors << Log();
    EXPECT_EQ(server.Logged("BREAK").size(), 1u);
    EXPECT_EQ(server.Logged("CMD PASS").size() + server.Logged("AHEAD PASS").size(), 2u)
        << testing::PrintToString(server.LogLines());
    for (const char* name : {"f0.txt", "f1.txt", "f2.txt"})
      EXPECT_EQ(ReadFileOr(server.Root() / name), ReadFileOr(home.Path() / "shop" / name)) << name;
  }
}

// A batch upload logged in, then its connection broke and the server refuses the login from
// then on (the account was locked meanwhile): the first attempt to reconnect is the last, and
// the run stops as after a connection that cannot be restored.
TEST_F(LoginRefusedProcess, ALoginRefusedOnReconnectingEndsTheReconnection) {
  FixtureFtpServer server("strict_ftp.py", {"--break-at-stor", "1", "--after-break", "refuse"});
  Write("Tranzo.ini", "[FTP]\r\nAutoContinue=1\r\nConnectionTimeout=60\r\n");
  WriteShop(server.Address(), server.User(), server.Password(),
            {kEveryCommand[2], "Prikaz_N=0;Po dávce;1"});
  const Outcome out = Run();
  EXPECT_EQ(out.code, 4) << out.output << out.errors;
  EXPECT_EQ(server.Logged("CMD PASS").size() + server.Logged("AHEAD PASS").size(), 2u)
      << testing::PrintToString(server.LogLines());
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("1. pokus o navázání spojení se serverem neuspěl. Chybové hlášení: "
                             "530 Login incorrect."));
  EXPECT_THAT(log, Not(HasSubstr("2. pokus o navázání")));
  EXPECT_THAT(log, HasSubstr("Spojení se serverem nelze obnovit, ukoncit."));
  EXPECT_EQ(ReadFileOr(home.Path() / "shop/up.lst"),
            Join({"<workspace>f1.txt;f1.txt;", "<workspace>f2.txt;f2.txt;",
                  "<workspace>f3.txt;f3.txt;"}));
}

}  // namespace
