// Golden runs of the batch transfers by list against pyftpdlib on 127.0.0.1: the files on both
// sides, the done and list files, and the exchange-log lines; broken connections come from a
// fault-injecting TCP relay between the client and the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/files.h"
#include "support/tcp_relay.h"
#include "transfer/batch_journal.h"
#include "transfer_run.h"

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing_support::FtpServer;
using testing_support::ReadFileOr;
using testing_support::TcpRelay;
using transfer_test::Cmd;
using transfer_test::kFailed;
using transfer_test::kOk;
using transfer_test::LogWatch;
using transfer_test::Put;
using transfer_test::Settings;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// Kind 13 with the list rewritten (the stored flag means "keep it"), no encryption.
std::string Upload(const std::string& list, const std::string& done, bool keepList = false) {
  return Cmd(13, "Dávka", list, done, keepList);
}
std::string Download(const std::string& list, const std::string& done, bool keepList = false) {
  return Cmd(15, "Stahování", list, done, keepList);
}

std::vector<std::string> ThroughRelay(const FtpServer& server, const TcpRelay& relay) {
  std::vector<std::string> settings = Settings(server, "");
  settings[0] = "FTPServer=" + relay.Address();
  return settings;
}

// Files a.txt, b.txt, ... in data\ and the upload list naming them.
std::vector<std::string> LocalFiles(TransferRun& f, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".txt";
    f.PutLocal("data/" + name, std::string(1000 + 37 * i, static_cast<char>('A' + i)));
    lines.push_back("data\\" + name + ";prijem/" + name + ";");
  }
  return lines;
}

std::vector<std::string> FileLines(const TransferRun& f, const std::string& name) {
  return f.FileLines(name);
}

TEST(BatchUpload, EmptyListSucceedsAndIsRewrittenAfterItsBackup) {
  FtpServer server;
  TransferRun f;
  f.PutLocal("orders.lst", "");
  f.RunScript(Settings(server, ""), WithResult({Upload("orders.lst", "sent.txt")}));
  EXPECT_THAT(f.Lines(), Contains("Počet souborů k odeslání: 0"));
  EXPECT_THAT(f.Lines(), Contains(kOk));
  EXPECT_TRUE(f.HomeExists("orders.LS~"));
  EXPECT_TRUE(f.HomeExists("orders.lst"));
  EXPECT_EQ(f.Local("orders.lst"), "");
  EXPECT_FALSE(f.HomeExists("sent.txt"));
}

TEST(BatchUpload, SecondLineFailingStaysInTheListAndOthersAreDone) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  TransferRun f;
  auto lines = LocalFiles(f, 3);
  std::filesystem::remove(f.Home.Path() / "data/b.txt");
  f.PutLocal("orders.lst", Join(lines));
  f.PutLocal("sent.txt", "previous batch\r\n");
  f.RunScript(Settings(server, ""), WithResult({Upload("orders.lst", "sent.txt")}));

  EXPECT_EQ(ReadFileOr(server.Root() / "prijem/a.txt"), f.Local("data/a.txt"));
  EXPECT_EQ(ReadFileOr(server.Root() / "prijem/c.txt"), f.Local("data/c.txt"));
  EXPECT_FALSE(std::filesystem::exists(server.Root() / "prijem/b.txt"));
  EXPECT_THAT(FileLines(f, "sent.txt"), ElementsAre(lines[0], lines[2]));
  EXPECT_THAT(FileLines(f, "orders.lst"), ElementsAre(lines[1]));
  EXPECT_FALSE(f.HomeExists("orders.LS~"));
  EXPECT_EQ(f.Local("sent.TX~"), "previous batch\r\n");
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains(kFailed));
  EXPECT_THAT(log, Contains("Počet souborů k odeslání: 3"));
  // An unreadable file is not tried again.
  EXPECT_THAT(log, Not(Contains("2. pokus")));
  const std::string local = ExpandToProgramFolder("data\\b.txt");
  EXPECT_THAT(log, Contains("Chyba při otevírání lokálního souboru " + local));
  EXPECT_THAT(f.Progress, Contains("2 1 data\\a.txt sent"));
  EXPECT_THAT(f.Progress, Contains("2 2 data\\b.txt"));
}

