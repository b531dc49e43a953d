// How the transfers meet servers that differ from the shop's usual one (the variant fixture,
// tests/fixtures/ftp_variant_server.py): a server named by a full ftp:// address at a port of
// its own and without a user, and a server that answers 553 where others answer 550.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/process.h"
#include "transfer_run.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::ChildProcess;
using testing_support::FtpServer;
using testing_support::TempDir;
using transfer_test::Cmd;
using transfer_test::Put;
using transfer_test::Settings;
using transfer_test::TransferRun;

namespace {

class VariantFtp : public testing_support::FtpPeer {
 public:
  VariantFtp(const std::string& host, const std::vector<std::string>& options)
      : user_("tranzo"), password_("tajne heslo") {
    std::vector<std::string> argv = {testing_support::kPython,
                                     testing_support::FixturePath("ftp_variant_server.py"),
                                     "--root",
                                     root_.Path().string(),
                                     "--host",
                                     host};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>(argv);
    port_ = process_->WaitForPort();
  }
  int Port() const override { return port_; }
  const std::string& User() const override { return user_; }
  const std::string& Password() const override { return password_; }
  const std::filesystem::path& Root() const override { return root_.Path(); }
  std::string Name() const override { return "pyftpdlib variant"; }
  // The commands the server received so far, as it printed them.
  std::vector<std::string> Commands() {
    std::vector<std::string> lines;
    for (std::string rest = process_->ReadRest(std::chrono::milliseconds(500)); !rest.empty();) {
      const std::size_t end = rest.find('\n');
      if (rest.rfind("CMD ", 0) == 0) lines.push_back(rest.substr(4, end - 4));
      rest = end == std::string::npos ? "" : rest.substr(end + 1);
    }
    return lines;
  }

 private:
  TempDir root_;
  std::string user_, password_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// An ftp:// address naming another server without a user logs in there as anonymous, at the
// port the address names: the shop's account is never handed to a host the shop's settings do
// not name.
TEST(FtpVariants, AnotherHostWithoutAUserIsAnonymousAtTheNamedPort) {
  FtpServer shop;  // the shop's own server: never contacted
  VariantFtp other("127.0.0.2", {"--anonymous"});
  Put(other.Root() / "cenik.txt", "cizi cenik");
  TransferRun f;
  const std::string address = "ftp://127.0.0.2:" + std::to_string(other.Port()) + "/cenik.txt";
  f.RunScript(Settings(shop, "/obchod"), {Cmd(1, "Odjinud", address, "cenik.txt")});
  EXPECT_EQ(f.Local("cenik.txt"), "cizi cenik") << testing::PrintToString(f.Lines());
  const std::vector<std::string> received = other.Commands();
  EXPECT_THAT(received, Contains("USER anonymous"));
  EXPECT_THAT(received, Not(Contains(HasSubstr(shop.User()))));
  EXPECT_THAT(received,
              Not(Contains("PASS <" + std::to_string(shop.Password().size()) + " chars>")));
}

class MarkingCrypto : public TTransferCrypto {
 public:
  int EncryptFile(const std::string& source, const std::string& target,
                  const std::string&) override {
    if (!FileExists(source)) return 1;
    WriteFileAtomic(target, "ENC:" + ReadFileBytes(source));
    return 0;
  }
  int DecryptFile(const std::string& source, const std::string& target,
                  const std::string&) override {
    const std::string bytes = ReadFileBytes(source);
    if (bytes.rfind("ENC:", 0) != 0) return 11;
    WriteFileAtomic(target, bytes.substr(4));
    return 0;
  }
  std::string CryptoErrorText(int code) override { return "chyba " + std::to_string(code); }
};

// 553 says what 550 says: the encrypted form is not there, so the plain file is fetched; the
// folder of a batch line is not there, so it is made and the line sent.
TEST(FtpVariants, A553CountsAsA550) {
  VariantFtp server("127.0.0.1",
                    {"--user", "tranzo", "--password", "tajne heslo", "--missing-553"});
  server.Put("b.txt", "otevrene");
  MarkingCrypto crypto;
  TransferRun f;
  f.Transfers.Crypto = &crypto;
  f.Services.OpenSecureSessionHook = [](int&, std::string&) { return true; };
  f.RunScript(Settings(server, ""), {Cmd(1, "Sifrovane", "b.txt", "b.txt")},
              [](TSoubor& s) { s.Encrypting = true; });
  EXPECT_EQ(f.Local("b.txt"), "otevrene");
  EXPECT_THAT(f.Lines(), Contains("Šifrovaná verze nenalezena, stahuje se nešifrovaná."));

  TransferRun batch;
  batch.PutLocal("data/a.txt", "prvni");
  batch.PutLocal("orders.lst", "data\\a.txt;novy/slozka/a.txt;\r\n");
  batch.RunScript(Settings(server, ""), {Cmd(13, "Dávka", "orders.lst", "sent.txt")});
  EXPECT_EQ(testing_support::ReadFileOr(server.Root() / "novy" / "slozka" / "a.txt"), "prvni");
  EXPECT_THAT(batch.Lines(), Contains("Adresar novy\\slozka\\ byl vytvoren."));
  const std::vector<std::string> received = server.Commands();
  EXPECT_THAT(received, Contains("RETR b.txt.zie"));
  EXPECT_THAT(received, Contains(HasSubstr("MKD")));
}

}  // namespace
