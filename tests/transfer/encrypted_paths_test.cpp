// The places where a secure run's transfers branch to the file encryption: names with ".zie"
// and ".ief", the fall-back to the plain name, the temporary and local copies. The cipher is a
// stand-in that marks the bytes, so the runs show which side encrypted or decrypted what.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/sshd_server.h"
#include "transfer_run.h"
#include "util/file_names.h"

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::FtpServer;
using testing_support::ReadFileOr;
using transfer_test::Cmd;
using transfer_test::Put;
using transfer_test::Settings;
using transfer_test::TransferRun;

namespace {

const std::string kMark = "ENC:";

class MarkingCrypto : public TTransferCrypto {
 public:
  int EncryptFile(const std::string& source, const std::string& target,
                  const std::string& remoteName) override {
    Bound.push_back(remoteName);
    if (!FileExists(source)) return 1;
    WriteFileAtomic(target, kMark + ReadFileBytes(source));
    return 0;
  }
  int DecryptFile(const std::string& source, const std::string& target,
                  const std::string& remoteName) override {
    Bound.push_back(remoteName);
    Decrypted.push_back(source);
    const std::string bytes = ReadFileBytes(source);
    if (bytes.rfind(kMark, 0) != 0) return 11;
    // Like the real component, it writes into an existing folder only.
    if (!DirectoryExists(ExtractFilePath(target))) return 8;
    WriteFileAtomic(target, bytes.substr(kMark.size()));
    return 0;
  }
  std::string CryptoErrorText(int code) override { return "chyba " + std::to_string(code); }
  std::vector<std::string> Decrypted;
  std::vector<std::string> Bound;  // the remote names the files were bound to
};

class SecureRun : public TransferRun {
 public:
  SecureRun() {
    Transfers.Crypto = &Crypto;
    Services.OpenSecureSessionHook = [](int&, std::string&) { return true; };
  }
  void RunSecure(const std::vector<std::string>& settings,
                 const std::vector<std::string>& commands) {
    RunScript(settings, commands, [](TSoubor& s) { s.Encrypting = true; });
  }
  MarkingCrypto Crypto;
};

TEST(EncryptedDownload, FetchesTheZieFormOrFallsBackToThePlainName) {
  FtpServer server;
  Put(server.Root() / "a.txt.zie", kMark + "tajne");
  Put(server.Root() / "b.txt", "otevrene");
  SecureRun f;
  f.RunSecure(Settings(server, ""), {Cmd(1, "a", "a.txt", "prijato\\a.txt"),
                                     Cmd(1, "b", "b.txt", "b.txt"), Cmd(1, "c", "c.txt", "c.txt")});
  // The target's folder is made before the file is decrypted into it.
  EXPECT_EQ(f.Local("prijato/a.txt"), "tajne");
  EXPECT_EQ(f.Local("b.txt"), "otevrene");
  EXPECT_FALSE(f.HomeExists("c.txt"));
  ASSERT_EQ(f.Crypto.Decrypted.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(NativePath(f.Crypto.Decrypted[0])));
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains("Cesta : a.txt.zie"));
  // b and c each fall back once; c's plain name is missing too.
  EXPECT_EQ(
      std::count(log.begin(), log.end(), "Šifrovaná verze nenalezena, stahuje se nešifrovaná."), 2);
  EXPECT_THAT(log, Contains("Cesta : c.txt"));
  EXPECT_THAT(log.back(), HasSubstr("Neúspěšně. "));
}

TEST(EncryptedDownload, FailedDecryptionWritesNoTargetAndLeavesNoTemporaryFile) {
  FtpServer server;
  Put(server.Root() / "a.txt.zie", "not encrypted at all");
  SecureRun f;
  f.RunSecure(Settings(server, ""), {Cmd(1, "a", "a.txt", "data\\a.txt")});
  EXPECT_FALSE(f.HomeExists("data/a.txt"));
  ASSERT_EQ(f.Crypto.Decrypted.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(NativePath(f.Crypto.Decrypted[0])));
  const std::string message = "Chyba při dešifrování souboru 'data\\a.txt'. chyba 11";
  EXPECT_THAT(f.Lines(), Contains("Nelze zapsat do cílového souboru. " + message));
  EXPECT_THAT(f.Lines(), Contains("Neúspěšně. " + message));
}