TEST(BatchUpload, LowerCaseSmazatDeletesTheSentSourceWithItsLogLines) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  TransferRun f;
  auto lines = LocalFiles(f, 2);
  lines[0] += "smazat=1";
  f.PutLocal("orders.lst", Join(lines));
  f.RunScript(Settings(server, ""), WithResult({Upload("orders.lst", "sent.txt")}));

  EXPECT_FALSE(f.HomeExists("data/a.txt"));
  EXPECT_TRUE(f.HomeExists("data/b.txt"));
  EXPECT_EQ(ReadFileOr(server.Root() / "prijem/a.txt"), std::string(1000, 'A'));
  EXPECT_EQ(ReadFileOr(server.Root() / "prijem/b.txt"), f.Local("data/b.txt"));
  // Everything was sent: the list is backed up and rewritten empty.
  EXPECT_EQ(f.Local("orders.lst"), "");
  EXPECT_EQ(f.Local("orders.LS~"), Join(lines));
  EXPECT_THAT(FileLines(f, "sent.txt"), ElementsAre(lines[0], lines[1]));

  const std::string host = server.Address();
  const std::string list = ExpandToProgramFolder("orders.lst");
  EXPECT_THAT(
      f.Lines(),
      ElementsAre("== Dávka", "FTP upload podle souboru: " + list, "Oteviram batch soubor " + list,
                  "Počet souborů k odeslání: 2", "1. soubor", "Zdroj : data\\a.txt",
                  "Cil   : prijem/a.txt", "Server: " + host,
                  "Proxy : ", "Přihlášen k serveru " + host, "Odesílám soubor a.txt",
                  "Upload souboru data\\a.txt dokončen.", "Přeneseno 1000 bytů.",
                  "Úspěšně dokončil odesílání souboru " + ExpandToProgramFolder("data\\a.txt"),
                  "2. soubor", "Zdroj : data\\b.txt", "Cil   : prijem/b.txt", "Server: " + host,
                  "Proxy : ", "Odesílám soubor b.txt", "Upload souboru data\\b.txt dokončen.",
                  "Přeneseno 1037 bytů.",
                  "Úspěšně dokončil odesílání souboru " + ExpandToProgramFolder("data\\b.txt"),
                  "== ?", kOk, "== -"));
}

TEST(BatchUpload, MissingRemoteFolderIsCreatedForTheSecondAttempt) {
  FtpServer server;
  TransferRun f;
  f.PutLocal("a.txt", "obsah");
  f.PutLocal("orders.lst", "a.txt;novy/dalsi/a.txt;\r\n");
  f.RunScript(Settings(server, ""), WithResult({Upload("orders.lst", "")}));
  EXPECT_EQ(ReadFileOr(server.Root() / "novy/dalsi/a.txt"), "obsah");
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains("Adresar novy\\dalsi\\ byl vytvoren."));
  EXPECT_THAT(log, Contains("2. pokus"));
  EXPECT_THAT(log, Not(Contains("3. pokus")));
  EXPECT_THAT(log, Contains(kOk));
}

TEST(BatchUpload, BrokenConnectionIsRestoredAndEveryFileArrivesOnce) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  TcpRelay relay(server.Port(), {"--cut-on", "STOR", "--cut-count", "2"});
  TransferRun f;
  const auto lines = LocalFiles(f, 4);
  f.PutLocal("orders.lst", Join(lines));
  f.RunScript(ThroughRelay(server, relay), WithResult({Upload("orders.lst", "sent.txt")}));

  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    EXPECT_EQ(ReadFileOr(server.Root() / "prijem" / name), f.Local(std::string("data/") + name))
        << name;
  EXPECT_THAT(FileLines(f, "sent.txt"), ElementsAre(lines[0], lines[1], lines[2], lines[3]));
  EXPECT_EQ(f.Local("orders.lst"), "");
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains("Přerušené spojení bylo navázáno"));
  EXPECT_THAT(log, Contains(kOk));
  EXPECT_THAT(f.Ui.Progress, Contains("Přerušeno spojení se serverem"));
  EXPECT_THAT(f.Ui.Progress, Contains("1. pokus o navázání spojení se serverem"));
}

