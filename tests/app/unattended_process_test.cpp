// The program itself run the way a scheduler runs it, on the console and on a display nobody
// sees: it must never wait for somebody, must stop on a signal as on the stop button, and its
// exit status and standard error must say what failed and why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "app/program_folder.h"
#include "dialup/sim_home.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "util/cp1250.h"

using dialup_test::SimHome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::ChildProcess;
using testing_support::LastLineOf;

namespace {

// How the program is shown: on the console (no display at all), offscreen, or told to use an X
// display that does not exist.
enum class Display { Console, Offscreen, Unopenable };

program_folder::Launch Shown(Display display) {
  program_folder::Launch launch;
  if (display == Display::Offscreen) launch.env.push_back("QT_QPA_PLATFORM=offscreen");
  if (display == Display::Unopenable) launch.env.push_back("DISPLAY=:87");
  return launch;
}

struct Outcome {
  int code = -1;
  std::string output;
  std::string lastLine;
};

class UnattendedProcess : public testing::Test {
 protected:
  void SetUp() override {
    if (!program_folder::ProgramBuilt()) GTEST_SKIP() << "the program is not built";
    folder.WriteQuietSetup();
    folder.WriteShopServer();
  }
  void Write(const std::string& name, const std::string& bytes) { folder.Write(name, bytes); }
  void WriteScript(const std::vector<std::string>& lines) { folder.WriteScript(lines); }
  std::unique_ptr<ChildProcess> Start(Display display) {
    return std::make_unique<ChildProcess>(folder.Command(Shown(display)), folder.Env());
  }
  // Reads what the program prints until it ends; it must end by itself.
  Outcome Finish(ChildProcess& child) {
    const program_folder::ProgramRun run = folder.Finish(child);
    return {run.code, run.output, LastLineOf(run.output)};
  }
  bool WaitForLog(const std::string& text) const { return folder.WaitForLog(text); }
  Outcome Run(Display display) { return Finish(*Start(display)); }
  std::string Log() const { return folder.Log(); }

