// Golden runs of the transfer commands against a shop reached over SFTP: OpenSSH's sshd started
// on a free port of 127.0.0.1 with its own host key and a jailed account, the real interpreter
// running whole scripts, checked against the files on both sides and the exchange-log lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/small_disk.h"
#include "support/sshd_server.h"
#include "transfer_run.h"

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_support::MakeSshKey;
using testing_support::ReadFileOr;
using testing_support::SshdServer;
using testing_support::StartSshd;
using transfer_test::Cmd;
using transfer_test::kFailed;
using transfer_test::kOk;
using transfer_test::Moved;
using transfer_test::Put;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

// Runs whole scripts against a real SSH server and then compares the files on both sides and the
// exchange log. SetUp starts the server and writes its host key to the known_hosts of f_, so a
// test that uses f_ begins with a server the client accepts. Tests about keys overwrite that file,
// or build a TransferRun of their own with its own folder and log. Files, known_hosts entries and
// progress hooks have to be in place before RunScript, because the script runs inside that call
// and the checks read what it left behind.
class SftpShop : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = StartSshd(why);
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so neither Trust nor a
    // test meets a null server_.
    if (!server_) GTEST_SKIP() << "sshd cannot run here: " << why;
    Trust(server_->Port());
  }

  // known_hosts in the program folder vouches for the server's key on port.
  void Trust(int port, const std::string& key = {}) {
    // The bracketed host with its port is the known_hosts form for a server away from the default
    // SSH port. The entry therefore counts for that one port, and a connection through a relay's
    // port needs an entry of its own.
    f_.PutLocal("known_hosts", "[127.0.0.1]:" + std::to_string(port) + " " +
                                   (key.empty() ? server_->HostKey() : key) + "\n");
  }
  // Port 0 stands for the server's own port; a relay's port routes the script through the relay
  // instead.
  std::string Server(int port = 0) const {
    return "sftp://127.0.0.1:" + std::to_string(port ? port : server_->Port());
  }
  // An empty password stands for the account's real one, so a login with a blank password cannot
  // be expressed through this helper.
  std::vector<std::string> Settings(const std::string& remotePath = "", int port = 0,
                                    const std::string& password = {}) const {
    return {"FTPServer=" + Server(port), "FTP Vzdalena cesta=" + remotePath,
            "Jmeno=" + server_->User(),
            "Heslo=" + (password.empty() ? server_->Password() : password)};
  }
  // Joins the lines so that a test can search the whole log for a substring, or print it when a
  // check fails.
  std::string Log() const {
    std::string text;
    for (const std::string& line : f_.Lines()) text += line + "\n";
    return text;
  }

  // Declared before f_, and so destroyed after it: the client side is gone before the server
  // object is.
  std::unique_ptr<SshdServer> server_;
  TransferRun f_;
};

// The log shows the path as /shop/texts/a.txt while the file was put at texts/a.txt, because /shop
// is what the account sees as the server's root. The content is 8 bytes: five letters, CR, LF and
// 0x9a. That last byte is not valid UTF-8 on its own, so any conversion of text or line ends would
// change the result.
TEST_F(SftpShop, DownloadIntoAMissingFolderWithItsLogLines) {
  server_->Put("texts/a.txt", "obsah\r\n\x9a");
  f_.RunScript(Settings("/shop"), WithResult({Cmd(1, "Stáhni", "texts/a.txt", "data\\a.txt")}));
  EXPECT_EQ(f_.Local("data/a.txt"), "obsah\r\n\x9a");
  // Five header lines, one line about the secured connection and seven closing lines make 13. The
  // count is asserted because lines[5] and begin() + 6 would reach past the end of a shorter log.
  const auto lines = f_.Lines();
  ASSERT_EQ(lines.size(), 13u) << Log();
  EXPECT_THAT(lines[5], HasSubstr("Zabezpečené spojení: SSH, "));
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              ElementsAre("== Stáhni", "FTP download", "Server: " + Server(),
                          "Proxy : ", "Cesta : /shop/texts/a.txt"));
  EXPECT_THAT(
      std::vector<std::string>(lines.begin() + 6, lines.end()),
      ElementsAre("Přihlášen k serveru 127.0.0.1", "Download do souboru data\\a.txt dokončen.",
                  "Přeneseno 8 bytů.", "Úspěšně dokončil stažení souboru.", "== ?", kOk, "== -"));
}