TEST(BatchUpload, ServerGoneForGoodStopsTheRun) {
  struct {
    int timeout;
    int attempts;
  } cases[] = {{12, 2}, {5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    FtpServer server;
    std::filesystem::create_directory(server.Root() / "prijem");
    TcpRelay relay(server.Port(), {"--cut-on", "STOR", "--cut-count", "2", "--gone"});
    TransferRun f;
    f.ConnectionTimeout = c.timeout;
    const auto lines = LocalFiles(f, 3);
    f.PutLocal("orders.lst", Join(lines));
    f.RunScript(ThroughRelay(server, relay),
                {Upload("orders.lst", "sent.txt"), Cmd(0, "Po dávce", "", "")});

    const auto log = f.Lines();
    for (int j = 1; j <= 3; ++j) {
      const std::string failed =
          std::to_string(j) + ". pokus o navázání spojení se serverem neuspěl. Chybové hlášení: ";
      EXPECT_EQ(std::count_if(log.begin(), log.end(),
                              [&](const std::string& l) { return l.rfind(failed, 0) == 0; }),
                j <= c.attempts ? 1 : 0)
          << j;
    }
    EXPECT_THAT(log, Contains("Spojení se serverem nelze obnovit, ukoncit."));
    EXPECT_THAT(log, Contains("Přerušeno uživatelem."));
    EXPECT_THAT(log, Not(Contains("== Po dávce")));
    EXPECT_THAT(FileLines(f, "sent.txt"), ElementsAre(lines[0]));
    EXPECT_THAT(FileLines(f, "orders.lst"), ElementsAre(lines[1], lines[2]));
    EXPECT_FALSE(f.HomeExists("orders.LS~"));
  }
}

TEST(BatchUpload, CancelledReconnectionLeavesTheLineAndGoesOn) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  TcpRelay relay(server.Port(), {"--cut-on", "STOR", "--cut-count", "2"});
  TransferRun f;
  f.AutoContinue = false;
  f.Ui.Reply = UiHost::Answer::Cancel;
  const auto lines = LocalFiles(f, 3);
  f.PutLocal("orders.lst", Join(lines));
  f.RunScript(ThroughRelay(server, relay), WithResult({Upload("orders.lst", "sent.txt")}));

  EXPECT_THAT(f.Ui.Questions, ElementsAre("Spojení se serverem bylo přerušeno. Navázat?"));
  EXPECT_FALSE(std::filesystem::exists(server.Root() / "prijem/b.txt"));
  EXPECT_EQ(ReadFileOr(server.Root() / "prijem/c.txt"), f.Local("data/c.txt"));
  EXPECT_THAT(FileLines(f, "sent.txt"), ElementsAre(lines[0], lines[2]));
  EXPECT_THAT(FileLines(f, "orders.lst"), ElementsAre(lines[1]));
  EXPECT_THAT(f.Lines(), Not(Contains("Přerušené spojení bylo navázáno")));
  EXPECT_THAT(f.Lines(), Contains(kFailed));
}

