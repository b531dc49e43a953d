// Golden runs of the single-file commands: download, remote delete and upload, each a small
// script run by the real interpreter against pyftpdlib on 127.0.0.1, checked against the files
// on both sides and the exchange-log lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "support/ftp_proxy.h"
#include "transfer_run.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_support::FtpServer;
using testing_support::ReadFileOr;
using transfer_test::Cmd;
using transfer_test::kFailed;
using transfer_test::kOk;
using transfer_test::Put;
using transfer_test::Settings;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

// Pins the whole log of one download, each line in its order, so an extra line fails the test too.
// WithResult appends a condition on the download's result; because it holds, its end runs as well
// and "== -" closes the log.
TEST(Download, NewTargetInMissingFolderWithItsLogLines) {
  FtpServer server;
  // Eight bytes: five letters, CR LF and one byte above 0x7F, so a text-mode or charset conversion
  // on the way would show in the contents as well as in the count of 8.
  Put(server.Root() / "obchod/texts/a.txt", "obsah\r\n\x9a");
  TransferRun f;
  f.RunScript(Settings(server, "/obchod"),
              WithResult({Cmd(1, "Stáhni", "texts/a.txt", "data\\a.txt")}));
  EXPECT_EQ(f.Local("data/a.txt"), "obsah\r\n\x9a");
  const std::string host = server.Address();
  EXPECT_THAT(f.Lines(),
              ElementsAre("== Stáhni", "FTP download", "Server: " + host,
                          "Proxy : ", "Cesta : /obchod/texts/a.txt", "Přihlášen k serveru " + host,
                          "Download do souboru data\\a.txt dokončen.", "Přeneseno 8 bytů.",
                          "Úspěšně dokončil stažení souboru.", "== ?", kOk, "== -"));
  // A progress record is kind, value and remote name: kind 1 with the 8 bytes received. The upload
  // test further down expects kind 0.
  EXPECT_THAT(f.Progress, Contains("1 8 /obchod/texts/a.txt"));
}

// Without the overwrite flag a taken name gets " #n" before its extension, counting up to a free
// one: report.txt stays, then come report #1.txt and report #2.txt. A name with no extension gets
// the number at its end, as in list #1.
TEST(Download, ExistingTargetsAreKeptAndNumberedNamesTaken) {
  FtpServer server;
  Put(server.Root() / "report.txt", "new");
  Put(server.Root() / "list", "list");
  TransferRun f;
  f.PutLocal("data/report.txt", "old");
  f.PutLocal("data/list", "old list");
  f.RunScript(Settings(server, ""),
              {Cmd(1, "1", "report.txt", "data\\report.txt"),
               Cmd(1, "2", "report.txt", "data\\report.txt"), Cmd(1, "3", "list", "data\\list"),
               // Overwrite replaces the file itself.
               Cmd(1, "4", "list", "data\\list", true)});
  EXPECT_EQ(f.Local("data/report.txt"), "old");
  EXPECT_EQ(f.Local("data/report #1.txt"), "new");
  EXPECT_EQ(f.Local("data/report #2.txt"), "new");
  EXPECT_EQ(f.Local("data/list #1"), "list");
  EXPECT_EQ(f.Local("data/list"), "list");
  // The log names the file that was really written, not the target the command asked for.
  EXPECT_THAT(f.Lines(), Contains("Download do souboru data\\report #2.txt dokončen."));
}

// The same relative path exists twice on the server with different contents, so the text that
// arrives tells which folder the name was resolved against.
TEST(Download, PlainNamesUnderTheShopFolder) {
  FtpServer server;
  Put(server.Root() / "obchod/texts/a.txt", "pod obchodem");
  Put(server.Root() / "texts/a.txt", "v koreni");
  {
    TransferRun f;
    f.RunScript(Settings(server, "/obchod"), {Cmd(1, "bez", "texts/a.txt", "a1.txt"),
                                              Cmd(1, "s lomítkem", "/texts/a.txt", "a2.txt")});
    EXPECT_EQ(f.Local("a1.txt"), "pod obchodem");
    // A leading slash does not lead out of the shop folder: "/obchod" and "/texts/a.txt" join to
    // /obchod/texts/a.txt, with a single slash between them.
    EXPECT_EQ(f.Local("a2.txt"), "pod obchodem");
    EXPECT_THAT(f.Lines(), Not(Contains("Cesta : /obchod//texts/a.txt")));
  }
  {
    // Without a shop folder a plain name is taken from "/", where the client stands.
    TransferRun f;
    f.RunScript(Settings(server, ""), {Cmd(1, "koren", "texts/a.txt", "a3.txt")});
    EXPECT_EQ(f.Local("a3.txt"), "v koreni");
    EXPECT_THAT(f.Lines(), Contains("Cesta : texts/a.txt"));
  }
}