// A download onto a disk that fills up: the target keeps its old contents, the partial file is
// dropped (its room is needed: the next download onto the same disk fits), and the failure says
// why.
TEST_F(SftpShop, ADownloadOntoAFullDiskDropsItsPartialFile) {
  // The disk holds 512 KiB: the 2 MiB file cannot fit, while the 200 KiB one fits once the partial
  // file has given its room back.
  testing_support::SmallDisk disk(512 << 10);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  server_->Put("f2.bin", std::string(2 << 20, 'f'));
  server_->Put("small.txt", std::string(200 << 10, 's'));
  Put(disk.Path() / "f2.bin", "old");
  // The first flag is true so that the download aims at the existing f2.bin itself. With the flag
  // false an existing target makes the download take a free name, as
  // ExistingTargetIsKeptAndTheFreeNameTaken shows.
  f_.RunScript(Settings(), WithResult({Cmd(1, "Velký", "f2.bin", disk / "f2.bin", true),
                                       Cmd(1, "Malý", "small.txt", disk / "small.txt", true)}));
  EXPECT_EQ(ReadFileOr(disk.Path() / "f2.bin"), "old");
  // The whole folder is listed because a leftover partial file would show up as a third name,
  // whatever it is called.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(disk.Path()))
    names.push_back(entry.path().filename());
  // directory_iterator gives no fixed order, and ElementsAre compares in order.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("f2.bin", "small.txt"));
  // Compared inside EXPECT_TRUE so that a mismatch does not print 200 KiB of text.
  EXPECT_TRUE(ReadFileOr(disk.Path() / "small.txt") == std::string(200 << 10, 's'));
  EXPECT_THAT(f_.Lines(),
              Contains(HasSubstr("Nelze zapsat do cílového souboru. Cannot write file")));
  EXPECT_THAT(f_.Lines(), Contains(kOk)) << Log();
}

// Contains with a plain string compares whole lines, so the message has to match from its first
// word to the status name in brackets.
TEST_F(SftpShop, MissingRemoteFileFailsWithTheSftpStatusAndWritesNothing) {
  f_.RunScript(Settings(), WithResult({Cmd(1, "Stáhni", "chybi.txt", "data\\chybi.txt")}));
  EXPECT_FALSE(f_.HomeExists("data/chybi.txt"));
  EXPECT_THAT(f_.Lines(),
              Contains("Neúspěšně. Soubor chybi.txt nelze stáhnout: soubor nebo složka neexistuje "
                       "(SFTP 2 NO_SUCH_FILE)"));
  EXPECT_THAT(f_.Lines(), Contains(kFailed));
}

// The number goes before the extension and counts up: the first download finds report.txt taken
// and writes "report #1.txt", the second finds both taken and writes "report #2.txt".
TEST_F(SftpShop, ExistingTargetIsKeptAndTheFreeNameTaken) {
  server_->Put("report.txt", "new");
  f_.PutLocal("data/report.txt", "old");
  f_.RunScript(Settings(), {Cmd(1, "1", "report.txt", "data\\report.txt"),
                            Cmd(1, "2", "report.txt", "data\\report.txt")});
  EXPECT_EQ(f_.Local("data/report.txt"), "old");
  EXPECT_EQ(f_.Local("data/report #1.txt"), "new");
  EXPECT_EQ(f_.Local("data/report #2.txt"), "new");
}

TEST_F(SftpShop, UploadThenRemoteDeleteAndADeleteOfAMissingFile) {
  // A placeholder file brings the folder into being, so the upload meets no missing folder.
  server_->Put("prijem/.keep", "");
  f_.PutLocal("data/orders.txt", std::string(70000, 'o'));
  // A condition reports on the command just before it, so each of the three commands is followed
  // by its own pair of kinds 5 and 6; WithResult adds the last pair.
  f_.RunScript(Settings(),
               WithResult({Cmd(2, "Pošli", "data\\orders.txt", "prijem/orders.txt"),
                           Cmd(5, "?", "", ""), Cmd(6, "-", "", ""),
                           Cmd(14, "Smaž", "", "prijem/orders.txt"), Cmd(5, "?", "", ""),
                           Cmd(6, "-", "", ""), Cmd(14, "Smaž znovu", "", "prijem/orders.txt")}));
  EXPECT_FALSE(std::filesystem::exists(server_->Root() / "prijem/orders.txt"));
  const auto lines = f_.Lines();
  EXPECT_THAT(lines, Contains("Upload souboru data\\orders.txt dokončen."));
  EXPECT_THAT(lines, Contains("Přeneseno 70000 bytů."));
  EXPECT_THAT(lines, Contains("Úspěšně dokončil odesílání souboru."));
  EXPECT_THAT(lines, Contains("Úspěšně odstranil soubor."));
  EXPECT_THAT(lines, Contains(" Neúspěšně. Soubor prijem/orders.txt nelze smazat: soubor nebo "
                              "složka neexistuje (SFTP 2 NO_SUCH_FILE) Číslo chyby: 2"));
  // Upload and first delete succeeded, the second delete failed.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kOk)), 2) << Log();
  // The unmet condition is the last line because the kind 6 command after it leaves no header in
  // the log. After a met condition the log ends with "== -", as in the first test.
  EXPECT_EQ(lines.back(), kFailed);
}

