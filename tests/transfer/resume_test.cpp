// Transfers broken in the middle of a file, against every FTP server of the stack: the line is
// cut by tests/fixtures/delay_relay.py (127.0.0.2, the server's passive ports relayed too), and
// the next download of the same file continues where the first broke, unless the remote file
// changed meanwhile or the server does not continue transfers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "support/fixture_ftp.h"
#include "support/ftp_daemons.h"
#include "support/ftp_distance.h"
#include "transfer_run.h"

using testing::Contains;
using testing::HasSubstr;
using testing_support::DelayRelay;
using testing_support::FtpDaemon;
using testing_support::FtpDaemonKind;
using testing_support::FtpDaemonOptions;
using testing_support::FtpDaemonUnavailable;
using testing_support::FtpPeer;
using testing_support::FtpServer;
using testing_support::PassivePorts;
using transfer_test::Cmd;
using transfer_test::Moved;
using transfer_test::TransferRun;

namespace {

// Twisted's server knows no REST at all (it answers 502), unlike pyftpdlib without it.
enum class Peer { Pyftpdlib, PyftpdlibWithoutRest, Vsftpd, Proftpd, PureFtpd, Twisted };

std::string PeerName(const testing::TestParamInfo<Peer>& info) {
  static const char* const kNames[] = {
      "pyftpdlib", "pyftpdlib_without_rest", "vsftpd", "proftpd", "pureftpd", "twisted"};
  return kNames[static_cast<int>(info.param)];
}

std::string Pattern(std::size_t size, int seed = 7) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * seed + i / 251) & 0xff);
  return bytes;
}

std::unique_ptr<FtpPeer> StartPeer(Peer peer, PassivePorts range) {
  const std::string lo = std::to_string(range.Lo), hi = std::to_string(range.Hi);
  switch (peer) {
    case Peer::Pyftpdlib:
      return std::make_unique<FtpServer>(
          std::vector<std::string>{"--passive-ports", lo + "-" + hi});
    case Peer::PyftpdlibWithoutRest:
      return std::make_unique<FtpServer>(
          std::vector<std::string>{"--passive-ports", lo + "-" + hi, "--no-rest"});
    case Peer::Vsftpd:
      return std::make_unique<FtpDaemon>(
          FtpDaemonKind::Vsftpd, FtpDaemonOptions{{"pasv_min_port=" + lo, "pasv_max_port=" + hi}});
    case Peer::Proftpd:
      return std::make_unique<FtpDaemon>(
          FtpDaemonKind::Proftpd,
          FtpDaemonOptions{{"PassivePorts " + lo + " " + hi, "SocketBindTight on"}});
    case Peer::PureFtpd:
      return std::make_unique<FtpDaemon>(FtpDaemonKind::PureFtpd,
                                         FtpDaemonOptions{{"-p", lo + ":" + hi}});
    case Peer::Twisted:
      return std::make_unique<testing_support::FixtureFtpServer>(
          "twisted_ftp.py", std::vector<std::string>{"--passive-ports", lo + "-" + hi});
  }
  return nullptr;
}

class Resume : public testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    // Passive ports the relay can listen on in front of the server, on 127.0.0.2.
    range_ = PassivePorts::Free();
    try {
      server_ = StartPeer(GetParam(), range_);
    } catch (const FtpDaemonUnavailable& e) {
      GTEST_SKIP() << e.what();
    }
  }

  // A relay in front of the server that resets every connection once, after cutAfter bytes
  // of data came through it towards the client.
  void StartRelay(long long cutAfter) {
    relay_ = std::make_unique<DelayRelay>(
        server_->Port(), range_, 1,
        std::vector<std::string>{"--cut-after", std::to_string(cutAfter)});
  }
  std::vector<std::string> Settings() const {
    return {"FTPServer=" + relay_->Address(), "FTP Vzdalena cesta=", "Jmeno=" + server_->User(),
            "Heslo=" + server_->Password(), "PasivniMod=1"};
  }
  bool Continues() const {
    return GetParam() != Peer::PyftpdlibWithoutRest && GetParam() != Peer::Twisted;
  }
  const FtpPeer& Server() const { return *server_; }
  std::string RelayAddress() const { return relay_->Address(); }

  // Nothing but the files themselves in the folder: no pending file left over.
  static std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  PassivePorts range_{};
  std::unique_ptr<FtpPeer> server_;
  std::unique_ptr<DelayRelay> relay_;
};

constexpr std::size_t kSize = (4 << 20) + 1234;
constexpr long long kCut = 3 << 19;  // a megabyte and a half

