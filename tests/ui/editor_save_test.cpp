#include <gtest/gtest.h>

#include <QAction>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/program.h"
#include "app/program_script.h"
#include "modal.h"
#include "qt_app.h"
#include "support/recording_ui.h"
#include "ui/TCommandListModel.h"
#include "ui/TFormMain.h"
#include "ui/TScriptFileActions.h"
#include "ui/gui_host.h"
#include "util/cp1250.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kTwoCommands = WindowsText(
    {"Server=", "FTPServer=", "Lokalni cesta=", "Vzdalena cesta=", "FTP Vzdalena cesta=", "Jmeno=",
     "Heslo=", "Proxy=", "FTPPort=", "HTTPPort=", "PasivniMod=0",
     "Prikaz0=4;Pauza před přenosem;1;;;;;;10;0;0;0;0;0;0;0;0;0;0;0;0;0;0",
     "Prikaz1=0;Poznámka;0;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0"});

// What the editor writes for a script of one pause with this description.
std::string OnePause(const std::string& description, const std::string& title = "") {
  std::string text = title.empty() ? "" : "Titul=" + title + "\r\n";
  text +=
      "Server=\r\nFTPServer=\r\nLokalni cesta=\r\nVzdalena cesta=\r\nFTP Vzdalena cesta=\r\n"
      "Jmeno=\r\nHeslo=\r\nProxy=\r\nFTPPort=\r\nHTTPPort=\r\nPasivniMod=0\r\n"
      "Prikaz0=4;" +
      description + ";1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0\r\n";
  return Utf8ToCp1250(text);
}

TPrikaz Pause(const std::string& description) {
  TPrikaz c;
  c.Clear();
  c.Kind = pk_Pause;
  c.Description = description;
  return c;
}

// The editor window on a program of its own; the menus are driven by the keys a user presses.
class EditorSaveTest : public testing::Test, private WithTestApp {
 protected:
  EditorSaveTest() : program(host) {
    main.AttachProgram(program);
    main.show();
    main.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
  }
  ~EditorSaveTest() override { main.DetachProgram(); }

  // A short-cut goes to the active window, which the window is again once a dialog closed.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    ASSERT_TRUE(ActivateMain(main));
    QTest::keyClick(&main, key, modifiers);
  }
  void Open(const std::string& file) {
    ChooseFile(file);
    Key(Qt::Key_O);
  }
  std::string Description(int row) {
    return main.Model().index(row, 0).data().toString().toStdString();
  }
  // Ctrl+S that must write without asking for a file.
  void SaveWithoutDialog() {
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        ADD_FAILURE() << "a file dialog opened: " << dialog->windowTitle().toStdString();
        dialog->reject();
      }
    });
    watch.start(5);
    Key(Qt::Key_S);
  }

  TempDir home_;
  ScopedEnv homeEnv_{"TRANZO_HOME", home_.Path().string()};
  TFormMain main;
  TGuiHost host{main};
  TProgram program;
};

TEST_F(EditorSaveTest, NewScriptAsksForANameAndEveryReplacedFileKeepsItsBackup) {
  const std::string first = home_ / "prvni.osf", second = home_ / "druhy.osf";
  WriteFileBytes(first, kTwoCommands);
  Open(first);
  ASSERT_EQ(Description(1), "Poznámka");

  Key(Qt::Key_N);
  program.Commands.Add(Pause("Nová pauza"));
  ChooseFile(second);  // Ctrl+S on a new script is "Uložit jako..."
  Key(Qt::Key_S);
  EXPECT_EQ(ReadFileBytes(first), kTwoCommands);
  EXPECT_EQ(ReadFileBytes(second), OnePause("Nová pauza"));
  EXPECT_EQ(program.Soubor.FileName, second);
  EXPECT_EQ(main.windowTitle().toStdString(), "Výměna dat s www serverem - [druhy.osf]");

  // The next Ctrl+S writes the new script's file, keeping what it replaced.
  program.Commands[0].Description = "Změněná pauza";
  SaveWithoutDialog();
  EXPECT_EQ(ReadFileBytes(second), OnePause("Změněná pauza"));
  EXPECT_EQ(ReadFileBytes(home_ / "druhy.OS~"), OnePause("Nová pauza"));

  // "Uložit jako..." over the first script, answered Yes: the first script is its backup now,
  // and "Uložit" still writes the file it wrote before.
  ChooseFile(first);
  AnswerMessageBox(QMessageBox::Yes);
  main.findChild<QAction*>("Uloitjako1")->trigger();
  EXPECT_EQ(ReadFileBytes(first), OnePause("Změněná pauza"));
  EXPECT_EQ(ReadFileBytes(home_ / "prvni.OS~"), kTwoCommands);
  EXPECT_EQ(program.Soubor.FileName, second);
  SaveScreenshot(main, "editor_saved_new_script");
}

