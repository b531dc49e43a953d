// The run summary's byte counts of batches, against what the server holds: 40 files of
// different sizes go up by list and come down again, over one connection and over four, to
// pyftpdlib, vsftpd and, over SFTP, OpenSSH's sshd, and to pyftpdlib over a delayed link. Each
// file counts once, as it really moved, however many files were in flight at the same time.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "app/program_folder.h"
#include "dialup/sim_home.h"
#include "support/ftp_daemons.h"
#include "support/ftp_distance.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/sshd_server.h"
#include "util/cp1250.h"

using dialup_test::SimHome;
using program_folder::Join;
using testing_support::ChildProcess;
using testing_support::FtpDaemonUnavailable;
using testing_support::FtpPeer;
using testing_support::ReadFileOr;
using testing_support::SshdServer;

namespace {

constexpr int kFiles = 40;

// Sizes from 20 kB to about 0.5 MB, each file other than the one before it, so that a sum of
// files in flight is never one file's size over again.
std::size_t SizeOf(int i) {
  return 20000 + static_cast<std::size_t>((i * 7919) % kFiles) * 12347 +
         static_cast<std::size_t>(i);
}

std::string Content(int i) {
  std::string bytes(SizeOf(i), '\0');
  for (std::size_t k = 0; k < bytes.size(); ++k)
    bytes[k] = static_cast<char>(k * 11 + static_cast<std::size_t>(i) * 5 + k / 997);
  return bytes;
}

// The bytes of every file in the folder, as the server stored them.
long long BytesIn(const std::filesystem::path& folder) {
  long long total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    total += static_cast<long long>(entry.file_size());
  return total;
}

// "name bytes" of each command in the summary, read by a JSON parser.
std::vector<std::string> CommandBytes(const std::string& summary) {
  ChildProcess parser({"python3", "-c",
                       "import json, sys\n"
                       "for c in json.load(open(sys.argv[1], encoding='utf-8'))['commands']:\n"
                       "    print(c['name'], c['bytes'])\n",
                       summary});
  std::istringstream lines(parser.ReadRest(std::chrono::seconds(10)));
  EXPECT_EQ(parser.Wait(std::chrono::seconds(10)), 0);
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

struct Case {
  std::string Server;
  int Connections;
  int DelayMs = 0;  // each way, over tests/fixtures/delay_relay.py
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.Server << " " << c.Connections << (c.DelayMs ? " far" : "");
}

std::string NameOf(const testing::TestParamInfo<Case>& info) {
  return info.param.Server + "_" + std::to_string(info.param.Connections) +
         (info.param.DelayMs ? "_far" : "");
}

class BatchBytes : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!program_folder::ProgramBuilt()) GTEST_SKIP() << "the program is not built";
    if (GetParam().Server == "sshd") {
      std::string why;
      sshd_ = testing_support::StartSshd(why);
      if (!sshd_) GTEST_SKIP() << "sshd cannot run here: " << why;
      sshd_->Put("prijem/.zde", "");
      root_ = sshd_->Root();
      Write("known_hosts",
            "[127.0.0.1]:" + std::to_string(sshd_->Port()) + " " + sshd_->HostKey() + "\n");
      WriteServer("sftp://" + sshd_->Address(), sshd_->User(), sshd_->Password());
    } else {
      const testing_support::PassivePorts ports = testing_support::PassivePorts::Free();
      try {
        ftp_ = testing_support::StartPeerOnPorts(GetParam().Server, ports);
      } catch (const FtpDaemonUnavailable& e) {
        GTEST_SKIP() << e.what();
      }
      if (GetParam().DelayMs)
        relay_ =
            std::make_unique<testing_support::DelayRelay>(ftp_->Port(), ports, GetParam().DelayMs);
      ftp_->MakeFolder("prijem");
      root_ = ftp_->Root();
      WriteServer(relay_ ? relay_->Address() : ftp_->Address(), ftp_->User(), ftp_->Password());
    }
    folder.WriteQuietSetup("Proxy_Passive=1\r\n");
    Write("Tranzo.ini", "[FTP]\r\nAutoContinue=1\r\n[Transfers]\r\nConnections=" +
                            std::to_string(GetParam().Connections) + "\r\n");
  }
  void WriteServer(const std::string& address, const std::string& user,
                   const std::string& password) {
    std::filesystem::create_directories(home.Path() / "shop");
    folder.WriteShopServer("FTP_Server=" + address + "\r\nFTP_UserName=" + user +
                           "\r\nFTP_Password=" + password + "\r\n");
  }
  void Write(const std::string& name, const std::string& bytes) { folder.Write(name, bytes); }
  // One run of the program on the console with a summary; it must end by itself.
  int Run() {
    program_folder::Launch launch;
    launch.args.push_back("--summary");
    launch.args.push_back(home / "summary.json");
    launch.readFor = std::chrono::seconds(90);
    const program_folder::ProgramRun run = folder.Run(launch);
    output_ = run.output;
    return run.code;
  }

  SimHome home;
  program_folder::ProgramFolder folder{home.Path()};
  std::unique_ptr<FtpPeer> ftp_;
  std::unique_ptr<testing_support::DelayRelay> relay_;
  std::unique_ptr<SshdServer> sshd_;
  std::filesystem::path root_;  // the server's folder, where the files arrive
  std::string output_;
};

TEST_P(BatchBytes, EachFileCountsOnceAsItMoved) {
  std::vector<std::string> up, down;
  long long written = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    Write("shop/" + name, Content(i));
    written += static_cast<long long>(SizeOf(i));
    up.push_back("<workspace>" + name + ";prijem/" + name + ";");
    down.push_back("prijem/" + name + ";<workspace>zpet\\" + name);
  }
  Write("shop/up.lst", Join(up));
  Write("shop/down.lst", Join(down));
  folder.WriteScript({"Prikaz_U=13;Nahoru;1;<workspace>up.lst;<workspace>sent.txt",
                      "Prikaz_S=15;Dolu;1;<workspace>down.lst;<workspace>got.txt"});

  ASSERT_EQ(Run(), 0) << output_;
  ASSERT_EQ(ReadFileOr(home.Path() / "shop/sent.txt"), Join(up));
  ASSERT_EQ(ReadFileOr(home.Path() / "shop/got.txt"), Join(down));
  const long long arrived = BytesIn(root_ / "prijem");
  EXPECT_EQ(arrived, written);
  EXPECT_EQ(BytesIn(home.Path() / "shop/zpet"), written);
  EXPECT_EQ(
      CommandBytes(home / "summary.json"),
      (std::vector<std::string>{"U " + std::to_string(arrived), "S " + std::to_string(arrived)}));
}

INSTANTIATE_TEST_SUITE_P(Servers, BatchBytes,
                         testing::Values(Case{"pyftpdlib", 1}, Case{"pyftpdlib", 4},
                                         Case{"vsftpd", 1}, Case{"vsftpd", 4}, Case{"sshd", 1},
                                         Case{"sshd", 4}, Case{"pyftpdlib", 4, 20}),
                         NameOf);

}  // namespace