TEST(BatchUpload, LostDialUpConnectionIsRedialledBeforeLoggingIn) {
  for (bool redials : {true, false}) {
    SCOPED_TRACE(redials);
    FtpServer server;
    std::filesystem::create_directory(server.Root() / "prijem");
    TcpRelay relay(server.Port(), {"--cut-on", "STOR", "--cut-count", "2"});
    TransferRun f;
    std::vector<std::string> dials;
    f.Services.IsDialUpConnectedHook = [] { return false; };
    f.Services.ConnectDialUpHook = [&](std::string& profile, int attempts) {
      dials.push_back(profile + " " + std::to_string(attempts));
      return dials.size() == 1 || redials;
    };
    f.Services.HangUpDialUpHook = [] {};
    const auto lines = LocalFiles(f, 3);
    f.PutLocal("orders.lst", Join(lines));
    f.RunScript(ThroughRelay(server, relay), {Upload("orders.lst", "sent.txt")}, [](TSoubor& s) {
      s.DialUpEnabled = true;
      s.AutoDial = true;
      s.DialUpName = "Modem";
    });

    // The run dials first with three attempts, the batch with five.
    EXPECT_THAT(dials, ElementsAre("Modem 3", "Modem 5"));
    EXPECT_THAT(f.Ui.Progress, Contains("0. pokus o navázání spojení"));
    const auto log = f.Lines();
    if (redials) {
      EXPECT_THAT(log, Contains("Přerušené spojení bylo navázáno"));
      EXPECT_THAT(FileLines(f, "sent.txt"), ElementsAre(lines[0], lines[1], lines[2]));
    } else {
      // The batch ends at once: the third line is not even opened.
      EXPECT_THAT(log, Contains("Spojeni nelze navazat, koncim"));
      EXPECT_THAT(log, Not(Contains("3. soubor")));
      EXPECT_THAT(FileLines(f, "orders.lst"), ElementsAre(lines[1], lines[2]));
      EXPECT_THAT(FileLines(f, "sent.txt"), ElementsAre(lines[0]));
    }
  }
}

// Wherever the user stops a batch, every line is afterwards either still in the list or in the
// done file, never in both and never in neither, and every done line's file is on the server.
TEST(BatchUpload, StopAtAnyPointLosesNoLine) {
  struct {
    const char* trigger;  // the log line on which the user presses Stop
    int line;
  } cases[] = {{"soubor", 1},    {"soubor", 3},           {"Odesílám soubor", 2},
               {"Přeneseno", 2}, {"Úspěšně dokončil", 4}, {"Počet souborů", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.trigger) + " " + std::to_string(c.line));
    FtpServer server;
    std::filesystem::create_directory(server.Root() / "prijem");
    TransferRun f;
    const auto lines = LocalFiles(f, 4);
    f.PutLocal("orders.lst", Join(lines));
    int current = 0;
    LogWatch watch([&](const std::string& l) {
      if (l.find(". soubor<br>") != std::string::npos) current = std::stoi(l);
      if (l.find(c.trigger) != std::string::npos && current == c.line) f.Interp.RequestStop(true);
    });
    f.Log.Lines = &watch;
    f.RunScript(Settings(server, ""), {Upload("orders.lst", "sent.txt")});
    f.Log.Lines = nullptr;

    transfer_test::ExpectEachLineListedOnce(f, "orders.lst", "sent.txt", lines,
                                            server.Root() / "prijem");
    // A stop after the last line has no line left to refuse.
    if (c.line < 4) {
      EXPECT_THAT(f.Lines(), Contains("Přerušeno uživatelem."));
    }
  }
}

// A crash (the process dies on the spot) at any point of a batch leaves the old list whole: the
// done lines are recorded only at the end, and the list is replaced only after them.
TEST(BatchUpload, CrashAtAnyPointLosesNoLine) {
  const char* const points[] = {"Počet souborů", "1. soubor", "Odesílám soubor b.txt",
                                "Přeneseno 1037", "3. soubor"};
  for (const char* point : points) {
    SCOPED_TRACE(point);
    FtpServer server;
    std::filesystem::create_directory(server.Root() / "prijem");
    TransferRun f;
    const auto lines = LocalFiles(f, 3);
    f.PutLocal("orders.lst", Join(lines));
    f.PutLocal("sent.txt", "earlier\r\n");
    EXPECT_TRUE(f.CrashesAt(Settings(server, ""), {Upload("orders.lst", "sent.txt")}, point));
    EXPECT_EQ(f.Local("orders.lst"), Join(lines));
    EXPECT_FALSE(f.HomeExists("sent.txt"));
    EXPECT_EQ(f.Local("sent.TX~"), "earlier\r\n");
  }
}

