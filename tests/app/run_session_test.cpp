// The unattended program end to end without a window: start-up from a command line, the run
// session wired into the program, a console user interface, and the files the run leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>

#include "app/console_ui.h"
#include "app/options_record.h"
#include "app/program.h"
#include "app/run_outcome.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "support/recording_ui.h"
#include "util/cp1250.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

std::string RegexEscape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The four header lines of one command as they stand in the log file (the time as a pattern).
std::string Header(const std::string& description, const std::string& kindLine) {
  const std::string dashes(59, '-');
  return RegexEscape("<p>" + dashes + "<br>") + "[0-9][^<>]*[0-9]" +
         RegexEscape(": Vykonávám příkaz <font color=\"#ff0000\">" + description + "</font><br>" +
                     kindLine + "<br>" + dashes + "</p>");
}

class UnattendedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(home / "shop");
    home.Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\n");
    // The shop does not dial: without these keys every run would first try to.
    home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n");
    TOptions options;
    options.SaveLog = true;
    home.Write("Tranzo.cfg", EncodeOptionsRecord(options));
    console = std::tmpfile();
  }
  void TearDown() override { std::fclose(console); }

  void WriteScript(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    home.Write("vymena.osf", Utf8ToCp1250(text));
  }

  int RunProgram(const std::vector<std::string>& args) {
    ConsoleUi ui(console);
    // Wired as the program's entry wires it.
    TProgramEntry entry;
    entry.Wire = [](TProgram& program) -> std::shared_ptr<void> {
      return std::make_shared<TRunSession>(program);
    };
    return RunProgramEntry(ui, args, entry);
  }

  std::string Read(const std::string& name) {
    return Cp1250ToUtf8(testing_support::ReadFileBytes(home / name));
  }
  std::string Console() {
    std::rewind(console);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, console)) > 0) out.append(buffer, n);
    return out;
  }

  ProgramHome home;
  std::FILE* console = nullptr;
};

TEST_F(UnattendedRun, ScriptWritesIniDeletesPausesLoopsAndLeavesItsExchangeLog) {
  home.Write("stary.txt", "starý");
  WriteScript({
      "Prikaz_1=11;Zapiš start;1;stav.ini;Vymena;Start;ano",
      "Prikaz_2=12;Smaž starý;1;stary.txt",
      "Prikaz_3=7;Dvakrát;1;;;;;;2;9",
      "Prikaz_4=11;Počítej;1;stav.ini;Vymena;Cas;x;;0;0;0;0;0;1",
      "Prikaz_5=8;Konec cyklu;1",
      "Prikaz_6=4;Pauza;1;;;;;;1",
      "Prikaz_7=5;Smazáno;1;stary.txt;;;;;0;2;0;0;0;1",
      "Prikaz_8=11;Hotovo;1;stav.ini;Vymena;Hotovo;1",
      "Prikaz_9=6;Konec;1",
  });
  ASSERT_EQ(RunProgram({"vymena.osf", "SHOPDIR=shop"}), 0);

  const std::string loop = Header("Dvakrát", "Cyklus, Zdroj: , Cil: ");
  const std::string count = Header("Počítej", "Zápis do INI, Zdroj: stav.ini, Cil: Vymena");
  const std::string end = Header("Konec cyklu", "Konec cyklu, Zdroj: , Cil: ");
  const std::string expected = Header("Zapiš start", "Zápis do INI, Zdroj: stav.ini, Cil: Vymena") +
                               Header("Smaž starý", "Vymazat soubor, Zdroj: stary.txt, Cil: ") +
                               loop + count + end + loop + count + end + loop +
                               Header("Pauza", "Pauza, Zdroj: , Cil: ") +
                               Header("Smazáno", "Při podmínce, Zdroj: stary.txt, Cil: ") +
                               RegexEscape("podmínka není splněna<br>") +
                               Header("Hotovo", "Zápis do INI, Zdroj: stav.ini, Cil: Vymena") +
                               Header("Konec", "Konec podmínky, Zdroj: , Cil: ");
  const std::string log = Read("Tranzo.log.htm");
  EXPECT_TRUE(std::regex_match(log, std::regex(expected))) << log;

  TMyIniFIle ini(home / "stav.ini");
  EXPECT_EQ(ini.ReadString("Vymena", "Start", ""), "ano");
  EXPECT_EQ(ini.ReadString("Vymena", "Hotovo", ""), "1");
  EXPECT_THAT(ini.ReadString("Vymena", "Cas", ""), ::testing::MatchesRegex(".*[0-9].*"));
  EXPECT_FALSE(FileExists(home / "stary.txt"));

  // The status line went to the console; the debug log has the start-up and run lines.
  EXPECT_THAT(Console(), HasSubstr("Pauza 1 sekund\nPauza 1 sekund, zbývá 1 sekund\n"));
  EXPECT_THAT(Console(), HasSubstr("Konec pauzy\n"));
  const std::string debug = Read("debug_Vymena.log");
  EXPECT_THAT(debug, StartsWith("Created: "));
  EXPECT_THAT(debug, HasSubstr("\r\nShopDir = shop\r\n"));
  EXPECT_THAT(debug, HasSubstr("\r\nfunction VykonejPriStartu(vymena.osf)\r\n"));
  EXPECT_THAT(debug, HasSubstr("\r\nend of function VykonejPriStartu(vymena.osf)\r\n"));
}