// A second download of the same file to the same target continues after the bytes the first
// kept; a server without REST sends the whole file again.
TEST_P(Resume, ASecondDownloadContinuesTheFirst) {
  const std::string big = Pattern(kSize);
  Server().Put("big.bin", big);
  StartRelay(kCut);
  TransferRun f;
  f.RunScript(Settings(), {Cmd(1, "1", "big.bin", "data\\big.bin", true),
                           Cmd(1, "2", "big.bin", "data\\big.bin", true)});
  EXPECT_TRUE(f.Local("data/big.bin") == big);
  const auto lines = f.Lines();
  EXPECT_THAT(lines, Contains(HasSubstr("Neúspěšně. "))) << testing::PrintToString(lines);
  const auto moved = Moved(lines);
  ASSERT_EQ(moved.size(), 1u) << testing::PrintToString(lines);
  if (Continues()) {
    // How much of the cut reached the client before the reset depends on what the relay
    // still held queued; whatever it was is not received again.
    EXPECT_LT(moved[0], static_cast<long long>(kSize));
  } else {
    EXPECT_EQ(moved[0], static_cast<long long>(kSize));
  }
  EXPECT_EQ(Names(f.Home.Path() / "data"), std::vector<std::string>{"big.bin"});
}

// In a batch the next attempt of the broken line continues it.
TEST_P(Resume, BatchAttemptContinuesTheBrokenLine) {
  const std::string big = Pattern(kSize);
  Server().Put("big.bin", big);
  StartRelay(kCut);
  TransferRun f;
  f.PutLocal("get.lst", "big.bin;data\\big.bin\r\n");
  f.RunScript(Settings(), {Cmd(15, "Dávka", "get.lst", "got.txt")});
  EXPECT_TRUE(f.Local("data/big.bin") == big);
  const auto lines = f.Lines();
  EXPECT_THAT(lines, Contains("2. pokus")) << testing::PrintToString(lines);
  EXPECT_EQ(f.Local("got.txt"), "big.bin;data\\big.bin\r\n");
  EXPECT_EQ(Names(f.Home.Path() / "data"), std::vector<std::string>{"big.bin"});
}

// A remote file that changed since the bytes were kept is downloaded from its start.
TEST_P(Resume, AChangedRemoteFileStartsAgain) {
  Server().Put("big.bin", Pattern(kSize));
  StartRelay(kCut);
  TransferRun f;
  f.RunScript(Settings(), {Cmd(1, "1", "big.bin", "data\\big.bin", true)});
  ASSERT_FALSE(f.HomeExists("data/big.bin"));
  const std::string changed = Pattern(kSize, 13);
  Server().Put("big.bin", changed);
  const auto path = std::filesystem::path(Server().File("big.bin"));
  std::filesystem::last_write_time(path,
                                   std::filesystem::last_write_time(path) + std::chrono::hours(1));
  f.RunScript(Settings(), {Cmd(1, "2", "big.bin", "data\\big.bin", true)});
  EXPECT_TRUE(f.Local("data/big.bin") == changed);
  const auto moved = Moved(f.Lines());
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.back(), static_cast<long long>(kSize));
}

// What a broken upload left on the server is continued where the server announces REST STREAM
// and stores from an offset; otherwise (proftpd without AllowStoreRestart, pyftpdlib without
// REST) the file goes whole. Either way the server ends up with the file, as SIZE confirms.
TEST_P(Resume, AnUploadContinuesWhatTheServerKept) {
  const std::string file = Pattern(kSize);
  Server().Put("up.bin", file.substr(0, kCut));
  StartRelay(0);
  T_FTP ftp;
  ftp.Peer.Hostname = RelayAddress();
  ftp.Account.Username = Server().User();
  ftp.Account.Password = Server().Password();
  TMemoryStream source;
  source.SetBytes(file);
  const auto result = ftp.Upload(source, "up.bin", nullptr, T_FTP::TUploadStart::ContinueBroken);
  ftp.CheckStoredSize("up.bin", static_cast<long long>(kSize));
  ftp.Logout();
  EXPECT_TRUE(testing_support::ReadFileBytes(Server().Root() / "up.bin") == file);
  const bool continues = Continues() && GetParam() != Peer::Proftpd;
  EXPECT_EQ(result.ContinuedFrom, continues ? kCut : 0);
  EXPECT_EQ(result.Bytes, static_cast<long long>(kSize) - result.ContinuedFrom);
}

INSTANTIATE_TEST_SUITE_P(Servers, Resume,
                         testing::Values(Peer::Pyftpdlib, Peer::PyftpdlibWithoutRest, Peer::Vsftpd,
                                         Peer::Proftpd, Peer::PureFtpd, Peer::Twisted),
                         PeerName);

}  // namespace