TEST_F(SftpShop, UploadedFileArrivesWhole) {
  std::string bytes(3 << 20, '\0');
  // i * 7 alone repeats every 256 bytes, so a block lost or swapped at such a distance would go
  // unnoticed. Adding i / 977 shifts the pattern by one every 977 bytes: byte 977 is 184 (6840
  // modulo 256), where the plain product would give 183.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 977);
  f_.PutLocal("big.bin", bytes);
  f_.RunScript(Settings("/shop"), WithResult({Cmd(2, "Pošli", "big.bin", "big.bin")}));
  EXPECT_TRUE(ReadFileOr(server_->Root() / "big.bin") == bytes);
  EXPECT_THAT(f_.Lines(), Contains(kOk));
}

TEST_F(SftpShop, BatchUploadIntoAMissingFolderDeletesTheSentSource) {
  f_.PutLocal("a.txt", "obsah");
  f_.PutLocal("b.txt", "druhy");
  // Each list line reads source;target;options. SMAZAT=1 on the first line asks for its source to
  // be deleted after sending, so a.txt must vanish and b.txt, sent without it, must stay.
  f_.PutLocal("orders.lst", "a.txt;novy/dalsi/a.txt;SMAZAT=1\r\nb.txt;novy/dalsi/b.txt;\r\n");
  f_.RunScript(Settings(), WithResult({Cmd(13, "Dávka", "orders.lst", "sent.txt")}));
  EXPECT_EQ(ReadFileOr(server_->Root() / "novy/dalsi/a.txt"), "obsah");
  EXPECT_EQ(ReadFileOr(server_->Root() / "novy/dalsi/b.txt"), "druhy");
  EXPECT_FALSE(f_.HomeExists("a.txt"));
  EXPECT_TRUE(f_.HomeExists("b.txt"));
  // Lines that were sent leave the list, so an empty list means both went through.
  EXPECT_EQ(f_.Local("orders.lst"), "");
  const auto lines = f_.Lines();
  // The first try fails on the missing folder, the folder is created and the second try succeeds.
  // The other file then finds the folder in place, so no third try may appear.
  EXPECT_THAT(lines, Contains("Adresar novy\\dalsi\\ byl vytvoren."));
  EXPECT_THAT(lines, Contains(HasSubstr("(SFTP 2 NO_SUCH_FILE)")));
  EXPECT_THAT(lines, Contains("2. pokus"));
  EXPECT_THAT(lines, Not(Contains("3. pokus")));
  EXPECT_THAT(lines, Contains(kOk));
}

// A finished line moves to got.txt byte for byte, CR LF included, while the failed one stays in
// get.lst for a later run. The batch as a whole still meets the condition, although one of its
// lines failed.
TEST_F(SftpShop, BatchDownloadWithAMissingFileKeepsItsLine) {
  server_->Put("out/a.txt", "prvni");
  f_.PutLocal("get.lst", "out/a.txt;data\\a.txt;\r\nout/chybi.txt;data\\chybi.txt;\r\n");
  f_.RunScript(Settings(), WithResult({Cmd(15, "Stahování", "get.lst", "got.txt")}));
  EXPECT_EQ(f_.Local("data/a.txt"), "prvni");
  EXPECT_FALSE(f_.HomeExists("data/chybi.txt"));
  EXPECT_EQ(f_.Local("got.txt"), "out/a.txt;data\\a.txt;\r\n");
  EXPECT_EQ(f_.Local("get.lst"), "out/chybi.txt;data\\chybi.txt;\r\n");
  const auto lines = f_.Lines();
  EXPECT_THAT(lines, Contains("Nelze dokončit stažení souboru out/chybi.txt"));
  EXPECT_THAT(lines, Contains(HasSubstr("(SFTP 2 NO_SUCH_FILE)")));
  EXPECT_THAT(lines, Contains(kOk));
}

