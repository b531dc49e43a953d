// The transfer commands over FTPS against proftpd's mod_tls, which shops' hosting often runs: it
// refuses a data connection that does not resume the control connection's TLS session ("client
// did not reuse TLS session" in its log), after an upload as after a download, under TLS 1.2 and
// 1.3, explicit (AUTH TLS) and implicit; single transfers on one connection and a batch over
// several at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/ftp_daemons.h"
#include "support/tls_certs.h"
#include "transfer_run.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::FtpDaemon;
using testing_support::FtpDaemonKind;
using testing_support::FtpDaemonOptions;
using testing_support::FtpDaemonTls;
using testing_support::FtpDaemonUnavailable;
using testing_support::ReadFileOr;
using transfer_test::Cmd;
using transfer_test::kOk;
using transfer_test::Moved;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

struct TlsCase {
  const char* name;
  FtpDaemonTls tls;
  const char* protocols;
};

void PrintTo(const TlsCase& c, std::ostream* os) {
  *os << c.name;
}

std::string CaseName(const testing::TestParamInfo<TlsCase>& info) {
  return info.param.name;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string Content(int i, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 31 + i * 7 + k / 509));
  return bytes;
}

class ProftpdTls : public testing::TestWithParam<TlsCase> {
 protected:
  void SetUp() override {
    testing_support::TlsCerts::Get();  // the test authority trusted before any connection
    FtpDaemonOptions options;
    options.Tls = GetParam().tls;
    options.TlsProtocols = GetParam().protocols;
    try {
      server_ = std::make_unique<FtpDaemon>(FtpDaemonKind::Proftpd, options);
    } catch (const FtpDaemonUnavailable& e) {
      GTEST_SKIP() << e.what();
    }
  }
  const FtpDaemon& Server() const { return *server_; }
  std::vector<std::string> Settings(const std::string& remotePath) const {
    const char* scheme = GetParam().tls == FtpDaemonTls::Implicit ? "ftps://" : "ftpes://";
    return {"FTPServer=" + std::string(scheme) + Server().Address(),
            "FTP Vzdalena cesta=" + remotePath, "Jmeno=" + Server().User(),
            "Heslo=" + Server().Password(), "PasivniMod=1"};
  }
  // The failure's message: proftpd's own words on what it refused.
  std::string Why() const { return "proftpd's log:\n" + Server().Log(); }

 private:
  std::unique_ptr<FtpDaemon> server_;
};

// Upload, download, upload, download, each on the same control connection: every data
// connection after the first resumes the session, whichever way the one before went.
TEST_P(ProftpdTls, UploadsAndDownloadsTakeTurnsOnOneConnection) {
  Server().MakeFolder("obchod");
  Server().Put("obchod/a.bin", Content(1, 300000));
  Server().Put("obchod/b.bin", Content(2, 5000));
  TransferRun f;
  f.PutLocal("data/x.bin", Content(3, 200000));
  f.PutLocal("data/y.bin", Content(4, 7000));
  f.RunScript(Settings("/obchod/"), WithResult({Cmd(2, "Pošli x", "data\\x.bin", "x.bin"),
                                                Cmd(1, "Stáhni a", "a.bin", "data\\a.bin"),
                                                Cmd(2, "Pošli y", "data\\y.bin", "y.bin"),
                                                Cmd(1, "Stáhni b", "b.bin", "data\\b.bin")}));
  EXPECT_TRUE(ReadFileOr(Server().Root() / "obchod/x.bin") == Content(3, 200000)) << Why();
  EXPECT_TRUE(ReadFileOr(Server().Root() / "obchod/y.bin") == Content(4, 7000)) << Why();
  EXPECT_TRUE(f.Local("data/a.bin") == Content(1, 300000)) << Why();
  EXPECT_TRUE(f.Local("data/b.bin") == Content(2, 5000)) << Why();
  const auto lines = f.Lines();
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Neúspěšně")))) << testing::PrintToString(lines);
  EXPECT_THAT(lines, Contains(kOk));
  EXPECT_EQ(Moved(lines), (std::vector<long long>{200000, 300000, 7000, 5000}));
  // One protected control connection for the four: the turns were taken on one connection.
  const std::string log = Server().Log();
  std::size_t controls = 0;
  for (auto at = log.find(" connection accepted, using"); at != std::string::npos;
       at = log.find(" connection accepted, using", at + 1))
    controls += log.compare(at - 5, 5, " data") != 0;
  EXPECT_EQ(controls, 1u) << Why();
  EXPECT_THAT(log, Not(HasSubstr("did not reuse")));
}

// Twelve lines up and the same twelve down over four connections at once, each of them
// resuming its own session on every data connection; no line needs a second attempt.
TEST_P(ProftpdTls, BatchesOverFourConnections) {
  for (int k = 0; k < 3; ++k) Server().MakeFolder("prijem/" + std::to_string(k));
  TransferRun f;
  f.Connections = 4;
  std::vector<std::string> up, down;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    f.PutLocal("data/" + name, Content(i, 20000 + 997 * i));
    up.push_back("data\\" + name + ";prijem/" + std::to_string(i % 3) + "/" + name + ";");
    down.push_back("prijem/" + std::to_string(i % 3) + "/" + name + ";zpet\\" + name);
  }
  f.PutLocal("up.lst", Join(up));
  f.PutLocal("down.lst", Join(down));
  f.RunScript(Settings(""), WithResult({Cmd(13, "Dávka", "up.lst", "sent.txt"),
                                        Cmd(15, "Stahování", "down.lst", "got.txt")}));
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    EXPECT_TRUE(ReadFileOr(Server().Root() / "prijem" / std::to_string(i % 3) / name) ==
                Content(i, 20000 + 997 * i))
        << name << "\n"
        << Why();
    EXPECT_TRUE(f.Local("zpet/" + name) == Content(i, 20000 + 997 * i)) << name;
  }
  EXPECT_EQ(f.Local("sent.txt"), Join(up));
  EXPECT_EQ(f.Local("got.txt"), Join(down));
  const auto lines = f.Lines();
  EXPECT_THAT(lines, Contains(kOk));
  EXPECT_THAT(lines, Not(Contains(HasSubstr(". pokus")))) << testing::PrintToString(lines);
  EXPECT_THAT(Server().Log(), Not(HasSubstr("did not reuse")));
}

INSTANTIATE_TEST_SUITE_P(
    Security, ProftpdTls,
    testing::Values(TlsCase{"explicit_tls13", FtpDaemonTls::Explicit, "TLSv1.3"},
                    TlsCase{"explicit_tls12", FtpDaemonTls::Explicit, "TLSv1.2"},
                    TlsCase{"implicit_tls13", FtpDaemonTls::Implicit, "TLSv1.3"},
                    TlsCase{"implicit_tls12", FtpDaemonTls::Implicit, "TLSv1.2"}),
    CaseName);

}  // namespace
