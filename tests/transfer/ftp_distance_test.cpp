// The transfer commands against every server of the suite over a distance
// (tests/fixtures/delay_relay.py, 127.0.0.2, 20 ms each way): there a passive listener that the
// server closed is gone long before the client's connection arrives, as it is for a shop far
// from its server, so the servers' ways of refusing are seen as the shops see them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/fixture_ftp.h"
#include "support/ftp_daemons.h"
#include "support/ftp_distance.h"
#include "transfer_run.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::DelayRelay;
using testing_support::FtpDaemonUnavailable;
using testing_support::FtpPeer;
using testing_support::PassivePorts;
using testing_support::ReadFileOr;
using transfer_test::Cmd;
using transfer_test::kOk;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

constexpr int kDelayMs = 20;

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string Content(int i, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k * 11 + i * 3 + k / 257);
  return bytes;
}

struct DistanceCase {
  const char* name;
  std::vector<std::string> options;  // strict_ftp.py's
  int connections;
};

void PrintTo(const DistanceCase& c, std::ostream* os) {
  *os << c.name << " " << c.connections;
}

class OverADistance : public testing::TestWithParam<DistanceCase> {
 protected:
  void SetUp() override {
    ports_ = PassivePorts::Free();
    try {
      server_ = testing_support::StartPeerOnPorts(GetParam().name, ports_, GetParam().options);
    } catch (const FtpDaemonUnavailable& e) {
      GTEST_SKIP() << e.what();
    }
    relay_ = std::make_unique<DelayRelay>(server_->Port(), ports_, kDelayMs);
  }
  const FtpPeer& Server() const { return *server_; }
  std::vector<std::string> Settings() const {
    return {"FTPServer=" + relay_->Address(), "FTP Vzdalena cesta=", "Jmeno=" + server_->User(),
            "Heslo=" + server_->Password(), "PasivniMod=1"};
  }

 private:
  PassivePorts ports_;
  std::unique_ptr<FtpPeer> server_;
  std::unique_ptr<DelayRelay> relay_;
};

// Lines into two folders the server does not have: each folder is made after the server's first
// refusal (read on the control connection whatever became of the data connection), every line
// is sent by its second attempt at the latest, and the connection is never taken for broken.
TEST_P(OverADistance, BatchUploadIntoMissingFolders) {
  TransferRun f;
  f.Connections = GetParam().connections;
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    f.PutLocal("data/" + name, Content(i, 3000 + 977 * static_cast<std::size_t>(i)));
    lines.push_back("data\\" + name + ";novy/" + std::to_string(i % 2) + "/" + name + ";");
  }
  f.PutLocal("orders.lst", Join(lines));
  f.RunScript(Settings(), WithResult({Cmd(13, "Dávka", "orders.lst", "sent.txt")}));
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(ReadFileOr(Server().Root() / "novy" / std::to_string(i % 2) /
                           ("f" + std::to_string(i) + ".bin")) ==
                Content(i, 3000 + 977 * static_cast<std::size_t>(i)))
        << i;
  EXPECT_EQ(f.Local("sent.txt"), Join(lines));
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains(kOk)) << testing::PrintToString(log);
  EXPECT_THAT(log, Contains("Adresar novy\\0\\ byl vytvoren."));
  EXPECT_THAT(log, Contains("Adresar novy\\1\\ byl vytvoren."));
  EXPECT_THAT(log, Not(Contains("3. pokus")));
  EXPECT_THAT(log, Not(Contains("Přerušené spojení bylo navázáno")));
  EXPECT_THAT(f.Ui.Progress, Not(Contains("Přerušeno spojení se serverem")));
}

// Downloads by list and one by one, and a single upload, all whole at the first attempt.
TEST_P(OverADistance, DownloadsAndAnUploadArriveWhole) {
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i) {
    Server().Put("ven/g" + std::to_string(i) + ".bin", Content(i, 20000 + 3001 * i));
    lines.push_back("ven/g" + std::to_string(i) + ".bin;data\\g" + std::to_string(i) + ".bin");
  }
  Server().MakeFolder("prijem");
  TransferRun f;
  f.Connections = GetParam().connections;
  std::vector<std::string> trace;
  f.Ftp.Events.OnTrace = [&trace](const std::string& text, int level) {
    if (level <= 1) trace.push_back(std::to_string(level) + " " + text);
  };
  f.PutLocal("get.lst", Join(lines));
  f.PutLocal("up.bin", Content(9, 70000));
  f.RunScript(Settings(), WithResult({Cmd(15, "Stahování", "get.lst", "got.txt"),
                                      Cmd(1, "Stáhni", "ven/g1.bin", "jeden.bin"),
                                      Cmd(2, "Pošli", "up.bin", "prijem/up.bin")}));
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(f.Local("data/g" + std::to_string(i) + ".bin") == Content(i, 20000 + 3001 * i))
        << i;
  EXPECT_TRUE(f.Local("jeden.bin") == Content(1, 20000 + 3001));
  EXPECT_TRUE(ReadFileOr(Server().Root() / "prijem/up.bin") == Content(9, 70000));
  EXPECT_EQ(f.Local("got.txt"), Join(lines));
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains(kOk));
  EXPECT_THAT(log, Not(Contains(HasSubstr("Neúspěšně")))) << testing::PrintToString(log);
  // On one connection each line after the first asked its questions while the line before
  // awaited its final reply (the passive command's reply is read after that 226).
  if (GetParam().connections == 1) {
    int ahead = 0;
    for (std::size_t k = 0; k + 1 < trace.size(); ++k)
      if (trace[k] == "0 PASV") {
        const auto reply = std::find_if(trace.begin() + static_cast<long>(k), trace.end(),
                                        [](const std::string& t) { return t.starts_with("1 "); });
        ahead += reply != trace.end() && reply->starts_with("1 226");
      }
    EXPECT_EQ(ahead, 5) << testing::PrintToString(trace);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllServers, OverADistance,
    testing::Values(DistanceCase{"pyftpdlib", {}, 1}, DistanceCase{"vsftpd", {}, 1},
                    DistanceCase{"proftpd", {}, 1}, DistanceCase{"pureftpd", {}, 1},
                    DistanceCase{"twisted", {}, 1},
                    DistanceCase{"strict_ftp.py", {"--close-on-refusal"}, 1},
                    DistanceCase{"pyftpdlib", {}, 4}, DistanceCase{"proftpd", {}, 4},
                    DistanceCase{"strict_ftp.py", {"--close-on-refusal"}, 4}),
    [](const testing::TestParamInfo<DistanceCase>& info) {
      std::string name = info.param.name;
      if (name == "strict_ftp.py") name = "closes_listener_on_refusal";
      return name + "_" + std::to_string(info.param.connections);
    });

}  // namespace