TEST_F(SftpShop, FullSftpAddressInTheRemoteFieldReachesItsServer) {
  server_->Put("x.txt", "z adresy");
  // The script's own server is another one; the address names user and password itself.
  f_.RunScript({"FTPServer=127.0.0.1:1", "Jmeno=nikdo", "Heslo=nic"},
               WithResult({Cmd(1, "Stáhni", Server() + "/x.txt", "x.txt")}));
  // Without credentials for a foreign server the login is refused, never tried with the shop's.
  EXPECT_THAT(f_.Lines(), Contains(kFailed));
  // A fresh run has its own folder and log. SetUp wrote known_hosts for f_ alone, so the file has
  // to be copied or the host key would be refused before any login.
  TransferRun g;
  g.PutLocal("known_hosts", f_.Local("known_hosts"));
  const std::string url = "sftp://" + server_->User() + ":" + server_->Password() +
                          "@127.0.0.1:" + std::to_string(server_->Port()) + "/shop/x.txt";
  g.RunScript({"FTPServer=127.0.0.1:1"}, WithResult({Cmd(1, "Stáhni", url, "x.txt")}));
  EXPECT_EQ(g.Local("x.txt"), "z adresy");
  // The whole line must equal the bare server address, which proves that the user and password
  // from the URL are left out of it.
  EXPECT_THAT(g.Lines(), Contains("Server: " + Server()));
}