TEST_F(EditorSaveTest, TitledScriptSavesBackToItsFile) {
  const std::string file = home_ / "titulek.osf";
  WriteFileBytes(file, OnePause("Pauza", "Denní výměna"));
  Open(file);
  EXPECT_EQ(main.windowTitle().toStdString(), "Denní výměna");
  program.Commands[0].Description = "Delší pauza";
  SaveWithoutDialog();
  EXPECT_EQ(ReadFileBytes(file), OnePause("Delší pauza", "Denní výměna"));
  EXPECT_EQ(ReadFileBytes(home_ / "titulek.OS~"), OnePause("Pauza", "Denní výměna"));
}

// A script from an editor of today (UTF-8) and one of the old editor (Windows-1250) show the
// same Czech text and both save as Windows-1250.
TEST_F(EditorSaveTest, Utf8AndWindows1250ScriptsShowTheirTextAndSaveInTheCodePage) {
  const std::string utf8Text =
      "Titul=Moje první výměna\r\nPrikaz0=4;Pauza – čekání na ěščřžýáíé;1;;;;;;0;0;0;0;0;0;0;0;0;"
      "0;0;0;0;0;0\r\n";
  for (const std::string& bytes : {"\xEF\xBB\xBF" + utf8Text, utf8Text, Utf8ToCp1250(utf8Text)}) {
    const std::string file = home_ / "skript.osf";
    WriteFileBytes(file, bytes);
    Open(file);
    EXPECT_EQ(Description(0), "Pauza – čekání na ěščřžýáíé");
    EXPECT_EQ(main.windowTitle().toStdString(), "Moje první výměna");
    Key(Qt::Key_S);
    EXPECT_EQ(ReadFileBytes(file), OnePause("Pauza – čekání na ěščřžýáíé", "Moje první výměna"));
  }
  SaveScreenshot(main, "editor_utf8_script");
}

TEST_F(EditorSaveTest, CharactersTheCodePageLacksAreAskedAboutFirst) {
  const std::string file = home_ / "sipka.osf";
  WriteFileBytes(file, OnePause("Pauza"));
  Open(file);
  program.Commands[0].Description = "Šipka → ven";
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    QString question;
    AnswerMessageBox(answer, &question);
    Key(Qt::Key_S);
    EXPECT_NE(question.indexOf("Windows-1250"), -1) << question.toStdString();
    EXPECT_EQ(ReadFileBytes(file),
              answer == QMessageBox::No ? OnePause("Pauza") : OnePause("Šipka ? ven"));
  }
}

// A stop signal (a desktop logout) ends the editor at once, asking nothing, and the changes not
// saved wait beside the script; the next open of the script offers them.
TEST_F(EditorSaveTest, StopSignalEndsAtOnceKeepingTheChangesForTheNextOpen) {
  const std::string file = home_ / "obchod.osf";
  WriteFileBytes(file, OnePause("Pauza"));
  Open(file);
  program.Commands[0].Description = "Neuložená změna";
  QTimer watch;  // any question would keep the editor from ending
  QObject::connect(&watch, &QTimer::timeout, [] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->windowTitle() != "Jiný dialog") {
      ADD_FAILURE() << "asked: " << modal->windowTitle().toStdString();
      modal->close();
    }
  });
  watch.start(5);
  // Inside a dialog's own loop, as a logout may find the editor.
  QTimer::singleShot(0, [this] {
    QMessageBox box(QMessageBox::Information, "Jiný dialog", "otevřený", QMessageBox::Ok, &main);
    QTimer::singleShot(20, [this] { main.EndAtOnce(); });
    box.exec();
  });
  EXPECT_EQ(QApplication::exec(), 0);
  watch.stop();
  EXPECT_EQ(ReadFileBytes(file), OnePause("Pauza"));
  EXPECT_EQ(ReadFileBytes(file + ".obnova"), OnePause("Neuložená změna"));

  // The next editor opens the script and takes the changes back, still not saved.
  TFormMain next;
  TGuiHost nextHost{next};
  TProgram nextProgram(nextHost);
  next.AttachProgram(nextProgram);
  next.show();
  QString offer;
  ChooseFile(file);
  WhenModalOpens<QMessageBox>([&offer](QMessageBox& box) {
    offer = box.text();
    SaveScreenshot(box, "editor_recovery_offer");
    box.button(QMessageBox::Yes)->click();
  });
  next.findChild<QAction*>("Otevt1")->trigger();
  EXPECT_NE(offer.indexOf("obchod.osf.obnova"), -1) << offer.toStdString();
  ASSERT_EQ(nextProgram.Commands.Count(), 1);
  EXPECT_EQ(nextProgram.Commands[0].Description, "Neuložená změna");
  EXPECT_EQ(nextProgram.Soubor.FileName, file);
  EXPECT_FALSE(std::filesystem::exists(file + ".obnova"));
  EXPECT_TRUE(next.Files().HasUnsavedChanges());
  next.findChild<QAction*>("Uloit1")->trigger();
  EXPECT_EQ(ReadFileBytes(file), OnePause("Neuložená změna"));
  next.DetachProgram();
}

