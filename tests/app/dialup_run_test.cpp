// Dial-up in whole runs of the program over the simulated remote-access library: the connect
// and hang-up commands run unattended, the automatic dial around a run, and the redial of a
// batch upload whose line dropped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/console_ui.h"
#include "app/options_record.h"
#include "app/program.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "dialup/sim_home.h"
#include "support/ftp_server.h"
#include "support/log_watch.h"
#include "support/process.h"
#include "support/tcp_relay.h"
#include "util/cp1250.h"

using dialup_test::SimHome;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::LogWatch;

namespace {

// The waits of dialling, shortened for tests.
void Shorten(TRunSession& session) {
  TModemCommands& modem = session.Modem();
  // The assertion protects the dereference below. It returns from this function alone, so a caller
  // carries on after a failure here.
  ASSERT_NE(modem.DialUp(), nullptr);
  modem.DialUp()->HangUpWaitMs = 0;
  modem.DialTimeoutMs = 2000;
  modem.PollMs = 1;
}

// A test writes its scenario, kvelto2.ini and script into the home folder, calls RunProgram, and
// then judges the run by the exchange log and by the journal of remote-access calls.
class DialUpRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(home.Path() / "shop");
    Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\n");
    TOptions options;
    // LogLines reads Tranzo.log.htm after the run, so the run has to save its log.
    options.SaveLog = true;
    Write("Tranzo.cfg", EncodeOptionsRecord(options));
  }
  void Write(const std::string& name, const std::string& bytes) {
    testing_support::WriteFileBytes(home.Path() / name, bytes);
  }
  // The lines are joined with CRLF first and converted from UTF-8 to code page 1250 as one text,
  // so tests can write Czech descriptions directly.
  void WriteScript(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    Write("vymena.osf", Utf8ToCp1250(text));
  }
  int RunProgram() {
    std::FILE* console = std::tmpfile();
    ConsoleUi ui(console);
    TProgramEntry entry;
    // The session is created inside RunProgramEntry, so this hook is the place where its waits can
    // be shortened before the run. The shared_ptr<void> still destroys it as a TRunSession.
    entry.Wire = [](TProgram& program) -> std::shared_ptr<void> {
      auto session = std::make_shared<TRunSession>(program);
      Shorten(*session);
      return session;
    };
    const int code = RunProgramEntry(ui, {"vymena.osf", "SHOPDIR=shop"}, entry);
    std::fclose(console);
    return code;
  }
  // The exchange log a line an entry, each command header folded into "== " + description.
  std::vector<std::string> LogLines() {
    std::string text = Cp1250ToUtf8(testing_support::ReadFileOr(home.Path() / "Tranzo.log.htm"));
    // Paragraph ends become line breaks so that the loop below has one separator to look for. Both
    // tags are four characters long, and each replacement removes one match, so the loop ends.
    for (size_t at; (at = text.find("</p>")) != std::string::npos;) text.replace(at, 4, "<br>");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("<br>", start)) != std::string::npos; start = end + 4) {
      std::string line = text.substr(start, end - start);
      // Drops what is not an entry of interest: blank pieces, pieces opening a paragraph, dashed
      // rules and the lines naming a source.
      if (line.empty() || line.rfind("<p>", 0) == 0 || line.rfind("---", 0) == 0 ||
          line.find(", Zdroj: ") != std::string::npos)
        continue;
      // The description sits between the first "> after the phrase and the closing font tag, so
      // the header of the command Zavěsit comes out as "== Zavěsit".
      if (const size_t head = line.find("Vykonávám příkaz"); head != std::string::npos) {
        line = line.substr(line.find("\">", head) + 2);
        line = "== " + line.substr(0, line.find("</font>"));
      }
      lines.push_back(line);
    }
    return lines;
  }

  SimHome home;
  // The initializer uses home, which therefore has to be declared first.
  ScopedEnv registry{"TRANZO_REGISTRY", home / "registry.ini"};
};

