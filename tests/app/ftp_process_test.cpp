// The program itself against FTP servers that mishandle commands sent ahead, run after run in
// one program folder: what it learnt about a server in one run holds in the next, only for that
// server; [FTP] SendAhead=0 in Tranzo.ini turns sending ahead off; a line broken for good ends
// the run with status 4; a parallel batch never waits out a read limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/program_folder.h"
#include "dialup/sim_home.h"
#include "support/fixture_ftp.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "util/cp1250.h"

using dialup_test::SimHome;
using program_folder::Join;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::FixtureFtpServer;
using testing_support::FtpPeer;
using testing_support::LastLineOf;
using testing_support::ReadFileOr;

namespace {

struct Outcome {
  int code = -1;
  std::string output;
};

std::string Content(int i, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k * 7 + i * 13 + k / 1021);
  return bytes;
}

class FtpProcess : public testing::Test {
 protected:
  void SetUp() override {
    if (!program_folder::ProgramBuilt()) GTEST_SKIP() << "the program is not built";
    folder.WriteQuietSetup("Proxy_Passive=1\r\n");
    folder.WriteShopServer();
  }
  void Write(const std::string& name, const std::string& bytes) { folder.Write(name, bytes); }
  // The shop's access to the server at address (in passive mode: kvelto2.ini) and a script of
  // commands.
  void WriteScript(const FtpPeer& server, const std::vector<std::string>& commands,
                   const std::string& address = "") {
    folder.WriteShopServer("FTP_Server=" + (address.empty() ? server.Address() : address) +
                           "\r\nFTP_UserName=" + server.User() +
                           "\r\nFTP_Password=" + server.Password() + "\r\n");
    folder.WriteScript(commands);
  }
  // One run of the program on the console; it must end by itself.
  Outcome Run() {
    folder.RemoveLog();
    program_folder::Launch launch;
    launch.readFor = std::chrono::seconds(90);
    const program_folder::ProgramRun run = folder.Run(launch);
    return {run.code, run.output};
  }
  std::string Log() const { return folder.Log(); }

  // Six files up into prijem/ by list, then the same six down by list and one by one.
  std::vector<std::string> TransferCommands(int round) {
    std::vector<std::string> up, down;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "r" + std::to_string(round) + "_" + std::to_string(i) + ".bin";
      Write("shop/" + name, Content(i + round, 30000 + 1000 * i));
      up.push_back("<workspace>" + name + ";prijem/" + name + ";");
      down.push_back("prijem/" + name + ";<workspace>zpet\\" + name);
    }
    Write("shop/up.lst", Join(up));
    Write("shop/down.lst", Join(down));
    return {"Prikaz_U=13;Dávka;1;<workspace>up.lst;<workspace>sent.txt",
            "Prikaz_S=15;Stahování;1;<workspace>down.lst;<workspace>got.txt",
            "Prikaz_J=1;Jeden;1;prijem/r" + std::to_string(round) +
                "_0.bin;<workspace>jeden.bin;;;;0;0;0;0;0;1"};
  }
  // Every file went whole, each at its first attempt.
  void ExpectTransferred(const FtpPeer& server, int round, const Outcome& out) {
    EXPECT_EQ(out.code, 0) << out.output;
    EXPECT_THAT(Log(), Not(HasSubstr("Neúspěšně"))) << out.output;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "r" + std::to_string(round) + "_" + std::to_string(i) + ".bin";
      const std::string bytes = Content(i + round, 30000 + 1000 * i);
      EXPECT_TRUE(ReadFileOr(server.Root() / "prijem" / name) == bytes) << name;
      EXPECT_TRUE(ReadFileOr(home.Path() / "shop/zpet" / name) == bytes) << name;
    }
  }

  SimHome home;
  program_folder::ProgramFolder folder{home.Path()};
};

std::size_t CountOf(const std::vector<std::string>& lines) {
  return lines.size();
}

// Sending ahead is on unless Tranzo.ini says SendAhead=0; off, no command leaves before the
// reply to the one before it.
TEST_F(FtpProcess, SendAheadZeroTurnsSendingAheadOff) {
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off);
    FixtureFtpServer server("strict_ftp.py");
    server.MakeFolder("prijem");
    Write("Tranzo.ini", off ? "[FTP]\r\nSendAhead=0\r\n" : "[FTP]\r\nAutoContinue=1\r\n");
    WriteScript(server, TransferCommands(0));
    ExpectTransferred(server, 0, Run());
    if (off) {
      EXPECT_THAT(server.Logged("AHEAD"), IsEmpty());
    } else {
      EXPECT_GT(CountOf(server.Logged("AHEAD")), 0u);
    }
  }
}

