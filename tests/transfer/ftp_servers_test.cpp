// The transfer commands' scripts run against every FTP server of the stack: pyftpdlib, Twisted's
// server and the daemons shops' hosting runs (vsftpd, proftpd, pure-ftpd). Servers differ in their
// replies (553 or 550 for a missing folder, multi-line final replies, the texts of refusals), so
// each script checks the outcome on both sides and the lines that do not depend on the server's
// words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/paths.h"
#include "support/fixture_ftp.h"
#include "support/ftp_daemons.h"
#include "transfer_run.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing_support::FixtureFtpServer;
using testing_support::FtpDaemon;
using testing_support::FtpDaemonKind;
using testing_support::FtpDaemonUnavailable;
using testing_support::FtpPeer;
using testing_support::FtpServer;
using testing_support::ReadFileOr;
using transfer_test::Cmd;
using transfer_test::kFailed;
using transfer_test::kOk;
using transfer_test::Settings;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

// Each enumerator must also have a case in PeerName and in FtpServers::SetUp, and a place in the
// value list at the end. Without a case in SetUp, server_ would stay null and Server() would
// dereference it.
enum class Peer { Pyftpdlib, Vsftpd, Proftpd, PureFtpd, Twisted };

// gtest appends the returned text to the test names, so the names must differ from one another and
// hold only letters, digits and underscores; hence "pureftpd" without its hyphen.
std::string PeerName(const testing::TestParamInfo<Peer>& info) {
  switch (info.param) {
    case Peer::Pyftpdlib:
      return "pyftpdlib";
    case Peer::Vsftpd:
      return "vsftpd";
    case Peer::Proftpd:
      return "proftpd";
    case Peer::PureFtpd:
      return "pureftpd";
    case Peer::Twisted:
      return "twisted";
  }
  // Reached only by a value outside the enumerators; every path has to return a string.
  return "unknown";
}

// The last line gets its CRLF too, and an empty list gives an empty string. The same helper writes
// the lists and builds the expected ones, so they are compared byte for byte.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// Bytes of every value, in a size that takes many blocks and does not fill the last one.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The quotient shifts the sequence by one after every 251 bytes. With i * 7 alone it would
  // repeat every 256 bytes, and a lost or swapped block could go unnoticed: byte 0 is 0, while
  // byte 256 is (1792 + 1) & 0xff = 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// gtest builds a new fixture for each test and parameter, so every test starts its own server and
// sees no files of another test.
class FtpServers : public testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    try {
      switch (GetParam()) {
        case Peer::Pyftpdlib:
          server_ = std::make_unique<FtpServer>();
          break;
        case Peer::Vsftpd:
          server_ = std::make_unique<FtpDaemon>(FtpDaemonKind::Vsftpd);
          break;
        case Peer::Proftpd:
          server_ = std::make_unique<FtpDaemon>(FtpDaemonKind::Proftpd);
          break;
        case Peer::PureFtpd:
          server_ = std::make_unique<FtpDaemon>(FtpDaemonKind::PureFtpd);
          break;
        case Peer::Twisted:
          server_ = std::make_unique<FixtureFtpServer>("twisted_ftp.py");
          break;
      }
    } catch (const FtpDaemonUnavailable& e) {
      // A skip in SetUp keeps gtest from running the test body, so Server() is not reached while
      // server_ is null. Any other exception fails the test instead.
      GTEST_SKIP() << e.what();
    }
  }
  const FtpPeer& Server() const { return *server_; }
  // The fallback text sets an absent file apart from an empty one and shows up readably in a
  // failed comparison.
  std::string Remote(const std::string& name) const {
    return ReadFileOr(Server().Root() / name, "<missing>");
  }
  // Looks at the server's folder on disk, not over FTP, so the answer does not depend on the
  // client being tested.
  bool RemoteExists(const std::string& name) const {
    return std::filesystem::exists(Server().Root() / name);
  }

 private:
  std::unique_ptr<FtpPeer> server_;
};

