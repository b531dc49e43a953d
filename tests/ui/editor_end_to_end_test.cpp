/*
 * Plays one whole session with the editor: thirteen commands, one of each kind, are entered
 * through the command dialog, saved, reopened, saved again and run. The fixture first lays out the
 * program folder with the simulated dial-up library and the options, and waits for the demo shop
 * server, so all of it is in place before StartUp. The run is judged by its traces: the log page,
 * the files in the workspace and on the server, and the journal of the dial-up library.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/options_record.h"
#include "app/program.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "modal.h"
#include "qt_app.h"
#include "support/process.h"
#include "support/recording_ui.h"
#include "ui/TFormMain.h"
#include "ui/TFormPrikaz.h"
#include "ui/gui_host.h"
#include "ui/gui_program.h"
#include "util/cp1250.h"

namespace {

using testing_support::ChildProcess;
using testing_support::kPython;
using testing_support::ReadFileBytes;
using testing_support::ReadFileOr;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kShopServer = std::string(TRANZO_SOURCE_DIR) + "/tools/demo/shop_server.py";
const std::string kRasSimulator = std::string(TRANZO_BINARY_DIR) + "/ras/libras_simulator.so";

// What the operator does in the command dialog for one command.
struct Step {
  int kind;
  std::string description;
  // Left empty for kinds with nothing to fill in; AddCommand tests it first, since calling an
  // empty std::function throws.
  std::function<void(TFormPrikaz&)> fill;
};

// Reports a missing child by name and still returns the null pointer, because gtest's ASSERT
// macros cannot be used in a function that returns a value.
template <class T>
T* Child(QWidget& w, const char* name) {
  T* child = w.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

void SetText(TFormPrikaz& d, const char* edit, const std::string& text) {
  Child<QLineEdit>(d, edit)->setText(QString::fromStdString(text));
}

// trigger() runs the action's handler before it returns, so a modal dialog the action opens must
// have its answer prepared beforehand, with WhenModalOpens or ChooseFile.
void Trigger(QWidget& window, const char* action) {
  Child<QAction>(window, action)->trigger();
}

// The editor as the program builds it, in a program folder with the simulated dial-up library,
// next to the demo shop server (FTP and web pages on loopback).
class EditorEndToEndTest : public testing::Test, private WithTestApp {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home);
    std::filesystem::copy_file(kRasSimulator, home + "/librasapi32.so");
    // The temporary stream closes at the end of the statement, so the scenario is written out
    // before the program starts. Its first line names the journal that the test reads after the
    // run.
    std::ofstream(home + "/scenario.txt")
        << "journal|" << home << "/journal.txt\n"
        << "entry|Obchod|jan|tajne\nstep|Obchod|10|0|0\nstep|Obchod|10|2|0\n"
        << "step|Obchod|20|14|0\nstep|Obchod|0|8192|0\n";
    // Options read at start: the exchange log goes to its file and to the "Log" page.
    TOptions options;
    options.SaveLog = true;
    options.LogFile = "Tranzo.log.htm";
    WriteFileBytes(home + "/Tranzo.cfg", EncodeOptionsRecord(options));
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kPython, kShopServer, "--root", dir_ / "server", "--workspace",
                                 workspace, "--home", home, "--plain"});
    // Discards the server's output up to READY. The test relies on workspace files it does not
    // write itself, such as data/objednavka.txt, so it must not go on earlier.
    for (std::string line; line != "READY";) line = server_->ReadLine();
  }

  // The program and the session are locals of the test body and are gone by now, while the window
  // is a fixture member and lives on, so it is parted from them before its own destruction.
  void TearDown() override { main.DetachProgram(); }

  // Adds one command through "Přidat..." and the command dialog.
  void AddCommand(const Step& step) {
    WhenModalOpens<TFormPrikaz>([step](TFormPrikaz& d) {
      QComboBox* kinds = Child<QComboBox>(d, "ComboBox1");
      kinds->setCurrentIndex(step.kind - 1);
      emit kinds->activated(step.kind - 1);
      SetText(d, "Edit1", step.description);
      if (step.fill) step.fill(d);
      SaveScreenshot(d, "end_to_end_command_" + std::to_string(step.kind));
      Child<QPushButton>(d, "BitBtn1")->click();
    });
    Trigger(main, "Pidat1");
  }

  std::string Log() { return main.Memo().toPlainText().toStdString(); }

  // The order of the members matters: the paths come from dir_, the environment variables from the
  // paths, and the variables are set before the window and the host are constructed. Destruction
  // runs the other way, so the server object goes before the folder it works in.
  TempDir dir_;
  const std::string home = dir_ / "home";
  const std::string workspace = dir_ / "workspace";
  const std::string ftp = dir_ / "server/ftp/obchod";
  ScopedEnv homeEnv_{"TRANZO_HOME", home};
  ScopedEnv registry_{"TRANZO_REGISTRY", dir_ / "registry.ini"};
  ScopedEnv scenario_{"TRANZO_RAS_SCENARIO", home + "/scenario.txt"};
  std::unique_ptr<ChildProcess> server_;
  TFormMain main;
  TGuiHost host{main};
};

TEST_F(EditorEndToEndTest, BuildsSavesReopensAndRunsAScriptOfEveryKind) {
  TProgram program(host);
  TRunSession session(program);
  WireMainWindow(main, program, session);
  // Refers to a local, so it is cleared at the end of the test, before program goes out of scope.
  main.OnFirstShow = [&program] { MainWindowShown(program); };
  ASSERT_TRUE(StartUp(program, {"SHOPDIR=" + workspace}));
  ASSERT_TRUE(program.EditMode);
  main.show();  // a new script, with the shop's servers from its settings
  EXPECT_EQ(program.Commands.Count(), 0);
  EXPECT_FALSE(main.ServerLabel().text().isEmpty());

  const std::string w = workspace;
  // The file the loop tests for. The loop is given 3 passes, but its body deletes the file.
  WriteFileBytes(w + "/smazat.txt", "pryč");
  // The order carries meaning: the condition looks for the file the download brings, and the
  // commands after a condition or loop belong to it until its end command.
  const std::vector<Step> steps = {
      {pk_Dial, "Vytočit obchod",
       [](TFormPrikaz& d) {
         Child<QComboBox>(d, "ComboProfily")->setCurrentText("Obchod");
         Child<QSpinBox>(d, "SpinOpakovat")->setValue(1);
       }},
      {pk_Download, "Stáhnout ceník",
       [w](TFormPrikaz& d) {
         SetText(d, "Edit2", "texts/cenik.txt");
         SetText(d, "Edit3", w + "/prijato/cenik.txt");
         Child<QCheckBox>(d, "CheckPrepisovat")->setChecked(true);
       }},
      {pk_Upload, "Odeslat objednávku",
       [w](TFormPrikaz& d) {
         SetText(d, "EditZdrojLokal", w + "/data/objednavka.txt");
         SetText(d, "EditCilFTP", "orders/objednavka.txt");
       }},
      {pk_BatchUpload, "Odeslat soubory podle seznamu",
       [](TFormPrikaz& d) {
         SetText(d, "Edit4", "<workspace>\\data\\upload.lst");
         SetText(d, "Edit6", "<workspace>\\data\\odeslano.lst");
       }},
      {pk_Link, "Spustit import",
       [](TFormPrikaz& d) {
         SetText(d, "EditOdkaz", "scripts/import.asp?pass=***");
         SetText(d, "Edit8", "shop=demo");
         SetText(d, "EditSaveAs", "odpoved.htm");
       }},
      {pk_Pause, "Chvíli počkat",
       [](TFormPrikaz& d) { Child<QSpinBox>(d, "SpinEdit1")->setValue(1); }},
      {pk_Condition, "Když ceník přišel",
       [w](TFormPrikaz& d) {
         Child<QRadioButton>(d, "Radio3")->setChecked(true);
         SetText(d, "Edit5", w + "/prijato/cenik.txt");
       }},
      {pk_IniWrite, "Zapsat příjem ceníku",
       [w](TFormPrikaz& d) {
         SetText(d, "EditIniSoubor", w + "/vymena.ini");
         SetText(d, "EditSekce", "Výměna");
         SetText(d, "EditPromenna", "Ceník");
         SetText(d, "EditHodnota", "stažen");
       }},
      {pk_EndCondition, "Konec podmínky", {}},
      {pk_Loop, "Dokud je co mazat",
       [w](TFormPrikaz& d) {
         Child<QSpinBox>(d, "SpinOpakovatCyklus")->setValue(3);
         Child<QRadioButton>(d, "Radio3")->setChecked(true);
         SetText(d, "Edit5", w + "/smazat.txt");
       }},
      {pk_DeleteFile, "Smazat soubor",
       [w](TFormPrikaz& d) { SetText(d, "EditSoubor", w + "/smazat.txt"); }},
      {pk_EndLoop, "Konec cyklu", {}},
      {pk_HangUp, "Zavěsit", {}},
  };
  for (const Step& step : steps) AddCommand(step);
  ASSERT_EQ(program.Commands.Count(), static_cast<int>(steps.size()));
  std::vector<int> kinds;
  for (int i = 0; i < program.Commands.Count(); ++i) kinds.push_back(program.Commands[i].Kind);
  // The kinds' numbers in script order, from dial, 9, to hang-up, 10; each of 1 to 13 occurs once.
  EXPECT_EQ(kinds, (std::vector<int>{9, 1, 2, 13, 3, 4, 5, 11, 6, 7, 12, 8, 10}));
  SaveScreenshot(main, "end_to_end_script");

  // Saved ("Uložit" of a script without a file asks for one), then a new script, then opened.
  const std::string saved = home + "/novy.osf";
  ChooseFile(saved);
  Trigger(main, "Uloit1");
  const std::string savedBytes = ReadFileOr(saved);
  ASSERT_FALSE(savedBytes.empty());
  // The script file is in code page 1250 while the literals here are UTF-8, so the text is
  // converted before the search: "í" is one byte there and two here.
  EXPECT_NE(savedBytes.find(Utf8ToCp1250("Zapsat příjem ceníku")), std::string::npos);
  Trigger(main, "Nov1");
  EXPECT_EQ(program.Commands.Count(), 0);
  ChooseFile(saved);
  Trigger(main, "Otevt1");
  EXPECT_EQ(program.Soubor.FileName, saved);
  ASSERT_EQ(program.Commands.Count(), static_cast<int>(steps.size()));
  // Saved under a second name so the two files can be compared: equal bytes show that reading and
  // writing back changed nothing.
  const std::string again = home + "/znovu.osf";
  ChooseFile(again);
  Trigger(main, "Uloitjako1");
  EXPECT_EQ(ReadFileOr(again), savedBytes);

  Trigger(main, "MenuUkazPrikazy");
  main.resize(520, 720);
  SaveScreenshot(main, "end_to_end_script_details");

  // "Proveď": the button reads "Stop" and the "Log" page fills while the run goes on.
  bool stopShown = false;
  int linesDuringRun = 0;
  QTimer watch;
  // click() returns only when the run is over, so a timer observes it, and the timer fires only if
  // the run lets events through.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (main.RunButton().text() == "Stop") stopShown = true;
    // An empty document already has one block, hence the 1 taken off.
    linesDuringRun = std::max(linesDuringRun, main.Memo().blockCount() - 1);
  });
  watch.start(20);
  main.RunButton().click();
  watch.stop();
  EXPECT_TRUE(stopShown);
  EXPECT_GT(linesDuringRun, 3);
  EXPECT_EQ(main.RunButton().text(), "Proveď");

  const std::string log = Log();
  for (const char* expected : {"Download souboru", "Upload souboru", "Upload souborů podle seznamu",
                               "Odkaz", "Zápis do INI", "Vymazat soubor", "Cyklus"})
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
  EXPECT_EQ(log.find("Neúspěšně"), std::string::npos) << log;
  EXPECT_NE(Cp1250ToUtf8(ReadFileOr(w + "/prijato/cenik.txt")).find("Ceník"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(ftp + "/orders/objednavka.txt"));
  EXPECT_TRUE(std::filesystem::exists(ftp + "/import/zbozi.csv"));
  // The INI command stands between the condition and its end, so this entry also shows that the
  // condition was met.
  EXPECT_NE(Cp1250ToUtf8(ReadFileOr(w + "/vymena.ini")).find("Ceník=stažen"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(w + "/smazat.txt"));
  const std::string journal = ReadFileOr(home + "/journal.txt");
  EXPECT_NE(journal.find("RasDialA"), std::string::npos) << journal;
  EXPECT_NE(journal.find("RasHangUpA"), std::string::npos) << journal;

  main.Pages().setCurrentIndex(1);
  SaveScreenshot(main, "end_to_end_log");
  main.hide();
  main.OnFirstShow = nullptr;
}

}  // namespace
