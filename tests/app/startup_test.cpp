/*
 * Checks how a command line turns into a start: StartUp reads the words and the settings files,
 * then the editor or an unattended run follows, and RunProgramEntry wraps the sequence and turns
 * its outcome into an exit code. StartUpTest takes the steps one at a time, StartUp before
 * VykonejPriStartu or MainWindowShown, because the later steps act on the mode, script name and
 * run flags kept in the program. Files are written into home before the call that reads them,
 * while the hooks and RecordingUi note what the program did.
 */
#include <gtest/gtest.h>

#include "app/options_record.h"
#include "app/program.h"
#include "app/startup.h"
#include "support/program_hooks.h"
#include "support/recording_ui.h"

namespace {

using Words = std::vector<std::string>;

const char* const kNoShop =
    "Výměnu dat nelze provést, nebyla určena prodejna ani cesta.\r\n"
    "Je zapotřebí spouštět s parametrem ShopID nebo ShopDir.";

// The program with every hook the windows and the run would attach, recording their use.
class StartUpTest : public testing::Test {
 protected:
  StartUpTest() : program(ui) {
    hooks.AttachTo(program);
    hooks.DebugTraceHook = [this](const std::string& line) { trace.push_back(line); };
    hooks.RunScriptHook = [this] {
      // Recorded before the throw, so a failing run still counts as started, together with the
      // flag's value at that moment.
      runs.push_back(program.AutoRunActive ? "active" : "inactive");
      if (runFails) throw Exception("spadlo");
    };
    // A suffix is appended on either path, so an empty logSettings proves that the hook was not
    // called, even for an empty file name.
    hooks.ApplyLogSettingsHook = [this](const std::string& file, bool save) {
      logSettings = file + (save ? " saved" : " memory");
    };
    hooks.ApplyWaitForSocketHook = [this](bool wait) { waitForSocket = wait ? 1 : 0; };
    // Writing this file also makes the shop folder exist, which a SHOPDIR word needs to be
    // accepted.
    home.Write("shop/server.ini", "[Server]\r\nWWW_Server=www.shop.cz\r\n");
  }

  std::string ShopDir() const { return "SHOPDIR=" + home / "shop"; }