TEST_F(SftpShop, UnknownOrChangedHostKeyIsRefusedNamingThePresentedFingerprint) {
  const std::string otherKey =
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIEbsdIsmkW+6ryK+URU8x8RtSDlqBAWRPqMWjVmyH/A3";
  struct Case {
    const char* name;
    std::string knownHosts;
    const char* reason;
  };
  // The empty file knows nothing about the server; the other one has an entry for the very same
  // host and port but with a different key. Both end in refusal, and the reason in the log has to
  // tell them apart.
  const Case cases[] = {
      {"unknown", "", "není uveden v souboru known_hosts"},
      {"changed", "[127.0.0.1]:" + std::to_string(server_->Port()) + " " + otherKey + "\n",
       "server předložil jiný klíč"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and log, so nothing the first case wrote can satisfy the
    // checks of the second.
    TransferRun run;
    run.PutLocal("known_hosts", c.knownHosts);
    server_->Put("a.txt", "tajne");
    run.RunScript(Settings(), WithResult({Cmd(1, "Stáhni", "a.txt", "a.txt")}));
    EXPECT_FALSE(run.HomeExists("a.txt"));
    std::string log;
    for (const std::string& line : run.Lines()) log += line + "\n";
    EXPECT_THAT(log, AllOf(HasSubstr(c.reason), HasSubstr(server_->HostKeyFingerprint()),
                           HasSubstr("Neúspěšně. Klíč SSH serveru [127.0.0.1]:")));
    EXPECT_THAT(log, HasSubstr(kFailed));
    // An unattended run never adds a key by itself.
    EXPECT_EQ(run.Local("known_hosts"), c.knownHosts);
  }
}

TEST_F(SftpShop, AtTheEditorTheOperatorMayTrustAnUnknownKeyWhichIsThenStored) {
  server_->Put("a.txt", "duvera");
  // With false, both downloads ask and both are refused, giving two questions. With true, the
  // first answer stores the key and the second download finds it, giving one.
  for (const bool trust : {false, true}) {
    SCOPED_TRACE(trust);
    TransferRun run;
    std::vector<std::string> questions;
    // Without this link no question is put and an unknown key is simply refused, as in the
    // previous test.
    run.Transfers.HostKeyTrust = &run.Watcher;
    run.Watcher.TrustHook = [&](const std::string& question) {
      questions.push_back(question);
      return trust;
    };
    run.RunScript(Settings(),
                  {Cmd(1, "Stáhni", "a.txt", "a.txt"), Cmd(1, "Znovu", "a.txt", "b.txt")});
    // Local gives "" for a missing file, which is what a refused download leaves.
    EXPECT_EQ(run.Local("a.txt"), trust ? "duvera" : "");
    EXPECT_EQ(run.Local("b.txt"), trust ? "duvera" : "");
    // Once stored, the key is accepted without a question.
    ASSERT_EQ(questions.size(), trust ? 1u : 2u);
    EXPECT_THAT(questions[0], HasSubstr(server_->HostKeyFingerprint()));
    const std::string stored = run.Local("known_hosts");
    if (trust)
      EXPECT_THAT(stored, testing::StartsWith("[127.0.0.1]:" + std::to_string(server_->Port()) +
                                              " ssh-ed25519 "));
    else
      EXPECT_EQ(stored, "");
    EXPECT_THAT(run.Lines(),
                Contains(trust ? "Obsluha klíči důvěřuje; byl uložen do souboru known_hosts."
                               : "Obsluha klíči nedůvěřuje."));
  }
}

TEST_F(SftpShop, AChangedKeyIsNeverOfferedForTrust) {
  f_.PutLocal(
      "known_hosts",
      "[127.0.0.1]:" + std::to_string(server_->Port()) +
          " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIEbsdIsmkW+6ryK+URU8x8RtSDlqBAWRPqMWjVmyH/A3\n");
  bool asked = false;
  f_.Transfers.HostKeyTrust = &f_.Watcher;
  // The hook would agree if it were asked, so a question put by mistake would show in the flag and
  // could also let the download through.
  f_.Watcher.TrustHook = [&](const std::string&) { return asked = true; };
  server_->Put("a.txt", "x");
  f_.RunScript(Settings(), WithResult({Cmd(1, "Stáhni", "a.txt", "a.txt")}));
  EXPECT_FALSE(asked);
  EXPECT_THAT(f_.Lines(), Contains(kFailed));
}

TEST_F(SftpShop, PinnedFingerprintStandsInForKnownHosts) {
  f_.PutLocal("known_hosts", "");
  server_->Put("a.txt", "pinned");
  // The pin is set through the adjust callback, which RunScript calls after loading the script and
  // before running it. The emptied known_hosts vouches for no key, so the fingerprint alone has to
  // carry the connection.
  f_.RunScript(Settings(), WithResult({Cmd(1, "Stáhni", "a.txt", "a.txt")}),
               [&](TSoubor& s) { s.SftpHostKeyPins = server_->HostKeyFingerprint(); });
  EXPECT_EQ(f_.Local("a.txt"), "pinned");
}

TEST_F(SftpShop, KeyAuthenticationAndAKeyWithAnUnsetPassphrase) {
  const auto plainKey = MakeSshKey(f_.Home.Path(), "id_plain");
  const auto lockedKey = MakeSshKey(f_.Home.Path(), "id_locked", "heslo ke klici");
  // The server is given the public half of each key, which lies beside the private one under the
  // same name with .pub added.
  server_->Authorize(plainKey.string() + ".pub");
  server_->Authorize(lockedKey.string() + ".pub");
  server_->Put("a.txt", "klicem");
  struct Case {
    std::filesystem::path key;
    std::string passphrase;
    bool logsIn;
  };
  // The locked key comes twice, with and without its passphrase, so the last case can fail on
  // nothing but the missing passphrase.
  const Case cases[] = {
      {plainKey, "", true}, {lockedKey, "heslo ke klici", true}, {lockedKey, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.string() + " '" + c.passphrase + "'");
    TransferRun run;
    run.PutLocal("known_hosts", f_.Local("known_hosts"));
    // No Heslo line is given, so a login has to come from the key.
    run.RunScript({"FTPServer=" + Server(), "Jmeno=" + server_->User()},
                  WithResult({Cmd(1, "Stáhni", "a.txt", "a.txt")}), [&](TSoubor& s) {
                    s.SftpKeyFile = c.key.string();
                    s.SftpKeyPassphrase = c.passphrase;
                  });
    std::string log;
    for (const std::string& line : run.Lines()) log += line + "\n";
    EXPECT_EQ(run.Local("a.txt"), c.logsIn ? "klicem" : "") << log;
    if (!c.logsIn) {
      EXPECT_THAT(log, HasSubstr("je chráněn heslem, ale heslo ke klíči (SFTP_KeyPassphrase) "
                                 "není zadáno"));
    }
    // The message expected above speaks of "heslo ke klíči" with accents, so it does not match the
    // unaccented passphrase searched for here.
    EXPECT_THAT(log, Not(HasSubstr("heslo ke klici")));
  }
}

// The host key is already vouched for, so the refusal comes from the login itself. The log may
// name the user but not the password that was tried.
TEST_F(SftpShop, WrongPasswordIsRefusedAndNotLogged) {
  server_->Put("a.txt", "x");
  f_.RunScript(Settings("", 0, "spatne-heslo"), WithResult({Cmd(1, "Stáhni", "a.txt", "a.txt")}));
  EXPECT_FALSE(f_.HomeExists("a.txt"));
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("odmítl přihlášení uživatele " + server_->User()));
  EXPECT_THAT(log, Not(HasSubstr("spatne-heslo")));
  EXPECT_THAT(f_.Lines(), Contains(kFailed));
}