TEST(EncryptedUpload, SendsTheZieCopyUnderTheTargetNamePlusZie) {
  FtpServer server;
  SecureRun f;
  f.PutLocal("obj.txt", "objednavka");
  f.RunSecure(Settings(server, ""), {Cmd(2, "Pošli", "obj.txt", "obj.txt")});
  EXPECT_EQ(ReadFileOr(server.Root() / "obj.txt.zie"), kMark + "objednavka");
  EXPECT_FALSE(std::filesystem::exists(server.Root() / "obj.txt"));
  // The encrypted copy stays next to the source.
  EXPECT_EQ(f.Local("obj.txt.zie"), kMark + "objednavka");
  EXPECT_THAT(f.Lines(), Contains("Soubor obj.txt byl zašifrován do souboru obj.txt.zie."));
  EXPECT_THAT(f.Lines(), Contains("Upload souboru obj.txt.zie dokončen."));
}

TEST(EncryptedBatch, UploadSendsIefCopiesAndDownloadDecryptsThem) {
  FtpServer server;
  SecureRun f;
  f.PutLocal("a.txt", "aaa");
  f.PutLocal("up.lst", "a.txt;ra.txt;\r\n");
  f.PutLocal("down.lst", "rb.txt;b.txt\r\n");
  Put(server.Root() / "rb.txt.ief", kMark + "bbb");
  // Encryption allowed for both batches (the second flag).
  f.RunSecure(Settings(server, ""), {Cmd(13, "nahoru", "up.lst", "", false, true),
                                     Cmd(15, "dolu", "down.lst", "", false, true)});
  // The remote name stays as the list gives it; the local copy is gone once sent.
  EXPECT_EQ(ReadFileOr(server.Root() / "ra.txt"), kMark + "aaa");
  // Each file is bound to its name on the server, whatever it is called here.
  EXPECT_THAT(f.Crypto.Bound, testing::ElementsAre("ra.txt", "rb.txt"));
  EXPECT_FALSE(f.HomeExists("a.txt.ief"));
  EXPECT_EQ(f.Local("b.txt"), "bbb");
  EXPECT_EQ(f.Local("b.txt.ief"), kMark + "bbb");
  EXPECT_THAT(f.Lines(), Contains("Soubor a.txt byl zašifrován do souboru a.txt.ief."));
  EXPECT_THAT(f.Lines(), Contains("Soubor b.txt.ief byl dešifrován do souboru b.txt."));
  EXPECT_THAT(f.Ui.Questions, IsEmpty());
}

TEST(EncryptedSftp, SingleFilesTravelEncryptedAndAMissingZieFallsBackToThePlainName) {
  std::string why;
  const auto server = testing_support::StartSshd(why);
  if (!server) GTEST_SKIP() << "sshd cannot run here: " << why;
  server->Put("a.txt.zie", kMark + "tajne");
  server->Put("b.txt", "otevrene");
  SecureRun f;
  f.PutLocal("known_hosts",
             "[127.0.0.1]:" + std::to_string(server->Port()) + " " + server->HostKey() + "\n");
  f.PutLocal("obj.txt", "objednavka");
  f.RunSecure({"FTPServer=sftp://" + server->Address(), "Jmeno=" + server->User(),
               "Heslo=" + server->Password()},
              {Cmd(2, "Pošli", "obj.txt", "obj.txt"), Cmd(1, "a", "a.txt", "a.txt"),
               Cmd(1, "b", "b.txt", "b.txt")});
  EXPECT_EQ(ReadFileOr(server->Root() / "obj.txt.zie"), kMark + "objednavka");
  EXPECT_EQ(f.Local("a.txt"), "tajne");
  EXPECT_EQ(f.Local("b.txt"), "otevrene");
  EXPECT_THAT(f.Lines(), Contains("Šifrovaná verze nenalezena, stahuje se nešifrovaná."));
}

}  // namespace