TEST(Download, FullUrlLogsInWithItsOwnUser) {
  FtpServer server("jan", "heslo");
  Put(server.Root() / "obchod/a.txt", "janovo");
  const std::string url = "ftp://jan:heslo@" + server.Address() + "/obchod/a.txt";
  const std::string other = "ftp://eva:x@" + server.Address() + "/obchod/a.txt";
  {
    // The script's own account is wrong; only the URL's user gets in.
    TransferRun f;
    std::vector<std::string> settings = Settings(server, "/obchod");
    // Replaces by position: index 2 is the Jmeno entry of the list that Settings returns.
    // Reordering that list would change another key here without any compile error.
    settings[2] = "Jmeno=nikdo";
    f.RunScript(settings,
                WithResult({Cmd(1, "plain", "a.txt", "plain.txt"), Cmd(1, "url", url, "url.txt")}));
    // Local gives "" for a missing file and for an empty one alike, so this shows only that none
    // of the contents arrived.
    EXPECT_EQ(f.Local("plain.txt"), "");
    EXPECT_EQ(f.Local("url.txt"), "janovo");
    EXPECT_THAT(f.Lines(), Contains("Cesta : /obchod/a.txt"));
    // The condition looks at the last command, so kOk speaks for the URL download and not for the
    // plain one that failed before it.
    EXPECT_THAT(f.Lines(), Contains(kOk));
  }
  {
    // A session logged in as the shop's user is not reused for another user of the server.
    TransferRun f;
    // The order matters: jan's login has to succeed first, so that there is a session which eva's
    // command could wrongly pick up.
    f.RunScript(Settings(server, "/obchod"),
                WithResult({Cmd(1, "jan", "a.txt", "jan.txt"), Cmd(1, "eva", other, "eva.txt")}));
    EXPECT_EQ(f.Local("jan.txt"), "janovo");
    EXPECT_EQ(f.Local("eva.txt"), "");
    EXPECT_THAT(f.Lines(), Contains(kFailed));
  }
}

// A failed download logs neither the "dokončen" line nor a byte count, and the false condition
// skips its end, so the log closes with kFailed and has no "== -".
TEST(Download, MissingRemoteFileFailsAndWritesNothing) {
  FtpServer server;
  TransferRun f;
  f.RunScript(Settings(server, "/obchod"), WithResult({Cmd(1, "Chybí", "nic.txt", "nic.txt")}));
  // HomeExists rather than Local, because Local could not tell an empty leftover from no file at
  // all.
  EXPECT_FALSE(f.HomeExists("nic.txt"));
  const std::string host = server.Address();
  EXPECT_THAT(f.Lines(), ElementsAre("== Chybí", "FTP download", "Server: " + host, "Proxy : ",
                                     "Cesta : /obchod/nic.txt", "Přihlášen k serveru " + host,
                                     "Neúspěšně. No such file or directory.", "== ?", kFailed));
  EXPECT_THAT(f.Ui.Status, Contains("Chyba při stahování souboru"));
}

// A disk that fills up while the data come (here: a limit on the size of files the process
// may write): the target keeps its old contents, nothing half-written is left beside it, the
// failure says why, and the next command works on a fresh login.
TEST(Download, FileThatCannotBeWrittenAsItComesLeavesTheTargetAlone) {
  FtpServer server;
  // 3 MiB against the 1 MiB limit set below, so the write fails partway, while small.txt fits. The
  // files are prepared before the limit is in force, as it would stop this write too.
  Put(server.Root() / "big.bin", std::string(3 << 20, 'b'));
  Put(server.Root() / "small.txt", "small");
  TransferRun f;
  f.PutLocal("data/big.bin", "old");
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Only the soft limit goes down. An unprivileged process may not raise a lowered hard limit
  // again, and the restore after the run would then fail.
  struct rlimit limited = saved;
  limited.rlim_cur = 1 << 20;
  // By default SIGXFSZ kills a process that writes past the limit. With the signal ignored the
  // write fails with EFBIG instead, and the transfer gets an error it can report. This has to come
  // before the limit is lowered.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
  f.RunScript(Settings(server, ""), WithResult({Cmd(1, "Velký", "big.bin", "data\\big.bin", true),
                                                Cmd(1, "Malý", "small.txt", "small.txt")}));
  // Undone in reverse order, so the old signal action is never back while the limit is still low.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(f.Local("data/big.bin"), "old");
  // Counts the entries of data, where only the old big.bin may remain. small.txt goes to the
  // program folder itself and does not add to the count; a leftover temporary file would make it
  // 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.Home.Path() / "data"), {}), 1);
  const auto lines = f.Lines();
  EXPECT_THAT(lines, Contains(HasSubstr("Nelze zapsat do cílového souboru. Cannot write file")));
  EXPECT_THAT(lines, Contains(HasSubstr("Neúspěšně. Cannot write file")));
  EXPECT_EQ(f.Local("small.txt"), "small");
  EXPECT_THAT(lines, Contains(kOk));
}