TEST_F(DialUpRun, ConnectAndHangUpCommandsRunUnattended) {
  // The fourth field of a step is the state number that returns in the log: the step with 14 is
  // logged as "Dial state #14, Ověřeno".
  home.Scenario({"entry|Obchod|jan|tajne", "step|Obchod|10|0|0", "step|Obchod|10|2|0",
                 "step|Obchod|10|5|0", "step|Obchod|20|14|0", "step|Obchod|0|8192|0"});
  Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=1\r\nAutoDial=0\r\n");
  // The two conditions differ in their last field, 1 after dialling and 0 after hanging up. Both
  // must be reported as met, which shows that the connection was there and then gone.
  WriteScript({"Prikaz_D=9;Vytočit obchod;1;Obchod;;;;;2", "Prikaz_C1=5;Spojeno?;1;;;;;;0;1",
               "Prikaz_E1=6;-;1", "Prikaz_W=4;Chvíle;1;;;;;;1", "Prikaz_H=10;Zavěsit;1",
               "Prikaz_C2=5;Zavěšeno?;1;;;;;;0;0", "Prikaz_E2=6;-;1"});
  ASSERT_EQ(RunProgram(), 0);
  // "Spojeno" comes after the dial is done: it is logged at a pass of the run loop, before
  // the hang-up (which pass depends on when the library's thread reports it; the pause gives
  // that thread its time).
  std::vector<std::string> lines = LogLines();
  const auto connected = std::find(lines.begin(), lines.end(), "Dial state #8192, Spojeno");
  // This has to stop the test, because erasing the end iterator below would be undefined.
  ASSERT_NE(connected, lines.end()) << testing::PrintToString(lines);
  EXPECT_LT(connected - lines.begin(),
            std::find(lines.begin(), lines.end(), "== Zavěsit") - lines.begin());
  // Once its place before the hang-up is checked, the entry with the varying position is removed
  // and the rest can be compared exactly.
  lines.erase(connected);
  EXPECT_THAT(
      lines, ElementsAre("== Vytočit obchod", "Dial state #0, Otevírá se port",
                         "Dial state #2, Vytáčení...", "Dial state #5, Ověřování uživatele",
                         "Dial state #14, Ověřeno", "== Spojeno?", "podmínka je splněna", "== -",
                         "== Chvíle", "== Zavěsit", "== Zavěšeno?", "podmínka je splněna", "== -"));
  // The hang-up command ends the dialled connection; the end of the run finds nothing to end.
  EXPECT_THAT(home.Journal("RasHangUpA"),
              ElementsAre("RasHangUpA 0", "RasHangUpA 1", "RasHangUpA 1"));
}

// The program itself, unattended, with the waits it has in real use (a hang-up waits 3 s).
TEST_F(DialUpRun, ProgramDialsAndHangsUpUnattended) {
  const std::string program = std::string(TRANZO_BINARY_DIR) + "/tranzo";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "the program is not built";
  home.Scenario({"entry|Obchod|jan|tajne", "step|Obchod|10|2|0", "step|Obchod|10|14|0"});
  Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=1\r\nAutoDial=0\r\n");
  WriteScript({"Prikaz_D=9;Vytočit;1;Obchod;;;;;1", "Prikaz_H=10;Zavěsit;1"});
  // Shorten cannot reach into another process. The home folder, the registry file and the scenario
  // are handed over through the environment instead.
  testing_support::ChildProcess child(
      {program, "vymena.osf", "SHOPDIR=shop"},
      {"TRANZO_HOME=" + home.Path().string(), "TRANZO_REGISTRY=" + (home / "registry.ini"),
       "TRANZO_RAS_SCENARIO=" + (home / "scenario.txt")});
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0);
  EXPECT_THAT(LogLines(), ElementsAre("== Vytočit", "Dial state #2, Vytáčení...",
                                      "Dial state #14, Ověřeno", "== Zavěsit"));
  // The journal notes that a password was passed without repeating it: "tajne" from the scenario
  // shows up as "given".
  EXPECT_THAT(home.Journal("RasDialA"),
              ElementsAre("RasDialA Obchod async user=jan password=given"));
}