// The sources of a SMAZAT=1 batch are gone once sent, so a rerun after a crash must know
// which lines were done: each line is recorded as it completes and the next batch finishes
// the crashed one first. Whatever the crash point, the rerun sends each line not recorded
// before exactly once, no recorded line again, and ends with an empty list. On one connection
// a line is recorded before its success is logged, so no line is sent twice at all; on four,
// a line whose record was not yet written when the process died is sent again.
TEST(BatchUpload, CrashThenRerunSendsEveryLineOnceAndEmptiesTheList) {
  struct {
    int connections;
    const char* point;  // the log line on which the process dies
    int occurrence;
  } cases[] = {{1, "Počet souborů", 1},
               {1, "Úspěšně dokončil odesílání", 1},
               {1, "2. soubor", 1},
               {1, "Úspěšně dokončil odesílání", 3},
               {1, "Úspěšně dokončil odesílání", 4},
               {4, "Počet souborů", 1},
               {4, "Úspěšně dokončil odesílání", 1},
               {4, "Odesílám soubor", 3},
               {4, "Úspěšně dokončil odesílání", 4},
               {4, "Úspěšně dokončil odesílání", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.connections) + " " + c.point + " " +
                 std::to_string(c.occurrence));
    FtpServer server;
    std::filesystem::create_directory(server.Root() / "prijem");
    TransferRun f;
    f.Connections = c.connections;
    auto lines = LocalFiles(f, 8);
    for (auto& line : lines) line += "SMAZAT=1";
    f.PutLocal("orders.lst", Join(lines));
    std::multiset<std::string> sent;
    const auto countSent = [&sent](const std::string& l) {
      if (l.starts_with("Úspěšně dokončil odesílání souboru "))
        sent.insert(l.substr(l.rfind('/') + 1, 5));
    };
    const std::string sentBeforeCrash = "sent-before-crash.txt";
    ASSERT_TRUE(f.CrashesAt(Settings(server, ""), {Upload("orders.lst", "sent.txt")}, c.point,
                            c.occurrence, [&](const std::string& l) {
                              if (l.starts_with("Úspěšně dokončil odesílání souboru "))
                                f.PutLocal(sentBeforeCrash, f.Local(sentBeforeCrash) + l + "\n");
                            }));
    // What the crashed batch had recorded as done.
    std::set<std::string> recorded;
    const TBatchJournal journal((f.Home.Path() / "orders.lst").string());
    if (journal.Exists())
      for (const auto& entry : journal.Read().Entries) recorded.insert(entry.Line);

    LogWatch watch(countSent);
    f.Log.Lines = &watch;
    f.RunScript(Settings(server, ""), WithResult({Upload("orders.lst", "sent.txt")}));
    f.Log.Lines = nullptr;
    for (const auto& line : lines) {
      const std::string file = line.substr(5, 5);
      EXPECT_EQ(sent.count(file), recorded.contains(line) ? 0u : 1u) << file;
    }
    if (c.connections == 1) {
      // Every line sent before the crash was recorded: eight sends in both runs.
      const std::string before = f.Local(sentBeforeCrash);
      for (size_t at = 0, end; (end = before.find('\n', at)) != std::string::npos; at = end + 1)
        countSent(before.substr(at, end - at));
      EXPECT_EQ(sent.size(), 8u);
      EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), 8u);
    }
    EXPECT_EQ(f.Local("orders.lst"), "");
    EXPECT_FALSE(f.HomeExists("orders.lst.journal"));
    EXPECT_THAT(f.Lines(), Contains(kOk));
    for (char name = 'a'; name <= 'h'; ++name) {
      const std::string file = std::string(1, name) + ".txt";
      EXPECT_FALSE(f.HomeExists("data/" + file)) << file;
      EXPECT_EQ(ReadFileOr(server.Root() / "prijem" / file).size(), 1000u + 37 * (name - 'a'));
    }
    // Every line is in the done file of the run that sent it.
    std::multiset<std::string> done;
    for (const auto& line : FileLines(f, "sent.txt")) done.insert(line);
    for (const auto& line : FileLines(f, "sent.TX~")) done.insert(line);
    for (const auto& line : lines) EXPECT_EQ(done.count(line), 1u) << line;
  }
}