// The conditions are written out instead of being added by WithResult, because each of the two
// deletes needs its own result in the log.
TEST(RemoteDelete, ExistingAndMissingFile) {
  FtpServer server;
  Put(server.Root() / "obchod/stare.txt", "x");
  TransferRun f;
  f.RunScript(Settings(server, "/obchod"),
              {Cmd(14, "Smaž", "", "stare.txt"), Cmd(5, "?", "", ""), Cmd(6, "-", "", ""),
               Cmd(14, "Smaž znovu", "", "stare.txt"), Cmd(5, "?", "", ""), Cmd(6, "-", "", "")});
  EXPECT_FALSE(std::filesystem::exists(server.Root() / "obchod/stare.txt"));
  const std::string host = server.Address();
  const auto lines = f.Lines();
  ASSERT_EQ(lines.size(), 20u) << testing::PrintToString(lines);
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 13),
              ElementsAre("== Smaž", "FTP odstranění souboru", "Server: " + host,
                          "Proxy : ", "Cesta : /obchod/stare.txt", "Přihlášen k serveru " + host,
                          "Úspěšně odstranil soubor.", "File removed.", "== ?", kOk, "== -",
                          "== Smaž znovu", "FTP odstranění souboru"));
  // The second delete: the status text, then pyftpdlib's 550 text and the code.
  EXPECT_EQ(lines[16], "Chyba při mazání souboru<br>\r\n");
  EXPECT_THAT(lines[17], testing::MatchesRegex(" Neúspěšně\\. .+ Číslo chyby: 550"));
  // A false condition skips its end.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 18, lines.end()),
              ElementsAre("== ?", kFailed));
}

TEST(Upload, SendsTheFileWithItsLogLines) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "obchod");
  TransferRun f;
  f.PutLocal("data/obj.txt", "objednavka");
  // The folder ends in a slash and the target begins with one, yet the path has just one there:
  // "/obchod/" and "/obj.txt" give /obchod/obj.txt.
  f.RunScript(Settings(server, "/obchod/"),
              WithResult({Cmd(2, "Pošli", "data\\obj.txt", "/obj.txt")}));
  EXPECT_EQ(ReadFileOr(server.Root() / "obchod/obj.txt"), "objednavka");
  // Without flag0 the local file stays where it was.
  EXPECT_EQ(f.Local("data/obj.txt"), "objednavka");
  const std::string host = server.Address();
  EXPECT_THAT(f.Lines(), ElementsAre("== Pošli", "1. pokus", "FTP upload", "Server: " + host,
                                     "Proxy : ", "Cesta : /obchod/obj.txt",
                                     "Přihlášen k serveru " + host, "Odesílám soubor obj.txt",
                                     "Upload souboru data\\obj.txt dokončen.", "Přeneseno 10 bytů.",
                                     "Úspěšně dokončil odesílání souboru.", "== ?", kOk, "== -"));
  // Kind 0 for an upload, with the 10 bytes of "objednavka".
  EXPECT_THAT(f.Progress, Contains("0 10 /obchod/obj.txt"));
}

// For an upload flag0 means delete after sending. The contents still survive locally under the
// backup name, report.txt as report.TX~, and take the place of a backup that was already there.
TEST(Upload, DeleteAfterLeavesOnlyTheBackup) {
  FtpServer server;
  TransferRun f;
  f.PutLocal("report.txt", "report");
  f.PutLocal("report.TX~", "older backup");
  f.RunScript(Settings(server, ""),
              WithResult({Cmd(2, "Pošli", "report.txt", "report.txt", true)}));
  EXPECT_EQ(ReadFileOr(server.Root() / "report.txt"), "report");
  EXPECT_FALSE(f.HomeExists("report.txt"));
  EXPECT_EQ(f.Local("report.TX~"), "report");
  EXPECT_THAT(f.Lines(), Contains(kOk));
}