TEST_F(SftpShop, AStalledServerEndsTheDownloadWithinTheIdleLimit) {
  // 32 MiB keeps the transfer going long enough for the first progress report to arrive while data
  // is still due.
  server_->Put("big.bin", std::string(32 << 20, 'x'));
  // Replaces the 10000 ms set by TransferRun. The log message gives whole seconds, so 1500 ms
  // appears there as 1 s.
  f_.Ftp.Limits.DefaultIdleMs = 1500;
  bool frozen = false;
  f_.Watcher.OnProgress = [&](TProgressKind, long long, const std::string&, bool) {
    // The assignment inside the call sets the flag and passes true at once, so the server is
    // frozen by the first report and not again by later ones.
    if (!frozen) server_->FreezeSessions(frozen = true);
  };
  const auto start = std::chrono::steady_clock::now();
  f_.RunScript(Settings(), WithResult({Cmd(1, "Stáhni", "big.bin", "big.bin")}));
  const auto took = std::chrono::steady_clock::now() - start;
  // Thawed before the checks, because a failing ASSERT leaves the test at once and would otherwise
  // leave the sessions frozen.
  server_->FreezeSessions(false);
  // If no progress report came, nothing was frozen and the remaining checks would prove nothing.
  ASSERT_TRUE(frozen);
  EXPECT_LT(took, std::chrono::seconds(12));
  EXPECT_FALSE(f_.HomeExists("big.bin"));
  EXPECT_THAT(Log(),
              HasSubstr("neodpověděl včas (čtení dat: nic nepřišlo 1 s, limit IdleSeconds)"));
  EXPECT_THAT(f_.Lines(), Contains(kFailed));
}

TEST_F(SftpShop, CutConnectionInABatchIsRestoredAndEveryFileArrivesOnce) {
  testing_support::CuttingRelay relay(server_->Port());
  const int relayPort = relay.Port();
  // The client sees the relay's port, so the same host key needs an entry under that port too.
  Trust(relayPort);
  std::string list;
  for (const char* name : {"a", "b", "c"}) {
    // Each file is 5000 copies of its own letter, so content that ends up under another name is
    // noticed.
    f_.PutLocal(std::string("data/") + name + ".txt", std::string(5000, *name));
    list += std::string("data\\") + name + ".txt;prijem/" + name + ".txt;\r\n";
  }
  server_->Put("prijem/.keep", "");
  f_.PutLocal("orders.lst", list);
  bool cut = false;
  f_.Watcher.OnProgress = [&](TProgressKind kind, long long value, const std::string&, bool sent) {
    // The connection breaks as the second line starts.
    if (kind == TProgressKind::BatchLine && value == 2 && !sent && !cut) {
      cut = true;
      relay.Cut();
    }
  };
  f_.RunScript(Settings("", relayPort), WithResult({Cmd(13, "Dávka", "orders.lst", "sent.txt")}));
  ASSERT_TRUE(cut);
  for (const char* name : {"a", "b", "c"})
    EXPECT_EQ(ReadFileOr(server_->Root() / "prijem" / (std::string(name) + ".txt")),
              std::string(5000, *name));
  // Equality with the original list shows that each line was recorded once and in order, including
  // the one during which the connection broke.
  EXPECT_EQ(f_.Local("sent.txt"), list);
  EXPECT_EQ(f_.Local("orders.lst"), "");
  const auto lines = f_.Lines();
  EXPECT_THAT(lines, Contains("Přerušené spojení bylo navázáno")) << Log();
  EXPECT_THAT(lines, Contains(kOk));
}