// The batch dies after two of four SMAZAT=1 lines; before the rerun the shop application edits
// the list: it adds a line in front, drops the last one, and writes the first line again for a
// new file of the same name. The rerun finishes the line that was done (b), sends the new
// file under the old line and the rest once each, and looks for no deleted source.
TEST(BatchUpload, CrashThenAListEditedByTheShopFinishesTheDoneLinesByTheirText) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  TransferRun f;
  auto lines = LocalFiles(f, 5);
  for (auto& line : lines) line += "SMAZAT=1";
  f.PutLocal("orders.lst", Join({lines[0], lines[1], lines[2], lines[3]}));
  ASSERT_TRUE(f.CrashesAt(Settings(server, ""), {Upload("orders.lst", "sent.txt")},
                          "Úspěšně dokončil odesílání", 2));
  // a was sent and its source deleted; b died between its record and its deletion.
  ASSERT_FALSE(f.HomeExists("data/a.txt"));

  f.PutLocal("data/a.txt", "a new order under the old name");
  f.PutLocal("orders.lst", Join({lines[4], lines[0], lines[1], lines[2]}));
  std::vector<std::string> sent;
  LogWatch watch([&](const std::string& l) {
    if (l.starts_with("Zdroj : ")) sent.push_back(l.substr(8, l.find("<br>") - 8));
  });
  f.Log.Lines = &watch;
  f.RunScript(Settings(server, ""), WithResult({Upload("orders.lst", "sent.txt")}));
  f.Log.Lines = nullptr;

  EXPECT_THAT(f.Lines(), Contains(HasSubstr("dokončena podle záznamu (hotových řádků: 1)")));
  EXPECT_THAT(sent, ElementsAre("data\\e.txt", "data\\a.txt", "data\\c.txt"));
  EXPECT_EQ(ReadFileOr(server.Root() / "prijem" / "a.txt"), "a new order under the old name");
  EXPECT_EQ(f.Local("orders.lst"), "");
  EXPECT_THAT(f.Lines(), Contains(kOk));
  EXPECT_FALSE(f.HomeExists("orders.lst.journal"));
  EXPECT_FALSE(f.HomeExists("data/b.txt"));
  // d was taken out of the list by the shop: its file stays, unsent.
  EXPECT_TRUE(f.HomeExists("data/d.txt"));
  EXPECT_FALSE(std::filesystem::exists(server.Root() / "prijem" / "d.txt"));
}

// A batch that died after its end had rewritten the list, but before it dropped its record,
// leaves nothing to redo: no done line is left in the list.
TEST(BatchUpload, RecordLeftAfterTheListWasRewrittenIsDropped) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  TransferRun f;
  const auto lines = LocalFiles(f, 2);
  f.PutLocal("orders.lst", Join(lines));
  std::string record;
  LogWatch watch([&](const std::string& l) {
    if (l.starts_with("Úspěšně dokončil") && record.empty()) record = f.Local("orders.lst.journal");
  });
  f.Log.Lines = &watch;
  f.RunScript(Settings(server, ""), {Upload("orders.lst", "sent.txt")});
  f.Log.Lines = nullptr;
  ASSERT_FALSE(record.empty());
  EXPECT_FALSE(f.HomeExists("orders.lst.journal"));
  f.PutLocal("orders.lst.journal", record);
  f.PutLocal("orders.lst", Join({lines[1]}));  // as if line 2 had failed and was kept

  f.RunScript(Settings(server, ""), WithResult({Upload("orders.lst", "sent.txt", true)}));
  EXPECT_FALSE(f.HomeExists("orders.lst.journal"));
  EXPECT_THAT(f.Lines(), Not(Contains(HasSubstr("dokončena podle záznamu"))));
  EXPECT_THAT(f.Lines(), Contains("Zdroj : data\\b.txt"));
  EXPECT_THAT(f.Lines(), Contains(kOk));
}