// The remote folder ends in a slash and the target begins with one, yet the file must land in
// obchod/obj.txt. The content is 10 letters, CRLF and one byte above 127, 13 bytes in all, so a
// changed line end or a recoded character would show.
TEST_P(FtpServers, UploadSendsTheFile) {
  Server().MakeFolder("obchod");
  TransferRun f;
  f.PutLocal("data/obj.txt", "objednavka\r\n\x9a");
  f.RunScript(Settings(Server(), "/obchod/"),
              WithResult({Cmd(2, "Pošli", "data\\obj.txt", "/obj.txt")}));
  EXPECT_EQ(Remote("obchod/obj.txt"), "objednavka\r\n\x9a");
  const auto lines = f.Lines();
  EXPECT_THAT(lines, Contains("Upload souboru data\\obj.txt dokončen."));
  EXPECT_THAT(lines, Contains("Přeneseno 13 bytů."));
  EXPECT_THAT(lines, Contains("Úspěšně dokončil odesílání souboru."));
  EXPECT_THAT(lines, Contains(kOk)) << testing::PrintToString(lines);
}

TEST_P(FtpServers, DownloadWritesTheFileIntoAMissingFolder) {
  const std::string big = Pattern((3 << 20) + 4321);
  Server().Put("obchod/texts/a.txt", "obsah\r\n\x9a");
  Server().Put("obchod/big.bin", big);
  TransferRun f;
  f.RunScript(Settings(Server(), "/obchod"),
              WithResult({Cmd(1, "Stáhni", "texts/a.txt", "data\\a.txt"),
                          Cmd(1, "Velký", "big.bin", "data\\big.bin")}));
  EXPECT_EQ(f.Local("data/a.txt"), "obsah\r\n\x9a");
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 3 MB each.
  EXPECT_TRUE(f.Local("data/big.bin") == big);
  const auto lines = f.Lines();
  EXPECT_THAT(lines, Contains("Download do souboru data\\a.txt dokončen."));
  EXPECT_THAT(lines, Contains("Přeneseno 8 bytů."));
  EXPECT_THAT(lines, Contains("Přeneseno " + std::to_string(big.size()) + " bytů."));
  EXPECT_THAT(lines, Contains(kOk)) << testing::PrintToString(lines);
  // Nothing but the files themselves is left in their folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.Home.Path() / "data"), {}), 2);
}

TEST_P(FtpServers, DownloadOfAMissingFileFailsAndWritesNothing) {
  Server().MakeFolder("obchod");
  TransferRun f;
  f.RunScript(Settings(Server(), "/obchod"), WithResult({Cmd(1, "Chybí", "nic.txt", "nic.txt")}));
  // A refused download must not leave even an empty target behind.
  EXPECT_FALSE(f.HomeExists("nic.txt"));
  EXPECT_THAT(f.Lines(), Contains(HasSubstr("Neúspěšně. ")));
  EXPECT_THAT(f.Lines(), Contains(kFailed));
}

// The first download finds report.txt taken and writes "report #1.txt"; the second finds both
// taken and goes on to "report #2.txt". The old content must survive both.
TEST_P(FtpServers, DownloadKeepsExistingTargetsAndTakesFreeNames) {
  Server().Put("report.txt", "new");
  TransferRun f;
  f.PutLocal("data/report.txt", "old");
  f.RunScript(Settings(Server(), ""), {Cmd(1, "1", "report.txt", "data\\report.txt"),
                                       Cmd(1, "2", "report.txt", "data\\report.txt")});
  EXPECT_EQ(f.Local("data/report.txt"), "old");
  EXPECT_EQ(f.Local("data/report #1.txt"), "new");
  EXPECT_EQ(f.Local("data/report #2.txt"), "new");
}

TEST_P(FtpServers, RemoteDeleteOfAnExistingAndAMissingFile) {
  Server().Put("obchod/stare.txt", "x");
  TransferRun f;
  f.RunScript(Settings(Server(), "/obchod"),
              {Cmd(14, "Smaž", "", "stare.txt"), Cmd(5, "?", "", ""), Cmd(6, "-", "", ""),
               Cmd(14, "Smaž znovu", "", "stare.txt"), Cmd(5, "?", "", ""), Cmd(6, "-", "", "")});
  EXPECT_FALSE(RemoteExists("obchod/stare.txt"));
  const auto lines = f.Lines();
  EXPECT_THAT(lines, Contains("Úspěšně odstranil soubor."));
  // MatchesRegex has to match the whole line, so the server's own words are covered by ".*" and
  // only the code 550 at the end is fixed.
  EXPECT_THAT(lines, Contains(MatchesRegex(" Neúspěšně\\. .* Číslo chyby: 550")))
      << testing::PrintToString(lines);
  // The first delete's condition holds, the second's does not.
  ASSERT_GE(lines.size(), 10u);
  // Index 9 is the result line of the first delete; the size check above stops the test before a
  // shorter log could be read out of bounds.
  EXPECT_EQ(lines[9], kOk);
  EXPECT_EQ(lines.back(), kFailed);
}