  SimHome home;
  program_folder::ProgramFolder folder{home.Path()};
};

// A connect command that would need somebody to choose the entry or type the password: nobody
// is there, so nothing is dialled, the command fails and the run goes on to its next command.
TEST_F(UnattendedProcess, ConnectCommandThatNeedsAnAnswerFailsWithoutWaiting) {
  const struct {
    const char* name;
    Display display;
    const char* profile;
    const char* why;  // in the exchange log
  } cases[] = {
      {"console, no entry named", Display::Console, "",
       "Nebyla vybrána žádná položka telefonního seznamu"},
      {"offscreen, no entry named", Display::Offscreen, "",
       "Nebyla vybrána žádná položka telefonního seznamu"},
      {"console, unknown entry", Display::Console, "Jinde", "Položka „Jinde“ není v telefonním"},
      {"offscreen, no stored password", Display::Offscreen, "Bez hesla", "Vytočit"},
      {"console, no stored password", Display::Console, "Bez hesla", "Vytočit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home.Path() / "journal.txt");
    home.Scenario({"entry|Drahá linka|jan|tajne", "entry|Bez hesla||", "step|Drahá linka|0|14|0",
                   "step|Bez hesla|0|14|0"});
    WriteScript(
        {std::string("Prikaz_D=9;Vytočit;1;") + c.profile + ";;;;;1", "Prikaz_N=0;Další příkaz;1"});
    const Outcome out = Run(c.display);
    // The failed dial is not tested by the script: the run failed.
    EXPECT_EQ(out.code, 3) << out.output;
    EXPECT_THAT(home.Journal("RasDialA"), IsEmpty());
    EXPECT_THAT(Log(), HasSubstr(c.why));
    EXPECT_THAT(Log(), HasSubstr("Další příkaz"));
  }
}

// A stop signal is the stop button: the run ends its command, hangs up the line it dialled and
// reports status 4 with its outcome line. A second signal ends the process at once.
TEST_F(UnattendedProcess, StopSignalStopsTheRunAndHangsUp) {
  const struct {
    const char* name;
    Display display;
    int signal;
  } cases[] = {
      {"console, SIGTERM", Display::Console, SIGTERM},
      {"console, SIGINT", Display::Console, SIGINT},
      {"offscreen, SIGTERM", Display::Offscreen, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home.Path() / "journal.txt");
    std::filesystem::remove(home.Path() / "Tranzo.log.htm");
    home.Scenario({"entry|Obchod|jan|tajne", "step|Obchod|0|14|0"});
    Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=1\r\nAutoDial=0\r\n");
    WriteScript({"Prikaz_D=9;Vytočit;1;Obchod;;;;;1", "Prikaz_P=4;Dlouhá pauza;1;;;;;;300",
                 "Prikaz_N=0;Po pauze;1"});
    auto child = Start(c.display);
    ASSERT_TRUE(WaitForLog("Dlouhá pauza"));
    child->Signal(c.signal);
    const Outcome out = Finish(*child);
    EXPECT_EQ(out.code, 4) << out.output;
    EXPECT_EQ(out.lastLine, "Výměna dat byla přerušena. (stav 4)");
    EXPECT_THAT(Log(), Not(HasSubstr("Po pauze")));
    // The end of the run hung up the connection the script had made.
    EXPECT_THAT(home.Journal("RasHangUpA"), ElementsAre("RasHangUpA 0", "RasHangUpA 1"));
  }

  // The second signal comes while the stopped run waits for the line to drop (3 s).
  home.Scenario({"entry|Obchod|jan|tajne", "step|Obchod|0|14|0"});
  std::filesystem::remove(home.Path() / "Tranzo.log.htm");
  auto child = Start(Display::Console);
  ASSERT_TRUE(WaitForLog("Dlouhá pauza"));
  child->Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  child->Signal(SIGTERM);
  EXPECT_EQ(child->Wait(std::chrono::seconds(10)), -1);  // ended by the signal itself
}

// Told to use an X display that cannot be opened, the program runs on the console instead of
// letting Qt end it, and says so once.
TEST_F(UnattendedProcess, UnopenableDisplayFallsBackToTheConsole) {
  WriteScript({"Prikaz_N=0;Poznámka;1"});
  const Outcome out = Run(Display::Unopenable);
  EXPECT_EQ(out.code, 0) << out.output;
  EXPECT_THAT(out.output, HasSubstr("Displej :87 nelze otevřít"));
  EXPECT_EQ(out.lastLine, "Výměna dat skončila úspěšně. (stav 0)");
  EXPECT_THAT(Log(), HasSubstr("Poznámka"));
}

// A run without groups fails when a transfer fails and the script does not test it; each
// failure's cause goes to standard error, and the last line names what failed.
TEST_F(UnattendedProcess, FailuresCountAndSayWhy) {
  testing_support::FtpServer server;
  testing_support::WriteFileBytes(server.Root() / "cenik.txt", "ceník");
  Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\nFTP_Server=127.0.0.1:" +
                               std::to_string(server.Port()) +
                               "\r\nFTP_UserName=tranzo\r\nFTP_Password=spatne heslo\r\n");
  const std::string download = "Prikaz_S=1;Stáhnout ceník;1;cenik.txt;<workspace>cenik.txt";
  const std::string upload = "Prikaz_U=2;Odeslat objednávku;1;<workspace>neni.txt;neni.txt";
  const std::string tested = "Prikaz_C=5;Povedlo se?;1;;;;;;0;0";
  const std::string end = "Prikaz_E=6;-;1";
  const struct {
    const char* name;
    std::vector<std::string> script;
    int code;
    std::vector<std::string> causes;  // on standard error
    const char* lastLine;
  } cases[] = {
      {"download refused",
       {download},
       3,
       {"Příkaz \"Stáhnout ceník\" selhal: ", "530"},
       "Výměna dat skončila, některý příkaz selhal. (stav 3)"},
      {"missing upload source",
       {upload},
       3,
       {"Příkaz \"Odeslat objednávku\" selhal: ", "neni.txt"},
       "Výměna dat skončila, některý příkaz selhal. (stav 3)"},
      {"failure tested by the script",
       {download, tested, end},
       0,
       {"530"},
       "Výměna dat skončila úspěšně. (stav 0)"},
      {"groups decide",
       {"ACTION_1=Ceník;S", download, "ACTION_2=Pauza;P", "Prikaz_P=4;Krátká pauza;1;;;;;;0"},
       3,
       {"530"},
       "Výměna dat skončila, selhala skupina akcí: \"Ceník\". (stav 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteScript(c.script);
    const Outcome out = Run(Display::Console);
    EXPECT_EQ(out.code, c.code) << out.output;
    for (const std::string& cause : c.causes) EXPECT_THAT(out.output, HasSubstr(cause));
    EXPECT_EQ(out.lastLine, c.lastLine);
  }
}

}  // namespace

namespace {

// A single upload's source written with <workspace> is taken from the shop's folder, as the
// downloads and batches take it.
TEST_F(UnattendedProcess, SingleUploadFindsItsSourceInTheWorkspace) {
  testing_support::FtpServer server;
  Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\nFTP_Server=127.0.0.1:" +
                               std::to_string(server.Port()) + "\r\nFTP_UserName=" + server.User() +
                               "\r\nFTP_Password=" + server.Password() + "\r\n");
  Write("shop/objednavka.txt", "objednávka 1");
  WriteScript({"Prikaz_U=2;Odeslat objednávku;1;<workspace>\\objednavka.txt;objednavka.txt"});
  const Outcome out = Run(Display::Console);
  EXPECT_EQ(out.code, 0) << out.output;
  EXPECT_EQ(testing_support::ReadFileOr(server.Root() / "objednavka.txt"), "objednávka 1");
}

}  // namespace

