/*
 * Drives the command editing dialog through its own controls and checks what it stores back. A
 * test puts a command into the dialog's Prikaz, calls FormShow with the script's settings to load
 * the controls, changes them by object name and calls BitBtn1Click, which writes the controls back
 * into Prikaz. Picking another kind swaps the panel and fills empty path fields from the script.
 * The phone book, warnings and browse folders come through replaceable hooks, so the tests supply
 * them and record their use. FormShow must follow every assignment to Prikaz, because the controls
 * otherwise still show the previous command.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <functional>
#include <string>
#include <vector>

#include "modal.h"
#include "platform/paths.h"
#include "qt_app.h"
#include "support/process.h"
#include "transfer/link.h"
#include "ui/TFormPrikaz.h"
#include "util/text.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;

// The controls of the dialog, by the names the program gives them.
struct Controls {
  // Held by reference, so a Controls must not outlive its dialog.
  TFormPrikaz& d;
  // The lookup needs both the widget type and the object name to match and gives null otherwise.
  // The tests dereference the result directly, so a control renamed or changed to another type
  // crashes the test instead of failing an expectation.
  QLineEdit* Edit(const char* name) const { return d.findChild<QLineEdit*>(name); }
  QCheckBox* Check(const char* name) const { return d.findChild<QCheckBox*>(name); }
  QRadioButton* Radio(const char* name) const { return d.findChild<QRadioButton*>(name); }
  QSpinBox* Spin(const char* name) const { return d.findChild<QSpinBox*>(name); }
  QComboBox* Combo(const char* name) const { return d.findChild<QComboBox*>(name); }
  QWidget* Widget(const char* name) const { return d.findChild<QWidget*>(name); }
  // The operator picks a kind in the combo box.
  void Pick(int kind) const {
    // Kinds count from 1 and combo rows from 0, so pk_Pause, which is 4 in script files, sits in
    // row 3.
    QComboBox* kinds = Combo("ComboBox1");
    kinds->setCurrentIndex(kind - 1);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is sent by
    // hand. Without it, code connected to activated would not run.
    emit kinds->activated(kind - 1);
  }
};

// A command as a script file could bring it: every field set, none at its default.
TPrikaz Loaded(int kind) {
  TPrikaz c;
  c.Kind = kind;
  c.Description = "Původní popis";
  c.Enabled = false;
  c.Name = "Odeslani";
  // Five different texts, so a string stored into the wrong slot shows up in the comparison. Tests
  // also rely on these values, such as "s0" being the text a browse button starts from.
  c.Strings = {"s0", "s1", "s2", "s3", "s4"};
  c.Ints = {5, 1, 12, 13, 14};
  c.Flags = {false, true, true, false, true};
  c.Floats = {1.5L, 2.5L, 0, 0, 4.25L};
  return c;
}

// WithTestApp is a base and not a member because bases are constructed before members, and the
// dialog member is a widget, which needs the application object to exist first.
class CommandDialogTest : public testing::Test, private WithTestApp {
 protected:
  CommandDialogTest() {
    // Stands in for the system's phone book. It reads dialUp at the time of the call, so a test
    // can switch support off after construction; the list is then left untouched and false is
    // returned.
    dialog.DialUpEntries = [this](std::vector<std::string>& entries) {
      if (!dialUp) return false;
      entries = {"Obchod", "Domů"};
      return true;
    };
    // Collects each warning as "caption: text" in place of a message box, which would wait for an
    // answer. The hook receives the text first and the caption second.
    dialog.Warn = [this](const std::string& text, const std::string& caption) {
      warnings.push_back(caption + ": " + text);
    };
  }

  TFormPrikaz dialog;
  // Bound to dialog, so it has to be declared after it.
  Controls c{dialog};
  TSoubor soubor;
  bool dialUp = true;
  std::vector<std::string> warnings;
};

// Every kind's panel: a command is opened, each field of its panel changed, stored; exactly the
// listed fields changed and every other field kept its value.
TEST_F(CommandDialogTest, EveryKindStoresItsFieldsAndKeepsTheRest) {
  // Each row pairs the operator's edits with the same edits made directly on a copy of the loaded
  // command. What expected leaves alone must come back as Loaded set it.
  const struct {
    int kind;
    std::function<void(const Controls&)> change;
    std::function<void(TPrikaz&)> expected;  // applied to the loaded command
  } cases[] = {
      {pk_Download,
       [](const Controls& c) {
         c.Edit("Edit2")->setText("texts/ceník.txt");
         c.Edit("Edit3")->setText("c:\\přijato\\ceník.txt");
         c.Check("CheckPrepisovat")->setChecked(true);
       },
       [](TPrikaz& p) {
         p.Strings[0] = "texts/ceník.txt";
         p.Strings[1] = "c:\\přijato\\ceník.txt";
         p.Flags[0] = true;
       }},
      {pk_Upload,
       [](const Controls& c) {
         c.Edit("EditZdrojLokal")->setText("c:\\data\\objednávka.txt");
         c.Edit("EditCilFTP")->setText("orders/objednávka.txt");
         c.Check("CheckSmazatSoubor")->setChecked(true);
       },
       [](TPrikaz& p) {
         p.Strings[0] = "c:\\data\\objednávka.txt";
         p.Strings[1] = "orders/objednávka.txt";
         p.Flags[0] = true;
       }},
      {pk_Link,
       [](const Controls& c) {
         c.Edit("EditOdkaz")->setText("scripts/import.asp?pass=***");
         c.Edit("Edit8")->setText("shop=demo&jméno=Jana");
         c.Edit("EditSaveAs")->setText("odpověď.htm");
       },
       [](TPrikaz& p) {
         p.Strings[0] = "scripts/import.asp?pass=***";
         p.Strings[1] = "shop=demo&jméno=Jana";
         p.Strings[2] = "odpověď.htm";
       }},
      {pk_Pause, [](const Controls& c) { c.Spin("SpinEdit1")->setValue(30); },
       [](TPrikaz& p) { p.Ints[0] = 30; }},
      {pk_Condition,
       [](const Controls& c) {
         c.Check("CheckNegace")->setChecked(true);
         // The third radio button is stored as 2 in Ints[1], so the stored values count from 0.
         c.Radio("Radio3")->setChecked(true);
         c.Edit("Edit5")->setText("c:\\hotovo.txt");
       },
       [](TPrikaz& p) {
         p.Ints[1] = 2;
         p.Strings[0] = "c:\\hotovo.txt";
         // The condition keeps its file in Strings[0] and clears Strings[1], so the loaded "s1"
         // must disappear, while Strings[2] to Strings[4] stay.
         p.Strings[1] = "";
         p.Flags[0] = true;
       }},
      {pk_EndCondition, [](const Controls&) {},
       [](TPrikaz& p) { p.Strings[0] = p.Strings[1] = ""; }},
      {pk_Loop,
       [](const Controls& c) {
         c.Spin("SpinOpakovatCyklus")->setValue(7);
         c.Check("CheckNegaceCyklu")->setChecked(true);
         // The loop borrows the condition's radio buttons and file field. The file typed into the
         // same Edit5 lands in Strings[1] here, and Strings[0] is the one cleared.
         c.Radio("Radio3")->setChecked(true);
         c.Edit("Edit5")->setText("c:\\stop.txt");
       },
       [](TPrikaz& p) {
         p.Ints[0] = 7;
         p.Ints[1] = 2;
         p.Strings[0] = "";
         p.Strings[1] = "c:\\stop.txt";  // where the loop reads its file
         p.Flags[0] = true;
       }},
      {pk_EndLoop, [](const Controls&) {}, [](TPrikaz& p) { p.Strings[0] = p.Strings[1] = ""; }},
      {pk_Dial,
       [](const Controls& c) {
         // The text has to be one of the entries the fixture's DialUpEntries supplies, since a
         // name outside the phone book is stored empty.
         c.Combo("ComboProfily")->setCurrentText("Domů");
         c.Spin("SpinOpakovat")->setValue(4);
       },
       [](TPrikaz& p) {
         p.Strings[0] = "Domů";
         p.Strings[1] = "";
         p.Ints[0] = 4;
       }},
      {pk_HangUp, [](const Controls&) {}, [](TPrikaz&) {}},
      {pk_IniWrite,
       [](const Controls& c) {
         c.Edit("EditIniSoubor")->setText("c:\\obchod.ini");
         c.Edit("EditSekce")->setText("Výměna");
         c.Edit("EditPromenna")->setText("Poslední");
         c.Edit("EditHodnota")->setText("hotovo");
         c.Radio("RadioCasIni")->setChecked(true);
       },
       [](TPrikaz& p) {
         p.Strings[0] = "c:\\obchod.ini";
         p.Strings[1] = "Výměna";
         p.Strings[2] = "Poslední";
         p.Strings[3] = "hotovo";
         p.Flags[0] = true;  // Flags[1], Flags[2], Ints[2..4] and Strings[4] stay
       }},
      {pk_DeleteFile, [](const Controls& c) { c.Edit("EditSoubor")->setText("c:\\staré.txt"); },
       [](TPrikaz& p) {
         p.Strings[0] = "c:\\staré.txt";
         p.Strings[1] = "";
       }},
      {pk_BatchUpload,
       [](const Controls& c) {
         c.Edit("Edit4")->setText("c:\\seznam.lst");
         c.Edit("Edit6")->setText("c:\\odeslané.lst");
         c.Check("CheckRenameBatch")->setChecked(true);
         c.Check("CheckCryptingDisabled")->setChecked(false);
       },
       [](TPrikaz& p) {
         p.Strings[0] = "c:\\seznam.lst";
         p.Strings[1] = "c:\\odeslané.lst";
         p.Flags[0] = false;
         p.Flags[1] = true;
       }},
  };
  soubor.Server = "obchod.cz";
  for (const auto& k : cases) {
    SCOPED_TRACE(KindEditorName(k.kind));
    const TPrikaz loaded = Loaded(k.kind);
    // One dialog serves all the rows, so a value left in a control by an earlier kind would show
    // up in a later row's stored command.
    dialog.Prikaz = loaded;
    dialog.FormShow(soubor);
    // The window must be shown before the panels are checked, because isVisible is false for every
    // child of a hidden window.
    dialog.show();
    // Only the kind's own panel shows.
    for (QWidget* panel : dialog.Panels())
      EXPECT_EQ(panel->isVisible(), panel == dialog.PanelOf(k.kind))
          << panel->objectName().toStdString();
    c.Edit("Edit1")->setText("Nový popis – " + QString::fromStdString(KindEditorName(k.kind)));
    k.change(c);
    SaveScreenshot(dialog, "command_dialog_kind_" + std::to_string(k.kind));
    dialog.BitBtn1Click();
    dialog.hide();

    TPrikaz expected = loaded;
    expected.Description = "Nový popis – " + KindEditorName(k.kind);
    k.expected(expected);
    // Comparing whole script lines covers the kind, description, enabled state, strings and
    // numbers at once. The lines in saved scripts have no place for Name, so it is compared
    // separately.
    EXPECT_EQ(dialog.Prikaz.ToLine(), expected.ToLine());
    EXPECT_EQ(dialog.Prikaz.Name, "Odeslani");
  }
  // Dial and hang-up are among the rows, so this also shows that they stay silent while dial-up
  // support is present.
  EXPECT_TRUE(warnings.empty());
}

TEST_F(CommandDialogTest, EmptyPathsTakeTheScriptsServerAndPaths) {
  const struct {
    const char* server;
    const char* localPath;
    int kind;
    const char* field;
    const char* expected;
    // Rows that stop early take these three defaults. An empty ftpServer makes the FTP address
    // come from server.
    const char* ftpServer = "";
    const char* ftpPath = "shop/texts/";
    const char* remotePath = "www/";
  } cases[] = {
      {"obchod.cz", "", pk_Download, "Edit2", "ftp://obchod.cz/shop/texts/"},
      {"obchod.cz/", "", pk_Download, "Edit2", "ftp://obchod.cz/shop/texts/"},
      // The FTP server with its port when the script names one, never the web server's; the
      // parts joined by one slash.
      {"www.obchod.cz:8080", "", pk_Download, "Edit2", "ftp://ftp.obchod.cz:2121/obchod/",
       "ftp.obchod.cz:2121", "/obchod/"},
      {"www.obchod.cz", "", pk_Upload, "EditCilFTP", "ftpes://ftp.obchod.cz:990/obchod/",
       "ftpes://ftp.obchod.cz:990/", "/obchod/"},
      {"obchod.cz/", "", pk_Upload, "EditCilFTP", "ftp://obchod.cz/obchod/", "", "//obchod/"},
      {"obchod.cz", "", pk_Download, "Edit3", "<workspace>\\"},
      {"obchod.cz", "", pk_Upload, "EditZdrojLokal", "<workspace>\\"},
      {"obchod.cz", "d:\\data\\", pk_Download, "Edit3", "d:\\data\\"},
      {"obchod.cz", "", pk_Upload, "EditCilFTP", "ftp://obchod.cz/shop/texts/"},
      {"obchod.cz", "d:\\data\\", pk_Upload, "EditZdrojLokal", "d:\\data\\"},
      {"obchod.cz", "", pk_Link, "EditOdkaz", "http://obchod.cz/www/"},
      {"obchod.cz/", "", pk_Link, "EditOdkaz", "http://obchod.cz/www/"},
      // The shop's folder as server.ini gives it, with its leading slash: one slash between.
      {"127.0.0.1:8080", "", pk_Link, "EditOdkaz", "http://127.0.0.1:8080/obchod/", "", "",
       "/obchod/"},
      {"obchod.cz/", "", pk_Link, "EditOdkaz", "http://obchod.cz/obchod/", "", "", "/obchod/"},
      {"https://obchod.cz:8443", "", pk_Link, "EditOdkaz", "https://obchod.cz:8443/obchod/", "", "",
       "/obchod/"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.server) + " " + k.field);
    // This dialog lacks the fixture's DialUpEntries and Warn hooks, so the rows keep to kinds that
    // do not consult the phone book.
    TFormPrikaz fresh;  // controls that never held anything
    Controls f{fresh};
    TSoubor s;
    s.Server = k.server;
    s.LocalPath = k.localPath;
    s.FTPServer = k.ftpServer;
    s.FTPRemotePath = k.ftpPath;
    s.RemotePath = k.remotePath;
    fresh.Prikaz.Clear();
    // The script's settings go in before the kind is picked, since the expected paths are built
    // from them.
    fresh.FormShow(s);
    f.Pick(k.kind);
    EXPECT_EQ(f.Edit(k.field)->text().toStdString(), k.expected);
    // Converted to std::string because comparing two char pointers would compare addresses and not
    // the text.
    if (std::string(k.ftpServer) == "ftp.obchod.cz:2121") {
      fresh.show();
      SaveScreenshot(fresh, "command_dialog_ftp_default");
    }
  }
}

TEST_F(CommandDialogTest, KindsTheDialogDoesNotOfferBecomeNotes) {
  for (const int kind : {0, 14, 15}) {
    SCOPED_TRACE(kind);
    dialog.Prikaz = Loaded(kind);
    // Kind 0 is tried as a wholly cleared command, while 14 and 15 arrive with all their other
    // fields filled.
    if (kind == 0) dialog.Prikaz.Clear();
    dialog.FormShow(soubor);
    EXPECT_EQ(c.Combo("ComboBox1")->currentIndex(), -1);
    // With no kind selected there is no kind name to fall back on, so the emptied description must
    // stay empty, unlike the pause below.
    c.Edit("Edit1")->clear();
    dialog.BitBtn1Click();
    EXPECT_EQ(dialog.Prikaz.Kind, 0);
    EXPECT_EQ(dialog.Prikaz.Description, "");
  }
  // With a kind chosen and no description, the kind's name describes the command.
  dialog.Prikaz.Clear();
  dialog.FormShow(soubor);
  c.Pick(pk_Pause);
  c.Edit("Edit1")->clear();
  dialog.BitBtn1Click();
  EXPECT_EQ(dialog.Prikaz.Description, "Pauza");
}

TEST_F(CommandDialogTest, DialEntryNotInThePhoneBookIsStoredEmpty) {
  dialog.Prikaz = Loaded(pk_Dial);
  dialog.Prikaz.Strings[0] = "domů";  // found without regard to case
  dialog.FormShow(soubor);
  EXPECT_EQ(c.Combo("ComboProfily")->currentText().toStdString(), "Domů");

  dialog.Prikaz.Strings[0] = "Zrušené připojení";
  // The second FormShow reloads the combo box. An unknown entry has to clear the selection, or
  // "Domů" from the first load would remain and be stored in its place.
  dialog.FormShow(soubor);
  EXPECT_EQ(c.Combo("ComboProfily")->currentIndex(), -1);
  dialog.BitBtn1Click();
  EXPECT_EQ(dialog.Prikaz.Strings[0], "");
}

TEST_F(CommandDialogTest, DialAndHangUpWarnWithoutDialUpSupport) {
  dialUp = false;
  dialog.Prikaz.Clear();
  dialog.FormShow(soubor);
  c.Pick(pk_Dial);
  c.Pick(pk_HangUp);
  c.Pick(pk_Pause);
  const std::string warning =
      "Výměna dat: Není nainstalována podpora pro telefonické připojení sítě.";
  // Three picks give two warnings: one each for dial and hang-up, none for the pause. The second
  // is reported again even though it is identical.
  EXPECT_EQ(warnings, (std::vector<std::string>{warning, warning}));
  EXPECT_EQ(c.Combo("ComboProfily")->count(), 0);
}

TEST_F(CommandDialogTest, SwitchingKindsShowsOnlyTheNewPanel) {
  dialog.Prikaz.Clear();
  dialog.FormShow(soubor);
  dialog.show();
  c.Pick(pk_DeleteFile);
  EXPECT_TRUE(c.Widget("PanelSoubor")->isVisible());
  c.Pick(pk_Pause);
  EXPECT_TRUE(c.Widget("PanelPauza")->isVisible());
  // PanelPauza was just found visible, so this holds as long as Panels() does not list it. Adding
  // it there would break this check.
  for (QWidget* panel : dialog.Panels()) EXPECT_FALSE(panel->isVisible());

  // The condition group goes with the condition and with the loop.
  c.Pick(pk_Loop);
  // There is a single GroupBox1, moved between the loop's and the condition's panels, so its
  // parent tells which kind is using it.
  EXPECT_EQ(c.Widget("GroupBox1")->parentWidget(), c.Widget("PanelCyklus"));
  // Qt hides a widget when its parent changes, so the group has to be shown again after the move.
  EXPECT_TRUE(c.Widget("GroupBox1")->isVisible());
  c.Pick(pk_Condition);
  EXPECT_EQ(c.Widget("GroupBox1")->parentWidget(), c.Widget("PanelPodminka"));
  dialog.hide();
}

// The dialog keeps one size whatever kind is picked, in any order: nothing jumps or stays grown.
TEST_F(CommandDialogTest, DialogKeepsItsSizeForEveryKind) {
  dialog.Prikaz.Clear();
  dialog.FormShow(soubor);
  dialog.show();
  // Layout changes and resizes may wait in the event queue, so they are processed before the size
  // is read, here and after each pick.
  QApplication::processEvents();
  const QSize first = dialog.size();
  for (int kind : {pk_BatchUpload, pk_Pause, pk_Link, pk_IniWrite, pk_Download, pk_EndLoop,
                   pk_BatchUpload, pk_Condition, pk_Upload}) {
    c.Pick(kind);
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), first) << kind;
    if (kind == pk_BatchUpload) SaveScreenshot(dialog, "command_dialog_batch");
  }
  dialog.hide();
  // Shown again for another command: the same size.
  dialog.Prikaz.Clear();
  dialog.Prikaz.Kind = pk_Pause;
  dialog.FormShow(soubor);
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.size(), first);
  SaveScreenshot(dialog, "command_dialog_pause");
  dialog.hide();
}

TEST_F(CommandDialogTest, ConditionKindsNotOfferedBecomeTheSelectedButton) {
  // The file field follows "Existuje soubor".
  dialog.Prikaz = Loaded(pk_Condition);
  dialog.Prikaz.Ints[1] = 2;
  dialog.FormShow(soubor);
  EXPECT_TRUE(c.Edit("Edit5")->isEnabled());
  // Radio buttons in one group exclude each other, so this deselects "Existuje soubor" and its
  // file field goes disabled. The choice also carries over into the loop below.
  c.Radio("Radio2")->setChecked(true);
  EXPECT_FALSE(c.Edit("Edit5")->isEnabled());

  for (const int kind : {3, 4}) {
    dialog.Prikaz = Loaded(pk_Condition);
    dialog.Prikaz.Ints[1] = kind;
    dialog.FormShow(soubor);
    dialog.BitBtn1Click();
    // Values 3 and 4 match no button, so FormShow leaves Radio2 checked from above and the command
    // is stored with that button's value, 1.
    EXPECT_EQ(dialog.Prikaz.Ints[1], 1);  // the button left selected
  }
}

// A browse button puts the chosen file's full path into its field; the file dialog starts in the
// folder the editor gives for the field's text.
TEST_F(CommandDialogTest, BrowseButtonFillsItsField) {
  TempDir folder;
  const std::string file = folder / "smazat.txt";
  WriteFileBytes(file, "x");
  QString startedFor;
  // Records which text the dialog asks about and answers with the temporary folder, so both the
  // question and the folder used can be checked.
  dialog.BrowseFolder = [&](const QString& text) {
    startedFor = text;
    return QString::fromStdString(folder.Path().string());
  };
  dialog.Prikaz = Loaded(pk_DeleteFile);
  dialog.FormShow(soubor);
  QString shownIn;
  // Both handlers are set up before the click, because the click does not return until the file
  // dialog has closed.
  WhenModalOpens<QFileDialog>(
      [&shownIn](QFileDialog& d) { shownIn = d.directory().absolutePath(); });
  ChooseFile(file);
  dialog.findChild<QPushButton*>("Button6")->click();
  EXPECT_EQ(startedFor, "s0");
  EXPECT_EQ(shownIn.toStdString(), folder.Path().string());
  EXPECT_EQ(c.Edit("EditSoubor")->text().toStdString(), file);
}

// A page answer's file: the chooser starts in the shop's workspace, then where the last answer
// file was chosen; a field naming a folder starts it there. The field takes the full path, which
// the run then saves to whatever the script's local folder.
TEST_F(CommandDialogTest, AnswerFileChooserStartsInTheWorkspaceThenTheFolderLastUsed) {
  // Three separate folders, so the one the chooser opens in shows which rule picked it.
  TempDir workspace, elsewhere, named;
  dialog.Workspace = [&] { return QString::fromStdString(workspace.Path().string()); };
  dialog.BrowseFolder = [&](const QString&) {
    return QString::fromStdString(named.Path().string());
  };
  dialog.Prikaz = Loaded(pk_Link);
  dialog.Prikaz.Strings[2].clear();
  // Opens the chooser through its button, picks the given file and returns the folder the chooser
  // started in. The pick also becomes the last used folder for the next call, so the order of the
  // calls below matters.
  const auto choose = [&](const std::string& file) {
    QString shownIn, caption;
    WhenModalOpens<QFileDialog>([&](QFileDialog& d) {
      shownIn = d.directory().absolutePath();
      caption = d.windowTitle();
      EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
      SaveScreenshot(d, "command_link_answer_file_dialog");
    });
    ChooseFile(file);
    dialog.findChild<QPushButton*>("ButtonSaveAs")->click();
    EXPECT_EQ(caption, "Uložit jako");
    return shownIn.toStdString();
  };

  dialog.FormShow(soubor);
  SaveScreenshot(dialog, "command_link_answer_chooser");
  EXPECT_EQ(choose(elsewhere / "odpoved.htm"), workspace.Path().string());
  EXPECT_EQ(c.Edit("EditSaveAs")->text().toStdString(), elsewhere / "odpoved.htm");

  dialog.Prikaz.Strings[2] = "odpoved.htm";  // a bare name: the run saves it beside the program
  dialog.FormShow(soubor);
  // A bare name gives no folder, so the start is elsewhere, where the previous answer was chosen,
  // and not the workspace. Choosing a.htm then moves the last used folder back to the workspace.
  EXPECT_EQ(choose(workspace / "a.htm"), elsewhere.Path().string());

  dialog.Prikaz.Strings[2] = "c:\\obchod\\odpoved.htm";
  dialog.FormShow(soubor);
  // The last used folder is the workspace by now, so opening in named shows that a folder in the
  // field takes precedence over it.
  EXPECT_EQ(choose(workspace / "b.htm"), named.Path().string());

  // The full path written into the field names the same file for the run, also when the
  // script names a local folder of its own.
  const std::string field = c.Edit("EditSaveAs")->text().toStdString();
  // The field's path is turned to backslashes, expanded against "c:\data" and turned back into a
  // native path. It must come out unchanged, which shows that a full path is not placed under the
  // script's local folder.
  EXPECT_EQ(NativePath(ExpandToLocalPath(Replace(field, "/", "\\"), "c:\\data")),
            workspace / "b.htm");
}

}  // namespace