// A batch into a folder the server does not have yet, with a source that is missing and one to
// be deleted after it was sent.
TEST_P(FtpServers, BatchUploadIntoAMissingFolder) {
  TransferRun f;
  f.PutLocal("data/a.txt", "prvni");
  f.PutLocal("data/c.txt", "treti");
  // Three cases in one list: a.txt is sent and then deleted locally, b.txt has no local source,
  // and c.txt is sent and kept because its line lacks SMAZAT=1.
  const std::vector<std::string> lines = {"data\\a.txt;novy/slozka/a.txt;SMAZAT=1",
                                          "data\\b.txt;novy/slozka/b.txt;",
                                          "data\\c.txt;novy/slozka/c.txt;"};
  f.PutLocal("orders.lst", Join(lines));
  f.RunScript(Settings(Server(), ""), WithResult({Cmd(13, "Dávka", "orders.lst", "sent.txt")}));
  EXPECT_EQ(Remote("novy/slozka/a.txt"), "prvni");
  EXPECT_EQ(Remote("novy/slozka/c.txt"), "treti");
  EXPECT_FALSE(RemoteExists("novy/slozka/b.txt"));
  EXPECT_FALSE(f.HomeExists("data/a.txt"));
  EXPECT_TRUE(f.HomeExists("data/c.txt"));
  // The two lists split the batch: sent lines go to sent.txt in their order, and the unsent line
  // alone stays in orders.lst, ready for another run.
  EXPECT_EQ(f.Local("sent.txt"), Join({lines[0], lines[2]}));
  EXPECT_EQ(f.Local("orders.lst"), Join({lines[1]}));
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains("Adresar novy\\slozka\\ byl vytvoren.")) << testing::PrintToString(log);
  // The missing folder may cost a line one refused attempt; after the folder is made, the second
  // must succeed.
  EXPECT_THAT(log, Not(Contains("3. pokus")));
  // One unsent line is enough to make the whole upload batch count as failed.
  EXPECT_THAT(log, Contains(kFailed));
}

TEST_P(FtpServers, BatchDownloadWithAMissingFile) {
  Server().Put("x.txt", "iks");
  Server().Put("y.txt", Pattern(100000));
  TransferRun f;
  const std::vector<std::string> lines = {"x.txt;data\\x.txt", "nic.txt;data\\nic.txt",
                                          "y.txt;data\\y.txt"};
  f.PutLocal("get.lst", Join(lines));
  f.RunScript(Settings(Server(), ""), WithResult({Cmd(15, "Stahování", "get.lst", "got.txt")}));
  EXPECT_EQ(f.Local("data/x.txt"), "iks");
  EXPECT_TRUE(f.Local("data/y.txt") == Pattern(100000));
  EXPECT_FALSE(f.HomeExists("data/nic.txt"));
  EXPECT_EQ(f.Local("got.txt"), Join({lines[0], lines[2]}));
  EXPECT_EQ(f.Local("get.lst"), Join({lines[1]}));
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains("Nelze dokončit stažení souboru nic.txt"));
  // Unlike the upload batch above, a download batch with a missing file still ends with the good
  // result; the failure shows only in the log line and in what remains in get.lst.
  EXPECT_THAT(log, Contains(kOk));
  // Just x.txt and y.txt: the failed line leaves no partial or temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.Home.Path() / "data"), {}), 2);
}

// Runs every TEST_P above once for each server, under names such as
// AllServers/FtpServers.UploadSendsTheFile/vsftpd.
INSTANTIATE_TEST_SUITE_P(AllServers, FtpServers,
                         testing::Values(Peer::Pyftpdlib, Peer::Vsftpd, Peer::Proftpd,
                                         Peer::PureFtpd, Peer::Twisted),
                         PeerName);

}  // namespace