TEST_F(UnattendedRun, CommandLineRangeReachesTheRunAndASecondStartKeepsTheOldLogs) {
  WriteScript({"Prikaz_A=11;A;1;stav.ini;S;A;1", "Prikaz_B=11;B;1;stav.ini;S;B;1",
               "Prikaz_C=11;C;1;stav.ini;S;C;1"});
  ASSERT_EQ(RunProgram({"vymena.osf", "SHOPDIR=shop", "STOPAT=B"}), 0);
  const std::string firstLog = Read("Tranzo.log.htm");
  const std::string firstDebug = Read("debug_Vymena.log");
  ASSERT_EQ(RunProgram({"vymena.osf", "SHOPDIR=shop", "CONTINUEFROM=C"}), 0);

  TMyIniFIle ini(home / "stav.ini");
  EXPECT_TRUE(ini.ValueExists("S", "A"));
  EXPECT_FALSE(ini.ValueExists("S", "B"));
  EXPECT_TRUE(ini.ValueExists("S", "C"));
  EXPECT_EQ(Read(BackupFileName("Tranzo.log.htm")), firstLog);
  EXPECT_EQ(Read(BackupFileName("debug_Vymena.log")), firstDebug);
  EXPECT_THAT(Read("Tranzo.log.htm"), HasSubstr(">C</font>"));
  EXPECT_THAT(Read("Tranzo.log.htm"), Not(HasSubstr(">A</font>")));
}

TEST_F(UnattendedRun, WithoutTheOptionsRecordTheLogStaysInMemory) {
  std::filesystem::remove(home / "Tranzo.cfg");
  WriteScript({"Prikaz_A=11;A;1;stav.ini;S;A;1"});
  ASSERT_EQ(RunProgram({"vymena.osf", "SHOPDIR=shop"}), 0);
  EXPECT_TRUE(TMyIniFIle(home / "stav.ini").ValueExists("S", "A"));
  EXPECT_FALSE(FileExists(home / "Tranzo.log.htm"));
}

// A machine without dial-up: the shop's dialling (on when the keys are missing) is skipped with
// a line in the log and the run goes on; the connect command still fails.
TEST_F(UnattendedRun, ShopThatDialsWithoutDialUpSupportRunsWithoutDialling) {
  std::filesystem::remove(home / "kvelto2.ini");
  WriteScript({"Prikaz_A=11;A;1;stav.ini;S;A;1", "Prikaz_D=9;Vytoč;1;Shop;;;;;3",
               "Prikaz_C=5;Spojeno?;1;;;;;;0;0", "Prikaz_E=6;Konec;1"});
  ASSERT_EQ(RunProgram({"vymena.osf", "SHOPDIR=shop"}), 0);
  const std::string log = Read("Tranzo.log.htm");
  EXPECT_THAT(log, StartsWith("Vytáčené připojení není k dispozici, pokračuji bez vytáčení<br>"));
  EXPECT_TRUE(TMyIniFIle(home / "stav.ini").ValueExists("S", "A"));
  EXPECT_THAT(log, HasSubstr("podmínka není splněna"));  // the connect command failed
  EXPECT_THAT(Console(), HasSubstr("Spojení nelze navázat.\n"));
}

// The old debug log cannot move to its backup name (a folder stands there, holding a folder of
// the log's own name): start-up goes on and appends to the old log, saying so.
TEST_F(UnattendedRun, DebugLogThatCannotBeBackedUpIsAppendedTo) {
  home.Write("debug_Vymena.log", "old line\r\n");
  std::filesystem::create_directories(
      std::filesystem::path(home / BackupFileName("debug_Vymena.log")) / "debug_Vymena.log");
  WriteScript({"Prikaz_A=11;A;1;stav.ini;S;A;1"});
  ASSERT_EQ(RunProgram({"vymena.osf", "SHOPDIR=shop"}), 0);
  EXPECT_THAT(Read("debug_Vymena.log"),
              StartsWith("old line\r\nCannot back up the debug log; appending to it\r\n"));
  EXPECT_TRUE(TMyIniFIle(home / "stav.ini").ValueExists("S", "A"));
}

}  // namespace