TEST_F(DialUpRun, AutomaticDialOnlyWhenNotConnected) {
  struct Case {
    const char* name;
    const char* connection;
    std::vector<std::string> dials;
  };
  // A connection of another entry in state 8192 counts as connected and prevents the dial. In
  // state 2 it is still dialling, so Obchod is dialled all the same.
  const Case cases[] = {
      {"connected already", "connection|Jiné|8192|0", {}},
      {"only dialling elsewhere", "connection|Jiné|2|0", {"RasDialA Obchod async"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.Scenario({"entry|Obchod|jan|tajne", "entry|Jiné||", "step|Obchod|0|14|0", c.connection});
    // Both cases share one home folder, so the journal of the first run would otherwise be counted
    // in the second.
    std::filesystem::remove(home.Path() / "journal.txt");
    Write("kvelto2.ini", "[Net]\r\nDialUp_Name=Obchod\r\n");  // dialling on by default
    WriteScript({"Prikaz_N=0;Poznámka;1"});
    ASSERT_EQ(RunProgram(), 0);
    std::vector<std::string> dials;
    // Cuts off the user and password part, leaving for example "RasDialA Obchod async". A line
    // without that part stays whole.
    for (const std::string& line : home.Journal("RasDialA"))
      dials.push_back(line.substr(0, line.find(" user=")));
    EXPECT_EQ(dials, c.dials);
    // The end of the run hangs up the program's own handle only.
    const auto hangUps = home.Journal("RasHangUpA");
    // Calling back() on an empty vector is undefined, hence an assertion that ends the test.
    ASSERT_FALSE(hangUps.empty());
    EXPECT_NE(hangUps.back(), "RasHangUpA 1001");
    EXPECT_THAT(LogLines(), Contains("== Poznámka"));
  }
}

// The session is built here directly, without RunProgramEntry, so that the test can set the
// connection, add the batch command and watch the log while it runs. The line goes down during the
// batch, and the test then expects a second dial and all three files on the server.
TEST(DialUpBatch, DroppedLineIsRedialledDuringABatchUpload) {
  SimHome home;
  const std::string lineDown = home / "line-down";
  // The last entry names a file that does not exist yet. Creating it later is what takes the
  // simulated line down.
  home.Scenario({"entry|Obchod|jan|tajne", "step|Obchod|0|14|0", "step|Obchod|0|8192|0",
                 "line-down|" + lineDown});
  testing_support::FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  const testing_support::TcpRelay relay(server.Port(), {"--cut-on", "STOR", "--cut-count", "2"});

  UiHost ui;
  TProgram program(ui);
  TRunSession session(program);
  Shorten(session);
  session.Transfers().ReconnectPauseSeconds = 0;
  TSoubor& s = program.Soubor;
  s.FTPServer = relay.Address();
  s.UserName = server.User();
  s.Password = server.Password();
  s.Passive = true;
  s.DialUpEnabled = s.AutoDial = true;
  s.DialUpName = "Obchod";
  std::string list;
  std::filesystem::create_directory(home.Path() / "data");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    // Each file is 2000 copies of its own first letter, so a truncated upload or one stored under
    // the wrong name shows in the final comparison.
    testing_support::WriteFileBytes(home.Path() / "data" / name, std::string(2000, name[0]));
    list += std::string("data\\") + name + ";prijem/" + name + ";\r\n";
  }
  testing_support::WriteFileBytes(home.Path() / "orders.lst", list);
  TPrikaz batch;
  batch.Kind = pk_BatchUpload;
  batch.Enabled = true;
  batch.Description = "Dávka";
  // Names the list written above, whose lines pair a local path with a remote one, such as
  // data\a.txt;prijem/a.txt;.
  batch.Strings[0] = "orders.lst";
  batch.Strings[1] = "sent.txt";
  program.Commands.Add(batch);
  // The line drops as soon as the batch starts.
  std::vector<std::string> lines;
  LogWatch watch([&](const std::string& line) {
    lines.push_back(line);
    if (line.find("Dávka") != std::string::npos) testing_support::WriteFileBytes(lineDown, "");
  });
  // The watcher must be attached before the run: it creates the line-down file when the batch's
  // description is logged, and without it the line would stay up.
  session.Log().Lines = &watch;

  session.RunOrStop();

  std::vector<std::string> dials;
  for (const std::string& line : home.Journal("RasDialA"))
    dials.push_back(line.substr(0, line.find(" user=")));
  // One dial opens the line for the run and the other restores it after the drop.
  EXPECT_THAT(dials, ElementsAre("RasDialA Obchod async", "RasDialA Obchod async"));
  EXPECT_THAT(lines, Contains(HasSubstr("Přerušené spojení bylo navázáno")));
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    EXPECT_EQ(testing_support::ReadFileOr(server.Root() / "prijem" / name),
              std::string(2000, name[0]))
        << name;
}

}  // namespace