TEST_F(SftpShop, ABrokenDownloadIsContinuedByTheNextDownloadOfTheSameFile) {
  std::string big(6 << 20, '\0');
  // As in UploadedFileArrivesWhole, the slow second term breaks the 256-byte repetition, so a
  // continuation joined at a wrong offset would change the content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 4099);
  server_->Put("big.bin", big);
  testing_support::CuttingRelay relay(server_->Port());
  Trust(relay.Port());
  bool cut = false;
  f_.Watcher.OnProgress = [&](TProgressKind kind, long long value, const std::string&, bool) {
    // For a batch line the value is a line number, so that kind is left out; the cut waits for
    // more than 2 MiB.
    if (kind != TProgressKind::BatchLine && value > (2 << 20) && !cut) {
      cut = true;
      relay.Cut();
    }
  };
  // The first flag is true for both commands, so the second aims at the same target name and can
  // pick up what the first left.
  f_.RunScript(Settings("", relay.Port()), {Cmd(1, "1", "big.bin", "data\\big.bin", true),
                                            Cmd(1, "2", "big.bin", "data\\big.bin", true)});
  ASSERT_TRUE(cut);
  EXPECT_TRUE(f_.Local("data/big.bin") == big);
  const auto lines = f_.Lines();
  EXPECT_THAT(lines, Contains(HasSubstr("Neúspěšně. "))) << Log();
  // The failed download writes no "Přeneseno" line, so one count is expected, that of the second.
  // It must stay below 6 MiB less 1 MiB, or 5242880 bytes. The cut came after 2 MiB, which leaves
  // about 1 MiB of slack for data that had not reached the disk.
  const auto moved = Moved(lines);
  ASSERT_EQ(moved.size(), 1u) << Log();
  // What reached the disk before the cut is not fetched again.
  EXPECT_LT(moved[0], static_cast<long long>(big.size()) - (1 << 20)) << Log();
  // The partial file's name must be gone once the download is complete.
  EXPECT_FALSE(f_.HomeExists("data/.~big.bin~"));
}

TEST_F(SftpShop, BatchesOverFourConnectionsKeepListOrderAndTheFailedLines) {
  std::string up;
  std::string down;
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    // File 5 is missing locally and file 7 on the server, so each batch has one failing line in
    // its middle. Sizes from 3001 to 3012 and letters from b to m make each upload unlike the
    // others, which exposes data mixed between connections.
    if (i != 5) f_.PutLocal("out/" + name, std::string(3000 + i, static_cast<char>('a' + i)));
    up += "out\\" + name + ";prijem/" + name + ";\r\n";
    if (i != 7) server_->Put("vydej/" + name, "obsah " + name);
    down += "vydej/" + name + ";in\\" + name + ";\r\n";
  }
  f_.PutLocal("up.lst", up);
  f_.PutLocal("down.lst", down);
  // The watcher holds a reference to this field, so a value set after construction still reaches
  // the transfers.
  f_.Connections = 4;
  f_.RunScript(Settings(), {Cmd(13, "Dávka", "up.lst", "sent.txt"),
                            Cmd(15, "Stahování", "down.lst", "got.txt")});
  // The expected lists are rebuilt in the original order without the failed line. Parallel
  // transfers may finish in another order, but that must not show in sent.txt or got.txt.
  std::string sent;
  std::string got;
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    if (i != 5) {
      EXPECT_EQ(ReadFileOr(server_->Root() / "prijem" / name),
                std::string(3000 + i, static_cast<char>('a' + i)));
      sent += "out\\" + name + ";prijem/" + name + ";\r\n";
    }
    if (i != 7) {
      EXPECT_EQ(f_.Local("in/" + name), "obsah " + name);
      got += "vydej/" + name + ";in\\" + name + ";\r\n";
    }
  }
  EXPECT_EQ(f_.Local("sent.txt"), sent);
  EXPECT_EQ(f_.Local("up.lst"), "out\\f5.txt;prijem/f5.txt;\r\n");
  EXPECT_EQ(f_.Local("got.txt"), got);
  EXPECT_EQ(f_.Local("down.lst"), "vydej/f7.txt;in\\f7.txt;\r\n");
  EXPECT_THAT(f_.Lines(), Contains("Nelze dokončit stažení souboru vydej/f7.txt")) << Log();
}

}  // namespace