// A run killed in the middle of a download leaves no file under the target's name, only its
// pending file; the next run continues that file (it receives only the rest) and the target is
// the server's file byte for byte.
TEST_F(UnattendedProcess, ARunKilledMidDownloadIsContinuedByTheNextRun) {
  testing_support::FtpServer server;
  std::string cenik(4 << 20, '\0');
  for (std::size_t i = 0; i < cenik.size(); ++i) cenik[i] = static_cast<char>(i * 13 + i / 509);
  testing_support::WriteFileBytes(server.Root() / "cenik.bin", cenik);
  Write("shop/server.ini", "[Server]\r\nFTP_Server=127.0.0.1:" + std::to_string(server.Port()) +
                               "\r\nFTP_UserName=tranzo\r\nFTP_Password=tajne heslo\r\n");
  WriteScript({"Prikaz_S=1;Stáhnout ceník;1;cenik.bin;<workspace>cenik.bin;;;;0;0;0;0;0;1"});
  // Slow enough to be caught in the middle: 4 MiB at 1 MiB/s.
  Write("Tranzo.ini", "[FTP]\r\nAutoContinue=1\r\n[Transfers]\r\nMaxKiBps=1024\r\n");
  const auto target = home.Path() / "shop" / "cenik.bin";
  const auto pending = home.Path() / "shop" / ".~cenik.bin~";
  auto child = Start(Display::Console);
  for (int i = 0; i < 200 && !(std::filesystem::exists(pending) &&
                               std::filesystem::file_size(pending) > (1 << 20));
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  child->Signal(SIGKILL);
  child->Wait(std::chrono::seconds(10));
  ASSERT_FALSE(std::filesystem::exists(target));
  ASSERT_TRUE(std::filesystem::exists(pending));
  const auto kept = std::filesystem::file_size(pending);
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, cenik.size());

  Write("Tranzo.ini", "[FTP]\r\nAutoContinue=1\r\n");
  std::filesystem::remove(home.Path() / "Tranzo.log.htm");
  const Outcome out = Finish(*Start(Display::Console));
  EXPECT_EQ(out.code, 0) << out.output;
  EXPECT_TRUE(testing_support::ReadFileOr(target, "") == cenik);
  EXPECT_FALSE(std::filesystem::exists(pending));
  EXPECT_THAT(Log(), HasSubstr("Přeneseno " + std::to_string(cenik.size() - kept) + " bytů."));
}