// A local file that cannot be opened ends the command after its first attempt, unlike the store
// refused by the server in the next test, which is repeated.
TEST(Upload, MissingLocalFileGetsOneAttempt) {
  FtpServer server;
  TransferRun f;
  f.RunScript(Settings(server, ""), WithResult({Cmd(2, "Pošli", "nic.txt", "nic.txt")}));
  const auto lines = f.Lines();
  EXPECT_THAT(lines, Contains("1. pokus"));
  EXPECT_THAT(lines, Not(Contains("2. pokus")));
  // The "<br>" is still here because Lines strips it only at the very end of a line, and this text
  // ends in CR LF.
  EXPECT_THAT(lines, Contains("Chyba při otevírání lokálního souboru nic.txt<br>\r\n"));
  EXPECT_THAT(lines, Contains(HasSubstr("Neúspěšně. Cannot open file")));
  EXPECT_THAT(lines, Contains(kFailed));
  EXPECT_FALSE(std::filesystem::exists(server.Root() / "nic.txt"));
}

// Eleven is the first attempt plus ten repeats, after which the command gives up with a line of
// its own and a failed result.
TEST(Upload, RefusedStoreIsTriedElevenTimes) {
  FtpServer server("tranzo", "heslo", /*readOnly=*/true);
  TransferRun f;
  f.PutLocal("a.txt", "a");
  f.RunScript(Settings(server, ""), WithResult({Cmd(2, "Pošli", "a.txt", "a.txt")}));
  const auto lines = f.Lines();
  // Contains compares whole lines, so "11. pokus" does not satisfy "1. pokus" and each number has
  // to be in the log by itself.
  for (int n = 1; n <= 11; ++n) EXPECT_THAT(lines, Contains(std::to_string(n) + ". pokus"));
  EXPECT_THAT(lines, Not(Contains("12. pokus")));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Chyba při odesílání souboru<br>\r\n"), 11);
  EXPECT_THAT(lines, Contains(testing::MatchesRegex(" Neúspěšně\\. .+ Číslo chyby: 550")));
  EXPECT_THAT(lines, Contains("Nelze dokončit upload souboru a.txt"));
  EXPECT_THAT(lines, Contains(kFailed));
  EXPECT_FALSE(std::filesystem::exists(server.Root() / "a.txt"));
}

}  // namespace

namespace {

// The shop's proxy setting may carry a scheme and the web proxy's port: the FTP commands take
// only its host, with the FTP proxy port, for every kind of transfer.
TEST(ThroughProxy, EveryTransferLogsInThroughTheFtpProxy) {
  FtpServer server;
  testing_support::FtpProxy proxy;
  Put(server.Root() / "in/a.txt", "ze serveru");
  Put(server.Root() / "in/old.txt", "x");
  TransferRun f;
  f.PutLocal("b.txt", "na server");
  f.PutLocal("c.txt", "davkou");
  // One batch line: the local name, then the remote one, each closed by a semicolon. The remote
  // c.txt is expected under in, so the shop folder applies to batches too.
  f.PutLocal("list.lst", "c.txt;c.txt;\r\n");
  std::vector<std::string> settings = Settings(server, "/in");
  settings.push_back("Pouzit proxy=1");
  settings.push_back("Proxy=http://127.0.0.1:3128/");
  // The log lines checked below must carry this port, not the 3128 from the setting above.
  settings.push_back("FTPPort=" + std::to_string(proxy.Port()));
  f.RunScript(settings, {Cmd(1, "get", "a.txt", "a.txt"), Cmd(2, "put", "b.txt", "b.txt"),
                         Cmd(14, "del", "", "old.txt"), Cmd(13, "batch", "list.lst", "")});
  EXPECT_EQ(f.Local("a.txt"), "ze serveru");
  EXPECT_EQ(ReadFileOr(server.Root() / "in/b.txt"), "na server");
  EXPECT_FALSE(std::filesystem::exists(server.Root() / "in/old.txt"));
  EXPECT_EQ(ReadFileOr(server.Root() / "in/c.txt"), "davkou");
  const std::string proxyString = "Proxy : 127.0.0.1:" + std::to_string(proxy.Port());
  const auto lines = f.Lines();
  // One line for each of the four commands; the batch with its single file adds one like the
  // others.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), proxyString), 4);
  // The client's log shows only what it meant to do. The server's port in the proxy's own log
  // shows that the proxy was really asked for this server.
  EXPECT_THAT(proxy.Log(), HasSubstr(std::to_string(server.Port())));
}

}  // namespace