// A record left by the program's first version names its done lines by their places: they are
// trusted while the list is the one it was made from; once the shop has edited the list they
// name nothing, and the record goes as that version let it go.
TEST(BatchUpload, RecordOfTheFirstVersionCountsOnlyForTheListItWasMadeFrom) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "list edited since" : "list as recorded");
    FtpServer server;
    std::filesystem::create_directory(server.Root() / "prijem");
    TransferRun f;
    const auto lines = LocalFiles(f, 2);
    const std::string recorded = Join(lines);
    f.PutLocal("orders.lst", edited ? Join({lines[1], lines[0]}) : recorded);
    f.PutLocal("orders.lst.journal", "TRANZO-BATCH-JOURNAL 1\nupload\nrewrite 1\ndone \nlist " +
                                         TBatchJournal::LegacyChecksum(recorded) + "\n0\n");

    f.RunScript(Settings(server, ""), WithResult({Upload("orders.lst", "sent.txt")}));
    EXPECT_FALSE(f.HomeExists("orders.lst.journal"));
    EXPECT_THAT(f.Lines(), Contains(kOk));
    EXPECT_EQ(ReadFileOr(server.Root() / "prijem/b.txt"), f.Local("data/b.txt"));
    if (edited) {
      EXPECT_THAT(f.Lines(), Contains("Zdroj : data\\a.txt"));
      EXPECT_EQ(ReadFileOr(server.Root() / "prijem/a.txt"), f.Local("data/a.txt"));
    } else {
      EXPECT_THAT(f.Lines(), Contains(HasSubstr("dokončena podle záznamu (hotových řádků: 1)")));
      EXPECT_THAT(f.Lines(), Not(Contains("Zdroj : data\\a.txt")));
    }
  }
}

TEST(BatchUpload, DoneFileThatCannotBeWrittenKeepsTheWholeList) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  TransferRun f;
  const auto lines = LocalFiles(f, 2);
  f.PutLocal("orders.lst", Join(lines));
  f.PutLocal("blok", "a file where the done file's folder should be");
  f.RunScript(Settings(server, ""), WithResult({Upload("orders.lst", "blok\\sent.txt")}));
  EXPECT_EQ(f.Local("orders.lst"), Join(lines));
  EXPECT_THAT(f.Lines(), Contains(kFailed));
  // The log says why, and the record stays for the next batch to finish.
  EXPECT_THAT(f.Lines(), Contains(AllOf(HasSubstr("Neúspěšně. Seznam a soubor hotových řádků "
                                                  "nelze zapsat: "),
                                        HasSubstr("zůstává pro příští běh."))));
  EXPECT_TRUE(f.HomeExists("orders.lst.journal"));
}