// The open dialog as an operator uses it: the name typed, with the completion list popping up,
// and Enter. Nothing of the dialog stays on screen, and the next dialog's name field is empty
// (a filter left there would become part of the name typed).
TEST_F(EditorSaveTest, FileDialogsLeaveNothingBehindAndStartWithAnEmptyName) {
  for (const char* name : {"muj skript.osf", "muj druhy.osf"})
    WriteFileBytes(home_ / name, OnePause(name));
  const auto popupsShown = [] {
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && (w->windowFlags() & Qt::Popup) == Qt::Popup) ++shown;
    return shown;
  };
  for (const char* typed : {"muj s", "muj d"}) {
    SCOPED_TRACE(typed);
    QString nameAtStart = "unset";
    QString folderAtStart;
    int popupsWhileTyping = -1;
    WhenModalOpens<QFileDialog>([&](QFileDialog& dialog) {
      auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
      nameAtStart = edit->text();
      folderAtStart = dialog.directory().absolutePath();
      // The dialog reads the folder in the background; the completion list offers what it read.
      auto* files = dialog.findChild<QFileSystemModel*>();
      ASSERT_NE(files, nullptr);
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return files->rowCount(files->index(dialog.directory().absolutePath())) >= 2; },
          10000));
      edit->setFocus();
      QTest::keyClicks(edit, typed);
      EXPECT_TRUE(QTest::qWaitFor([&] { return popupsShown() == 1; }, 10000));
      SaveScreenshot(dialog, "open_dialog_typing");
      popupsWhileTyping = popupsShown();
      QTest::keyClicks(edit, std::string(typed) == "muj s" ? "kript.osf" : "ruhy.osf");
      QTest::keyClick(edit, Qt::Key_Return);
      if (dialog.isVisible()) QTest::keyClick(&dialog, Qt::Key_Return);
    });
    Key(Qt::Key_O);
    EXPECT_EQ(nameAtStart, "");
    EXPECT_EQ(folderAtStart.toStdString(), home_.Path().string());
    EXPECT_EQ(popupsWhileTyping, 1);  // the completion list did open
    EXPECT_EQ(popupsShown(), 0);
    EXPECT_EQ(program.Soubor.FileName,
              home_ / (std::string(typed) == "muj s" ? "muj skript.osf" : "muj druhy.osf"));
  }
}

// This process's memory in KiB by the kernel's count: "VmRSS" now, "VmHWM" its peak.
long MemoryKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == field + ":") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  return -1;
}

// A long script opened in the editor takes little more than its commands: what the editor keeps
// to tell changes, and what it builds to compare, is not a copy of the script.
TEST_F(EditorSaveTest, ALongScriptOpensWithinThreeTimesItsSize) {
  constexpr int kNotes = 300000;
  const std::string file = home_ / "dlouhy.osf";
  {
    std::ofstream out(file, std::ios::binary);
    out << OnePause("Pauza");
    for (int i = 1; i <= kNotes; ++i)
      out << "Prikaz" << i << "=0;Poznamka " << i << ";1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0\r\n";
  }
  const auto bytes = static_cast<long>(std::filesystem::file_size(file));
  // The peak is counted from here on (the kernel's "clear_refs" 5 resets it).
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = MemoryKiB("VmRSS");
  Open(file);
  ASSERT_EQ(main.Model().rowCount(), kNotes + 1);
  EXPECT_EQ(Description(kNotes), "Poznamka " + std::to_string(kNotes));
  EXPECT_FALSE(main.Files().HasUnsavedChanges());
  const long grown = MemoryKiB("VmHWM") - before;
  ASSERT_GT(before, 0);
  EXPECT_LE(grown * 1024, 3 * bytes) << "grew by " << grown << " KiB for " << bytes << " bytes";
  // Saved as it came, byte for byte.
  const std::string original = ReadFileBytes(file);
  SaveWithoutDialog();
  EXPECT_TRUE(ReadFileBytes(file) == original);
  // The digest still tells a change.
  main.Model().setData(main.Model().index(kNotes, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_TRUE(main.Files().HasUnsavedChanges());
}

}  // namespace