// A server that answers 426 to a STOR sent ahead of its data connection: the first run sends
// everything all the same; the next run, a new process in the same program folder, sends
// nothing ahead to it and meets no refusal, while another server is still sent ahead to.
TEST_F(FtpProcess, WhatAServerCannotTakeIsRememberedForTheNextRun) {
  FixtureFtpServer strict("strict_ftp.py", {"--refuse-early", "426"});
  strict.MakeFolder("prijem");
  Write("Tranzo.ini", "[FTP]\r\nAutoContinue=1\r\n");
  WriteScript(strict, TransferCommands(1));
  ExpectTransferred(strict, 1, Run());
  const std::size_t firstRun = strict.LogLines().size();

  WriteScript(strict, TransferCommands(2));
  ExpectTransferred(strict, 2, Run());
  const auto all = strict.LogLines();
  const std::vector<std::string> second(all.begin() + static_cast<long>(firstRun), all.end());
  for (const auto& line : second) {
    EXPECT_THAT(line, Not(HasSubstr("AHEAD "))) << testing::PrintToString(second);
    EXPECT_THAT(line, Not(HasSubstr("REFUSE ")));
  }

  // On another host: the knowledge is the first server's alone.
  FixtureFtpServer other("strict_ftp.py", {"--host", "127.0.0.5"});
  other.MakeFolder("prijem");
  WriteScript(other, TransferCommands(3), "127.0.0.5:" + std::to_string(other.Port()));
  ExpectTransferred(other, 3, Run());
  EXPECT_GT(CountOf(other.Logged("AHEAD")), 0u) << "another server is still sent ahead to";
}

// The server stops taking data connections as the second file starts, resets the control
// connection and takes no more: one pause, ConnectionTimeout / 6 = 1 login attempt, then the
// run stops with status 4 and the lines not sent stay in the list.
TEST_F(FtpProcess, ALineBrokenForGoodStopsTheRunWithStatusFour) {
  FixtureFtpServer server("strict_ftp.py", {"--break-at-stor", "2", "--after-break", "down"});
  server.MakeFolder("prijem");
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "b" + std::to_string(i) + ".bin";
    Write("shop/" + name, Content(i, 20000));
    lines.push_back("<workspace>" + name + ";prijem/" + name + ";");
  }
  Write("shop/orders.lst", Join(lines));
  Write("Tranzo.ini", "[FTP]\r\nAutoContinue=1\r\nConnectionTimeout=6\r\n");
  WriteScript(server, {"Prikaz_U=13;Dávka;1;<workspace>orders.lst;<workspace>sent.txt",
                       "Prikaz_N=0;Po dávce;1"});
  const Outcome out = Run();
  EXPECT_EQ(out.code, 4) << out.output;
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("1. pokus o navázání spojení se serverem neuspěl"));
  EXPECT_THAT(log, HasSubstr("Spojení se serverem nelze obnovit, ukoncit."));
  EXPECT_THAT(log, Not(HasSubstr("2. pokus")));
  EXPECT_EQ(ReadFileOr(home.Path() / "shop/sent.txt"), Join({lines[0]}));
  EXPECT_EQ(ReadFileOr(home.Path() / "shop/orders.lst"), Join({lines[1], lines[2]}));
}

// 40 files of about 0.76 MB by list over four connections against pyftpdlib, up and then down,
// in passive and in active mode, with read and linger limits of 3 s: a line that stalls fails
// the run instead of waiting 30 s and trying again. (In active mode pyftpdlib's own event loop
// loses sessions' sockets when several run at once; tests/fixtures/ftp_server.py mends that.)
TEST_F(FtpProcess, AParallelBatchNeverWaitsOutAReadLimit) {
  constexpr std::size_t kSize = 760 * 1024 + 333;
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    testing_support::FtpServer server;
    std::filesystem::create_directory(server.Root() / "prijem");
    std::filesystem::remove_all(home.Path() / "shop/zpet");
    std::vector<std::string> up, down;
    for (int i = 0; i < 40; ++i) {
      const std::string name = "p" + std::to_string(i) + ".bin";
      Write("shop/" + name, Content(i, kSize));
      up.push_back("<workspace>" + name + ";prijem/" + name + ";");
      down.push_back("prijem/" + name + ";<workspace>zpet\\" + name);
    }
    Write("shop/up.lst", Join(up));
    Write("shop/down.lst", Join(down));
    Write("kvelto2.ini", std::string("[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\nProxy_Passive=") +
                             (passive ? "1" : "0") + "\r\n");
    Write("Tranzo.ini",
          "[FTP]\r\nAutoContinue=1\r\n[Transfers]\r\nConnections=4\r\n"
          "[Limits]\r\nIdleSeconds=3\r\nUploadIdleSeconds=3\r\nLineSeconds=3\r\n"
          "LingerSeconds=3\r\nSendSeconds=3\r\n");
    WriteScript(server, {"Prikaz_U=13;Dávka;1;<workspace>up.lst;<workspace>sent.txt",
                         "Prikaz_S=15;Stahování;1;<workspace>down.lst;<workspace>got.txt"});
    const Outcome out = Run();
    EXPECT_EQ(out.code, 0) << out.output;
    for (int i = 0; i < 40; ++i) {
      const std::string name = "p" + std::to_string(i) + ".bin";
      EXPECT_TRUE(ReadFileOr(server.Root() / "prijem" / name) == Content(i, kSize)) << name;
      EXPECT_TRUE(ReadFileOr(home.Path() / "shop/zpet" / name) == Content(i, kSize)) << name;
    }
    EXPECT_EQ(ReadFileOr(home.Path() / "shop/sent.txt"), Join(up));
    EXPECT_EQ(ReadFileOr(home.Path() / "shop/got.txt"), Join(down));
    EXPECT_THAT(Log(), Not(HasSubstr("Vypršel timeout")));
    EXPECT_THAT(Log(), Not(HasSubstr("Neúspěšně")));
  }
}

}  // namespace