// Creates a file on the server once the log shows the given number of failed attempts.
TEST(BatchDownload, LineFailingTwiceThenArrivingIsDoneAndMissingOneStays) {
  FtpServer server;
  Put(server.Root() / "x.txt", "iks");
  TransferRun f;
  const std::vector<std::string> lines = {"x.txt;data\\x.txt", "pozde.txt;data\\pozde.txt;",
                                          "nic.txt;data\\nic.txt"};
  f.PutLocal("get.lst", Join(lines));
  int failures = 0;
  LogWatch watch([&](const std::string& l) {
    if (l.rfind("Neúspěšně. ", 0) == 0 && ++failures == 2) Put(server.Root() / "pozde.txt", "late");
  });
  f.Log.Lines = &watch;
  f.RunScript(Settings(server, ""), WithResult({Download("get.lst", "got.txt")}));
  f.Log.Lines = nullptr;

  EXPECT_EQ(f.Local("data/x.txt"), "iks");
  EXPECT_EQ(f.Local("data/pozde.txt"), "late");
  EXPECT_FALSE(f.HomeExists("data/nic.txt"));
  EXPECT_THAT(FileLines(f, "got.txt"), ElementsAre(lines[0], lines[1]));
  EXPECT_THAT(FileLines(f, "get.lst"), ElementsAre(lines[2]));
  EXPECT_EQ(f.Local("get.LS~"), Join(lines));
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains("3. pokus"));
  EXPECT_THAT(log, Contains("Úspěšně dokončil stahování souboru pozde.txt"));
  EXPECT_THAT(log, Contains("Nelze dokončit stažení souboru nic.txt"));
  EXPECT_THAT(log, Contains("Download do souboru data\\pozde.txt dokončen."));
  // A batch download succeeds when any file arrived.
  EXPECT_THAT(log, Contains(kOk));
  // Only the line that stayed undone shows a failure in the status line (on a console,
  // standard error): the one that arrived at its third attempt shows none.
  EXPECT_THAT(f.Ui.Status, Contains("Chyba při stahování souboru nic.txt"));
  EXPECT_THAT(f.Ui.Status, Not(Contains(HasSubstr("Chyba při stahování souboru pozde.txt"))));
}

// A batch download that died is finished the same way: the files that had arrived are not
// fetched again, and the rerun fetches only the rest.
TEST(BatchDownload, CrashThenRerunFetchesOnlyWhatHadNotArrived) {
  FtpServer server;
  TransferRun f;
  std::vector<std::string> lines;
  for (char name = 'a'; name <= 'c'; ++name) {
    const std::string file = std::string(1, name) + ".txt";
    Put(server.Root() / file, std::string(100, name));
    lines.push_back(file + ";data\\" + file);
  }
  f.PutLocal("get.lst", Join(lines));
  ASSERT_TRUE(f.CrashesAt(Settings(server, ""), {Download("get.lst", "got.txt")},
                          "Úspěšně dokončil stahování", 2));

  f.RunScript(Settings(server, ""), WithResult({Download("get.lst", "got.txt")}));
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains(HasSubstr("dokončena podle záznamu (hotových řádků: 2)")));
  EXPECT_THAT(log, Contains("Zdroj : c.txt"));
  EXPECT_THAT(log, Not(Contains("Zdroj : a.txt")));
  EXPECT_THAT(log, Not(Contains("Zdroj : b.txt")));
  EXPECT_THAT(log, Contains(kOk));
  for (char name = 'a'; name <= 'c'; ++name)
    EXPECT_EQ(f.Local(std::string("data/") + name + ".txt"), std::string(100, name));
  // The crashed run's done lines, then the rerun's; the list is used up.
  EXPECT_THAT(FileLines(f, "got.TX~"), ElementsAre(lines[0], lines[1]));
  EXPECT_THAT(FileLines(f, "got.txt"), ElementsAre(lines[2]));
  EXPECT_FALSE(f.HomeExists("get.lst"));
  EXPECT_FALSE(f.HomeExists("get.lst.journal"));
}

TEST(BatchDownload, MissingListFile) {
  FtpServer server;
  TransferRun f;
  f.RunScript(Settings(server, ""), WithResult({Download("chybi.lst", "got.txt")}));
  EXPECT_THAT(f.Lines(), Contains("Nenalezen soubor s popisem uploadu chybi.lst"));
  EXPECT_THAT(f.Lines(), Contains(kFailed));
  EXPECT_FALSE(f.HomeExists("chybi.lst"));
}

}  // namespace