  ProgramHome home;
  // Declared before program, which is constructed from it; members are initialised in declaration
  // order.
  RecordingUi ui;
  TProgram program;
  testing_support::ProgramHooks hooks;
  Words trace;
  Words runs;
  bool runFails = false;
  std::string logSettings;
  // -1 means the hook was not called; 0 and 1 are the values it was given.
  int waitForSocket = -1;
};

TEST_F(StartUpTest, NoArgumentsShowsTheMissingShopErrorAndSkipsTheRest) {
  // With a record present, the empty logSettings below can only come from the early exit; without
  // one it would stay empty on a successful start as well.
  home.Write("Tranzo.cfg", EncodeOptionsRecord(TOptions{}));
  EXPECT_FALSE(StartUp(program, {}));
  EXPECT_TRUE(program.EditMode);
  EXPECT_EQ(program.ScriptFileName, "");
  EXPECT_EQ(ui.Messages, Words{kNoShop});
  EXPECT_EQ(ui.MessageCaptions, Words{"Výměna dat"});
  EXPECT_EQ(logSettings, "");  // settings, WaitForSocket and the trace lines are skipped
  EXPECT_EQ(waitForSocket, -1);
  EXPECT_TRUE(trace.empty());
}

TEST_F(StartUpTest, ShopIdAloneOpensTheEditorWithoutAnError) {
  home.SetWorkspacesRoot("c:\\Kvelto");
  EXPECT_TRUE(StartUp(program, {"SHOPID=12"}));
  EXPECT_TRUE(program.EditMode);
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_EQ(program.WorkspacesRoot, "c:\\Kvelto");
  // The path is built from the root and the ID: c:\Kvelto, then Workspaces, then 12.
  EXPECT_EQ(program.WorkspacePath, "c:\\Kvelto\\Workspaces\\12");
  EXPECT_EQ(waitForSocket, 1);
  EXPECT_EQ(trace,
            (Words{"ShopDir = ", "ShopID = 12", "WorkspacePath = c:\\Kvelto\\Workspaces\\12"}));
}

TEST_F(StartUpTest, ReadRecordIsAppliedAndOpensTheStartFileWhenNoScriptIsNamed) {
  TOptions o;
  o.OpenAtStart = true;
  o.StartFile = "start.osf";
  o.WinLeft = 5;
  o.WinTop = 6;
  o.WinWidth = 700;
  o.WinHeight = 500;
  o.LogFile = "vymena.htm";
  o.SaveLog = true;
  home.Write("Tranzo.cfg", EncodeOptionsRecord(o));
  // Zero differs from the 1 that a start without this file yields, so the check below proves the
  // value was read.
  home.Write("Tranzo.ini", "[TCPIP]\r\nWaitForSocket=0\r\n");
  home.Write("start.osf", WindowsText({"Prikaz0=4;Ze startu;1"}));

  ASSERT_TRUE(StartUp(program, {"a.osf", ShopDir()}));
  EXPECT_EQ(program.MainWindow.Left, 5);
  EXPECT_EQ(program.MainWindow.Top, 6);
  EXPECT_EQ(program.MainWindow.Width, 700);
  EXPECT_EQ(program.MainWindow.Height, 500);
  EXPECT_EQ(logSettings, "vymena.htm saved");
  EXPECT_EQ(waitForSocket, 0);
  EXPECT_EQ(program.Commands.Count(), 0);  // a script was named: the start file stays closed

  TProgram second(ui);
  // This program does not go through AttachTo, so it takes its settings target from the first one
  // and reads the same files.
  second.SettingsTarget = program.SettingsTarget;
  ASSERT_TRUE(StartUp(second, {ShopDir()}));
  EXPECT_TRUE(second.EditMode);
  ASSERT_EQ(second.Commands.Count(), 1);
  EXPECT_EQ(second.Commands[0].Description, "Ze startu");
}

// Centring halves the free space on each axis: (1000 - 200) / 2 = 400 from the left and (800 -
// 100) / 2 = 350 from the top.
TEST_F(StartUpTest, WithoutARecordTheLogStaysInMemoryAndTheWindowCentred) {
  program.Screen = {0, 0, 1000, 800};
  program.MainWindow = {0, 0, 200, 100};
  ASSERT_TRUE(StartUp(program, {"a.osf", ShopDir()}));
  EXPECT_EQ(logSettings, "");
  EXPECT_EQ(program.MainWindow.Left, 400);
  EXPECT_EQ(program.MainWindow.Top, 350);
  EXPECT_FALSE(program.EditMode);
}

TEST_F(StartUpTest, MissingShopFolderNamesItAsWritten) {
  // A drive this machine does not map is a missing folder too, and no run may follow.
  for (const char* folder : {"nikde", "q:\\obchod"}) {
    SCOPED_TRACE(folder);
    TProgram fresh(ui);
    // The recording ui is shared by both passes, so the first folder's message must go before the
    // second is compared.
    ui.Messages.clear();
    EXPECT_FALSE(StartUp(fresh, {"a.osf", std::string("SHOPDIR=") + folder}));
    EXPECT_TRUE(fresh.EditMode);
    EXPECT_EQ(ui.Messages,
              Words{std::string("Výměnu dat nelze provést, neplatná cesta k adresáři s daty:\r\n") +
                    folder});
  }
}

TEST_F(StartUpTest, StartFileOnAnUnmappedDriveIsSkipped) {
  TOptions o;
  o.OpenAtStart = true;
  o.StartFile = "q:\\skripty\\start.osf";
  home.Write("Tranzo.cfg", EncodeOptionsRecord(o));
  EXPECT_TRUE(StartUp(program, {ShopDir()}));
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_EQ(program.Commands.Count(), 0);
  EXPECT_EQ(waitForSocket, 1);  // the rest of the start still happened
  // The three lines are those for ShopDir, ShopID and WorkspacePath, written at the end of a start
  // that succeeds.
  EXPECT_EQ(trace.size(), 3u);
}

TEST_F(StartUpTest, UnattendedRunWithGroupsUsesTheProgressWindow) {
  // The ACTION lines make the groups, and the text up to the semicolon becomes the panel's name:
  // "Odeslání;0" gives "Odeslání".
  home.Write("shop/run.osf", WindowsText({"TITUL=Noční výměna", "ACTION_1=Odeslání;0",
                                          "Prikaz0=4;Pauza;1", "ACTION_2=Příjem"}));
  // The <workspace> prefix stands for the shop folder here, where run.osf was written; the trace
  // below still shows the name unexpanded.
  ASSERT_TRUE(StartUp(program, {"<workspace>run.osf", ShopDir(), "CONTINUEFROM=0"}));
  ASSERT_FALSE(program.EditMode);
  // StartUp has already traced its own lines; clearing them makes front() the first line of the
  // run itself.
  trace.clear();
  EXPECT_TRUE(VykonejPriStartu(program));
  EXPECT_EQ(ui.Panels, (Words{"Odeslání", "Příjem"}));
  EXPECT_EQ(ui.ProgressTitle, "Noční výměna");
  EXPECT_TRUE(ui.ProgressShown);
  EXPECT_EQ(ui.MainWindowShown, 0);
  EXPECT_EQ(runs, Words{"active"});
  EXPECT_TRUE(program.AutoRunDone);
  EXPECT_FALSE(program.AutoRunActive);
  EXPECT_EQ(program.ContinueFrom, "0");
  EXPECT_TRUE(program.Soubor.AccessLoaded);
  EXPECT_EQ(trace.front(), "function VykonejPriStartu(<workspace>run.osf)");
  EXPECT_EQ(trace.back(), "end of function VykonejPriStartu(<workspace>run.osf)");

  // The show handler does not start a second run.
  MainWindowShown(program);
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(StartUpTest, UnattendedRunWithoutGroupsShowsTheMainWindow) {
  home.Write("run.osf", WindowsText({"Prikaz0=4;Pauza;1"}));
  ASSERT_TRUE(StartUp(program, {"run.osf", ShopDir()}));
  // No direct call to VykonejPriStartu came before, so AutoRunDone is still false and the show
  // handler starts the run itself.
  MainWindowShown(program);
  EXPECT_EQ(ui.Pumps, 1);
  EXPECT_EQ(ui.MainWindowShown, 1);
  EXPECT_FALSE(ui.ProgressShown);
  EXPECT_EQ(runs, Words{"active"});
}

// StartUp accepts both names, since the script is opened only when the run begins. The run then
// returns false, leaves AutoRunDone unset and reports through the status text.
TEST_F(StartUpTest, MissingOrBrokenScriptRunsNothing) {
  home.Write("zly.osf", WindowsText({"Prikaz0=x;Zlý;1"}));
  for (const char* name : {"chybi.osf", "zly.osf"}) {
    ASSERT_TRUE(StartUp(program, {name, ShopDir()}));
    EXPECT_FALSE(VykonejPriStartu(program)) << name;
    EXPECT_FALSE(program.AutoRunDone);
  }
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(ui.Messages.empty());  // nobody is there to close a message box
  ASSERT_EQ(ui.StatusTexts.size(), 2u);
  EXPECT_EQ(ui.StatusTexts[0], "Příkazový soubor nebyl nalezen: " + home.Folder() + "/chybi.osf");
  EXPECT_EQ(ui.StatusTexts[1], "Příkazový soubor nelze načíst: " + home.Folder() + "/zly.osf" +
                                   "\r\n'x' is not a valid integer value");
}

// AutoRunDone stays true after the exception, so the failed run still counts as done, while
// AutoRunActive has to be cleared on the way out.
TEST_F(StartUpTest, RunFlagsAreResetWhenTheRunFails) {
  home.Write("run.osf", WindowsText({"Prikaz0=4;Pauza;1"}));
  ASSERT_TRUE(StartUp(program, {"run.osf", ShopDir()}));
  runFails = true;
  EXPECT_THROW(VykonejPriStartu(program), Exception);
  EXPECT_TRUE(program.AutoRunDone);
  EXPECT_FALSE(program.AutoRunActive);
}

TEST_F(StartUpTest, EditorShowLoadsTheNamedScriptOrStartsANewOne) {
  home.Write("default.osf", WindowsText({"Prikaz0=0;Výchozí;1"}));
  home.Write("moje.osf", WindowsText({"Prikaz0=0;Moje;1", "Prikaz1=0;Druhý;1"}));
  // /EDIT ends the scan, so a shop word before it is never seen: the error box, then the editor.
  EXPECT_FALSE(StartUp(program, {"moje.osf", "/EDIT"}));
  EXPECT_EQ(ui.Messages, Words{kNoShop});
  // The failed start left the program in edit mode with the script name kept, so showing the
  // window loads moje.osf with its two commands instead of running it.
  MainWindowShown(program);
  EXPECT_EQ(program.Commands.Count(), 2);
  EXPECT_TRUE(runs.empty());

  TProgram fresh(ui);
  ASSERT_TRUE(StartUp(fresh, {ShopDir()}));
  // With no script named, the new one is filled from default.osf, hence the single command
  // "Výchozí".
  MainWindowShown(fresh);
  ASSERT_EQ(fresh.Commands.Count(), 1);
  EXPECT_EQ(fresh.Commands[0].Description, "Výchozí");
  EXPECT_EQ(ui.Caption, "Výměna dat s www serverem");
}

TEST(StartStage, ErrorTextsByStage) {
  EXPECT_EQ(StartStageErrorText(0, "x"),
            "Chyba při spouštění aplikace pro výměnu dat! Je vyžadován protokol TCP/IP.\r\nx");
  EXPECT_EQ(StartStageErrorText(1, "x"),
            "Kritická chyba při spouštění aplikace pro výměnu dat!\r\nx");
  EXPECT_EQ(StartStageErrorText(2, "x"), "Kritická chyba aplikace!\r\nx");
  // A stage outside 0 to 2 has no heading, but the line break before the message remains.
  EXPECT_EQ(StartStageErrorText(3, "x"), "\r\nx");
}

class ProgramEntryTest : public testing::Test {
 protected:
  ProgramHome home;
  RecordingUi ui;
  Words runs;
  testing_support::ProgramHooks hooks;
  // The first callback wires the program that RunProgramEntry creates. It returns null because the
  // hooks belong to the fixture and there is nothing to hand over. The other three stay empty, so
  // there is no editor to open.
  TProgramEntry entry{[this](TProgram& p) -> std::shared_ptr<void> {
                        hooks.AttachTo(p);
                        hooks.RunScriptHook = [this] { runs.push_back("run"); };
                        return nullptr;
                      },
                      {},
                      {},
                      {}};
};

TEST_F(ProgramEntryTest, UnattendedRunEndsTheProgramAndSavesTheSettings) {
  home.Write("shop/server.ini", "[Server]\r\n");
  home.Write("run.osf", WindowsText({"Prikaz0=4;Pauza;1"}));
  EXPECT_EQ(RunProgramEntry(ui, {"run.osf", "SHOPDIR=shop"}, entry), 0);
  EXPECT_EQ(runs, Words{"run"});
  // First start: the defaults say to save at exit, so both files now exist.
  EXPECT_EQ(testing_support::ReadFileBytes(home / "Tranzo.cfg").size(), kOptionsRecordSize);
  EXPECT_NE(testing_support::ReadFileBytes(home / "Tranzo.ini").find("ConnectionTimeout=600"),
            std::string::npos);

  // A script that cannot be found gives exit code 1, apart from the 2 of a failed start or an
  // escaped error.
  EXPECT_EQ(RunProgramEntry(ui, {"chybi.osf", "SHOPDIR=shop"}, entry), 1);
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(ProgramEntryTest, EditorWithoutAWindowIsAFailedStart) {
  EXPECT_EQ(RunProgramEntry(ui, {}, entry), 2);
  EXPECT_EQ(ui.Messages, Words{kNoShop});  // the start's own reason, once
  EXPECT_EQ(RunProgramEntry(ui, {"SHOPID=1"}, entry), 2);
  EXPECT_EQ(ui.Messages.back(), "Režim úprav skriptů vyžaduje grafické prostředí.");

  int editorRuns = 0;
  entry.RunEditor = [&editorRuns](TProgram& p) {
    ++editorRuns;
    // The editor's result becomes the exit code, so the 5 would show up if the editor were opened
    // outside edit mode.
    return p.EditMode ? 0 : 5;
  };
  EXPECT_EQ(RunProgramEntry(ui, {"SHOPID=1"}, entry), 0);
  EXPECT_EQ(editorRuns, 1);
}

TEST_F(ProgramEntryTest, ErrorEscapingTheRunGetsTheStageMessage) {
  home.Write("shop/server.ini", "[Server]\r\n");
  home.Write("run.osf", WindowsText({"Prikaz0=4;Pauza;1"}));
  // Replaced before the call, because the wiring happens inside RunProgramEntry.
  entry.Wire = [this](TProgram& p) -> std::shared_ptr<void> {
    hooks.AttachTo(p);
    hooks.RunScriptHook = [] { throw Exception("spadlo"); };
    return nullptr;
  };
  EXPECT_EQ(RunProgramEntry(ui, {"run.osf", "SHOPDIR=shop"}, entry), 2);
  EXPECT_EQ(ui.Messages, Words{"Kritická chyba aplikace!\r\nspadlo"});
}

}  // namespace
