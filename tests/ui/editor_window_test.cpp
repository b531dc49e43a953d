/*
 * Drives the script editor's main window with key presses, mouse events and menu actions, then
 * checks the result in the program's own data, in the files on disk and partly in the pixels
 * drawn. The fixture ties a window, a GUI host and a program together, and most tests fill the
 * command list through it. Modal dialogs and message boxes are answered by handlers, which have to
 * be set before the action that opens the box. Files go to a temporary folder named by
 * TRANZO_HOME, so a test leaves nothing behind for the next one. Scripts on disk are in code page
 * 1250 while the strings in memory are UTF-8, so file contents are converted before being searched
 * for accented text.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <string>
#include <vector>

#include "app/options_record.h"
#include "app/program.h"
#include "app/program_script.h"
#include "modal.h"
#include "qt_app.h"
#include "support/recording_ui.h"
#include "ui/TCommandDelegate.h"
#include "ui/TCommandListModel.h"
#include "ui/TCommandListView.h"
#include "ui/TFormMain.h"
#include "ui/TFormNastaveniServeru.h"
#include "ui/TFormPrikaz.h"
#include "ui/TFormVolitelne.h"
#include "ui/TScriptFileActions.h"
#include "ui/gui_host.h"
#include "util/cp1250.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ReadFileOr;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Looks the action up by its Qt object name, not by its visible text. A name that is not found is
// recorded as a failure, but the null pointer is still returned, so the names passed in must match
// the window's object names exactly.
QAction* Action(QWidget& window, const char* name) {
  QAction* action = window.findChild<QAction*>(name);
  EXPECT_NE(action, nullptr) << name;
  return action;
}

// Clear comes before the two assignments, so the fields not set here hold its defaults and the
// kind and description are not wiped by it.
TPrikaz Command(int kind, const std::string& description) {
  TPrikaz c;
  c.Clear();
  c.Kind = kind;
  c.Description = description;
  return c;
}

// The editor window over a program of its own, in a program folder of its own.
class EditorWindowTest : public testing::Test, private WithTestApp {
 protected:
  // The window is attached first and shown at a fixed size, since the tests work with line
  // rectangles and send mouse events to points inside them.
  EditorWindowTest() : program(host) {
    main.AttachProgram(program);
    main.resize(439, 373);
    main.show();
  }
  // Members are destroyed in reverse order, the program first and the window last. The window has
  // to let go of the program here, while both still exist.
  ~EditorWindowTest() override { main.DetachProgram(); }

  // Replaces the whole script. The commands are changed directly in the program, which is why the
  // host is then told to refill the list; without that the rows on screen would not match the
  // commands.
  void SetScript(const std::vector<TPrikaz>& commands) {
    program.Commands.Clear();
    for (const TPrikaz& c : commands) program.Commands.Add(c);
    host.RefillCommandList();
  }

  // Reads the program's commands and not the list view, so a comparison with it shows what an edit
  // did to the script itself.
  std::vector<std::string> Descriptions() const {
    std::vector<std::string> out;
    for (int i = 0; i < program.Commands.Count(); ++i)
      out.push_back(program.Commands[i].Description);
    return out;
  }

  // The rectangle is in viewport coordinates, so its points can be passed straight to mouse events
  // sent to the list's viewport.
  QRect Line(int row) { return main.List().visualRect(main.Model().index(row, 0)); }

  // A drag with the left button from one point of the list to another; `beforeDrop` runs while
  // the mouse is still down over the target.
  void Drag(QPoint from, QPoint to, const std::function<void()>& beforeDrop = {}) {
    QWidget* viewport = main.List().viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    for (const QPoint p : {from + (to - from) / 2, to}) {
      QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(viewport, &move);
    }
    if (beforeDrop) beforeDrop();
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
  }

  // The order of these members matters. The folder exists and TRANZO_HOME points to it before the
  // window, host and program are built, and both outlive them. The host needs the window, and the
  // program needs the host.
  TempDir home_;
  ScopedEnv homeEnv_{"TRANZO_HOME", home_.Path().string()};
  TFormMain main;
  TGuiHost host{main};
  TProgram program;
};

// The closing line of a block is indented like the block's body, and the indentation drops on the
// line after it: with the condition at 0, both the download and the end of the condition stand at
// 16, and the loop that follows is back at 0.
TEST_F(EditorWindowTest, IndentsBlocksAndSwitchesBetweenOneAndThreeLineDisplay) {
  TPrikaz download = Command(pk_Download, "Stáhnout ceník");
  download.Strings[0] = "texts/cenik.txt";
  download.Strings[1] = "c:\\prijato\\cenik.txt";
  SetScript({Command(pk_Condition, "Když je spojení"), download,
             Command(pk_EndCondition, "Konec podmínky"), Command(pk_Loop, "Dokud chybí soubor"),
             Command(pk_Upload, "Odeslat objednávku"), Command(pk_EndLoop, "Konec cyklu"),
             Command(pk_Pause, "Pauza")});
  main.resize(439, 520);  // room for all seven lines with their details
  const std::vector<int> indents = {0, 16, 16, 0, 16, 16, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(main.Model().Indent(i), indents[i]) << "line " << i;
  EXPECT_EQ(Line(0).height(), 16);
  SaveScreenshot(main, "editor_list");

  QAction* details = Action(main, "MenuUkazPrikazy");
  details->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(details->isChecked());
  EXPECT_TRUE(program.Options.ShowCommands);
  EXPECT_EQ(Line(1).height(), 48);

  // The download line: the blue arrow in the margin before its paths, the silver rule at its
  // bottom; the pause line has no picture.
  const QImage image = main.List().viewport()->grab().toImage();
  // Guards the pixel reads below, because the grabbed image holds only the visible part of the
  // list. Seven lines of 48 pixels starting at 0 put the bottom of the last one at y = 335, so the
  // image has to be taller than that.
  ASSERT_GT(image.height(), Line(6).bottom());
  // Counts pure blue pixels. QRect's right and bottom are the last column and row inside the
  // rectangle, hence the <= in both loops.
  const auto bluePixels = [&image](const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += image.pixelColor(x, y) == QColor(0, 0, 255);
    return n;
  };
  const int textLeft = 20 + 16;  // check box column + indentation of line 1
  // Skips the first 16 pixels, where the description stands, and covers the 32 below it that the
  // detailed display adds. With textLeft at 36 the area spans x = 36 to 63.
  const QRect arrow(textLeft, Line(1).top() + 16, 28, 32);
  // A lower bound out of 28 * 32 = 896 pixels, so the exact shape of the arrow may change without
  // breaking the test.
  EXPECT_GT(bluePixels(arrow), 20);
  // The pause line has no indentation, so its picture margin would begin right after the check box
  // column at x = 20.
  EXPECT_EQ(bluePixels(QRect(20, Line(6).top(), 30, 48)), 0);
  // Sampled at x = 76, to the right of the arrow's area, on the last pixel row of the line.
  EXPECT_EQ(image.pixelColor(textLeft + 40, Line(1).bottom()), QColor(192, 192, 192));
  SaveScreenshot(main, "editor_details");

  details->trigger();
  EXPECT_FALSE(details->isChecked());
  EXPECT_FALSE(program.Options.ShowCommands);
  EXPECT_EQ(Line(1).height(), 16);
}

// The half of the line under the mouse picks the gap. Dropping A on the lower half of row 2 means
// the gap below C; once A is taken out of row 0 it lands in row 2, giving B C A D E F. Dropping D
// on the upper half of row 1 means the gap above B, so it lands in row 1. The two gaps that touch
// the dragged line leave the order as it was.
TEST_F(EditorWindowTest, DragsTheSelectedLineToTheGapNearestTheDrop) {
  const std::vector<std::string> start = {"A", "B", "C", "D", "E", "F"};
  const struct {
    const char* name;
    int selected;   // -1: none
    int pressRow;   // where the mouse goes down
    int dropRow;    // the line the mouse is released over
    double dropAt;  // where on that line, 0 top .. 1 bottom
    std::vector<std::string> order;
  } cases[] = {
      {"down_onto_lower_half_two_rows_below", 0, 0, 2, 0.75, {"B", "C", "A", "D", "E", "F"}},
      {"up_onto_upper_half", 3, 3, 1, 0.25, {"A", "D", "B", "C", "E", "F"}},
      {"gap_right_above_itself", 2, 2, 1, 0.75, start},
      {"gap_right_below_itself", 2, 2, 3, 0.25, start},
      {"line_not_selected_at_press", 1, 3, 5, 0.75, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFormMain window;  // a fresh window: no drag armed by an earlier case
    TGuiHost windowHost(window);
    TProgram p(windowHost);
    window.AttachProgram(p);
    window.resize(439, 373);
    window.show();
    for (const std::string& d : start) p.Commands.Add(Command(pk_Pause, d));
    windowHost.RefillCommandList();
    TCommandListView& list = window.List();
    // Selected before the press because a drag starts only from a line that was already selected
    // when the mouse went down. The last case selects row 1 but presses on row 3.
    list.SelectLine(c.selected);
    const auto line = [&](int row) { return list.visualRect(window.Model().index(row, 0)); };
    const QPoint from = line(c.pressRow).center();
    const QRect target = line(c.dropRow);
    const QPoint to(from.x(), target.top() + static_cast<int>(target.height() * c.dropAt));
    int gapShown = -1;
    {
      QWidget* viewport = list.viewport();
      QTest::mousePress(viewport, Qt::LeftButton, {}, from);
      for (const QPoint pt : {from + (to - from) / 2, to}) {
        // A move has no button that caused it, but the left button is reported as held, which is
        // what makes the list see a drag and not a plain hover.
        QMouseEvent move(QEvent::MouseMove, pt, viewport->mapToGlobal(pt), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
      }
      // Has to be read before the release, which sets the value back to -1.
      gapShown = list.LastGapY();
      QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    }
    std::vector<std::string> order;
    for (int i = 0; i < p.Commands.Count(); ++i) order.push_back(p.Commands[i].Description);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(list.LastGapY(), -1);  // the drop line is gone
    if (c.order != start) {
      EXPECT_GE(gapShown, 0);
      // The selection must follow the moved line to its new row, for example row 2 for A in the
      // first case. The descriptions all differ, so the search finds exactly that line.
      const int landed = static_cast<int>(std::find(order.begin(), order.end(), start[c.selected]) -
                                          order.begin());
      EXPECT_EQ(list.SelectedLine(), landed);
    }
    // Without an armed drag no drop line may appear, even though the mouse moved with the button
    // held.
    if (std::string(c.name) == "line_not_selected_at_press") {
      EXPECT_EQ(gapShown, -1);
    }
    // The program is destroyed before the window at the end of each round, so the window is
    // detached first. The checks above are all non-fatal, so this line is reached even after a
    // failed one.
    window.DetachProgram();
  }
}

TEST_F(EditorWindowTest, InsertEnterDoubleClickAndCheckBoxEditTheSelectedCommand) {
  TPrikaz named = Command(pk_Pause, "B");
  named.Name = "Druhy";
  SetScript({Command(pk_Pause, "A"), named});
  TCommandListView& list = main.List();
  // Arms one answer for the next command dialog: it types the description and confirms. It has to
  // be called before the key or double-click, because the modal dialog keeps control until it is
  // closed. Each opening needs its own call.
  const auto fillDialog = [](const char* description) {
    WhenModalOpens<TFormPrikaz>([description](TFormPrikaz& d) {
      EXPECT_EQ(d.windowTitle(), "Příkaz");
      d.findChild<QLineEdit*>("Edit1")->setText(description);
      d.findChild<QPushButton*>("BitBtn1")->click();
    });
  };

  // Nothing selected: the keys do nothing.
  list.clearSelection();
  // No dialog handler is set for this key press, as no dialog may open without a selected line.
  QTest::keyClick(&list, Qt::Key_Insert);
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"A", "B"}));

  // Insert: a cleared command before the selected line, keeping that line's name.
  list.SelectLine(1);
  fillDialog("Vložený");
  QTest::keyClick(&list, Qt::Key_Insert);
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"A", "Vložený", "B"}));
  EXPECT_EQ(program.Commands[1].Name, "Druhy");
  EXPECT_EQ(program.Commands[1].Kind, pk_Note);  // cleared, and no kind chosen

  // Enter and a double-click edit the selected command in place.
  list.SelectLine(0);
  fillDialog("Opravený");
  QTest::keyClick(&list, Qt::Key_Return);
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Opravený", "Vložený", "B"}));
  list.SelectLine(2);
  fillDialog("Dvakrát");
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, Line(2).center());
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Opravený", "Vložený", "Dvakrát"}));
  // A double-click contains an ordinary press on the selected line, which is just what arms a
  // drag. None may be left over once the dialog has closed, or the next mouse move could drag the
  // line.
  EXPECT_FALSE(list.DragArmed());

  // The check box switches the command off and on.
  const QPoint box = TCommandDelegate::CheckRect(Line(1)).center();
  // The box's rectangle is worked out from the line's rectangle in viewport coordinates, so its
  // centre can be clicked directly.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box);
  EXPECT_FALSE(program.Commands[1].Enabled);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box);
  EXPECT_TRUE(program.Commands[1].Enabled);
}

// Row 2 is selected because it is the last one: after the deletion that row no longer exists, and
// the selection has to fall back to row 1. Each answer is set before its key press, since the
// message box is modal.
TEST_F(EditorWindowTest, DeleteKeyAsksFirst) {
  SetScript({Command(pk_Pause, "A"), Command(pk_Pause, "B"), Command(pk_Pause, "C")});
  TCommandListView& list = main.List();
  list.SelectLine(2);
  QString text, caption;
  AnswerMessageBox(QMessageBox::Cancel, &text, &caption);
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(text, "Odstranit příkaz ?");
  EXPECT_EQ(caption, "Odstranit");
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"A", "B", "C"}));

  AnswerMessageBox(QMessageBox::Ok);
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(list.SelectedLine(), 1);  // the new last line
}

TEST_F(EditorWindowTest, SaveAsOntoAnExistingFileAnsweredNoWritesNothing) {
  const std::string opened = home_ / "obchod.osf", other = home_ / "jiny.osf";
  SetScript({Command(pk_Pause, "Původní")});
  // Writes the file directly, without the window's dialogs, so that the open action has something
  // to load.
  SaveScript(program, opened);
  WriteFileBytes(other, "jiný obsah");

  ChooseFile(opened);
  Action(main, "Otevt1")->trigger();
  EXPECT_EQ(program.Soubor.FileName, opened);
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Původní"}));

  program.Commands.Add(Command(pk_Pause, "Přidaná pauza"));
  QString question;
  ChooseFile(other);
  AnswerMessageBox(QMessageBox::No, &question);
  Action(main, "Uloitjako1")->trigger();
  // The question names the full path of the file, not just its last part.
  EXPECT_EQ(question.toStdString(), "Soubor " + other + " již existuje. Mám jej přepsat?");
  EXPECT_EQ(ReadFileBytes(other), "jiný obsah");

  // Refusing to overwrite must also leave the script's file name alone. Had it switched to the
  // other file, this save would write there without any dialog.
  Action(main, "Uloit1")->trigger();  // still the file that was opened
  EXPECT_NE(Cp1250ToUtf8(ReadFileBytes(opened)).find("Přidaná pauza"), std::string::npos);
  EXPECT_EQ(program.Soubor.FileName, opened);
}

// Changes not saved are asked about before "Nový", "Otevřít..." or closing throws them away.
TEST_F(EditorWindowTest, ChangesAreAskedAboutBeforeTheyAreThrownAway) {
  const std::string opened = home_ / "obchod.osf";
  SetScript({Command(pk_Pause, "Původní")});
  SaveScript(program, opened);
  ChooseFile(opened);
  Action(main, "Otevt1")->trigger();
  // The script was just loaded and not touched, so no answer is set here. The new script has no
  // commands, which is why the list of descriptions is empty afterwards.
  Action(main, "Nov1")->trigger();  // nothing changed: no question
  EXPECT_TRUE(Descriptions().empty());

  ChooseFile(opened);
  Action(main, "Otevt1")->trigger();
  // Added straight to the program's commands, past the window's own editing actions. The change
  // must still be noticed.
  program.Commands.Add(Command(pk_Pause, "Přidaná pauza"));
  QString question;
  AnswerMessageBox(QMessageBox::Cancel, &question);
  Action(main, "Nov1")->trigger();
  EXPECT_EQ(question.toStdString(), "Skript byl změněn. Uložit změny?");
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Původní", "Přidaná pauza"}));

  AnswerMessageBox(QMessageBox::Cancel);
  // Cancel makes the window refuse the close event, so close() returns false and the window stays
  // visible.
  EXPECT_FALSE(main.close());
  EXPECT_TRUE(main.isVisible());

  AnswerMessageBox(QMessageBox::Yes);  // saved where it was opened from, then closed
  EXPECT_TRUE(main.close());
  EXPECT_NE(Cp1250ToUtf8(ReadFileBytes(opened)).find("Přidaná pauza"), std::string::npos);

  // Closing hid the window but left it and its program in place, so the test goes on with them.
  // The script now matches its file, and this addition is a new unsaved change.
  program.Commands.Add(Command(pk_Pause, "Zahozená"));
  AnswerMessageBox(QMessageBox::No);
  Action(main, "Nov1")->trigger();
  EXPECT_TRUE(Descriptions().empty());
  // Answering No drops the change from memory and must not write it to the file either.
  EXPECT_EQ(Cp1250ToUtf8(ReadFileBytes(opened)).find("Zahozená"), std::string::npos);
}

TEST_F(EditorWindowTest, ServerSettingsOkShowsTheServerStornoChangesNothing) {
  program.Soubor.Server = "stary.cz";
  program.Soubor.Password = "tajné";
  // Storno runs first because OK changes the very values that the Storno round expects to find
  // untouched.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Storno");
    WhenModalOpens<TFormNastaveniServeru>([ok](TFormNastaveniServeru& dialog) {
      EXPECT_EQ(dialog.findChild<QLineEdit*>("EditHeslo")->echoMode(), QLineEdit::Password);
      dialog.findChild<QLineEdit*>("EditServer")->setText("novy-obchod.cz");
      dialog.findChild<QLineEdit*>("EditPortFTP")->setText("2121");
      dialog.findChild<QCheckBox*>("CheckPasv")->setChecked(true);
      SaveScreenshot(dialog, "server_settings");
      dialog.findChild<QPushButton*>(ok ? "BitBtn1" : "BitBtn2")->click();
    });
    Action(main, "MenuNastaveniServeru")->trigger();
    const std::string expected = ok ? "novy-obchod.cz" : "stary.cz";
    EXPECT_EQ(program.Soubor.Server, expected);
    // The port was empty at the start, so after Storno it must still be empty although 2121 had
    // been typed.
    EXPECT_EQ(program.Soubor.FTPPort, ok ? "2121" : "");
    EXPECT_EQ(program.Soubor.Passive, ok);
    // The dialog leaves the password field alone, and OK must hand back the same password and not
    // an empty or masked one.
    EXPECT_EQ(program.Soubor.Password, "tajné");
    // The server was set directly in the program's data, so the label is still empty after Storno.
    // Confirming the dialog is what fills it in.
    EXPECT_EQ(main.ServerLabel().text().toStdString(), ok ? expected : "");
  }
}

// The shop's server.ini supplies the connection: the dialog shows it read-only and saying so, and
// a save writes the script's own keys, never the shop's login.
TEST_F(EditorWindowTest, ServerSettingsFromTheShopAreReadOnlyAndNeverSaved) {
  WriteFileBytes(home_ / "server.ini",
                 "[Server]\r\nWWW_Server=www.shop.cz\r\nFTP_Path=/www/\r\n"
                 "FTP_UserName=shop\r\nFTP_Password=tajne-heslo\r\n");
  const std::string file = home_ / "vlastni.osf";
  WriteFileBytes(file, WindowsText({"Server=muj.cz", "Jmeno=ja", "Heslo=moje",
                                    "FTP Vzdalena cesta=/moje/", "Prikaz0=4;Pauza;1"}));
  // Loading the script also picks up the shop's server.ini from the program folder. The script has
  // its own server and login, which must survive beside the shop's values, so the rest of the test
  // makes sense only if both were read.
  ASSERT_TRUE(LoadScript(program, file));
  ASSERT_TRUE(program.Soubor.AccessLoaded);

  WhenModalOpens<TFormNastaveniServeru>([](TFormNastaveniServeru& dialog) {
    auto* server = dialog.findChild<QLineEdit*>("EditServer");
    auto* ftpPath = dialog.findChild<QLineEdit*>("EditFTPCesta");
    EXPECT_EQ(server->text(), "www.shop.cz");
    EXPECT_EQ(ftpPath->text(), "/www/");
    EXPECT_TRUE(server->isReadOnly());
    EXPECT_TRUE(ftpPath->isReadOnly());
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("EditHeslo")->isReadOnly());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("CheckPasv")->isEnabled());
    auto* line = dialog.findChild<QLabel*>("LabelShopFiles");
    EXPECT_TRUE(line->isVisible());
    EXPECT_NE(line->text().indexOf("server.ini"), -1);
    // Typing into a read-only field changes nothing.
    ftpPath->setFocus();
    QTest::keyClicks(ftpPath, "jinam");
    // The local folder does not come from the shop, so it stays editable and OK has to store it.
    auto* local = dialog.findChild<QLineEdit*>("EditLokalniCesta");
    EXPECT_FALSE(local->isReadOnly());
    local->setText("<workspace>\\data");
    SaveScreenshot(dialog, "server_settings_from_shop");
    dialog.findChild<QPushButton*>("BitBtn1")->click();
  });
  Action(main, "MenuNastaveniServeru")->trigger();
  // The program goes on using the shop's path after OK, while the file saved below gets the
  // script's own /moje/.
  EXPECT_EQ(program.Soubor.FTPRemotePath, "/www/");
  EXPECT_EQ(program.Soubor.LocalPath, "<workspace>\\data");

  SaveScript(program, file);
  // Compares the whole file, so the order of the keys counts too. Only the local folder differs
  // from what was loaded; keys missing from the original are written empty or as 0, and the
  // command read with three fields is written with all of its fields.
  EXPECT_EQ(ReadFileBytes(file),
            WindowsText({"Server=muj.cz", "FTPServer=", "Lokalni cesta=<workspace>\\data",
                         "Vzdalena cesta=", "FTP Vzdalena cesta=/moje/", "Jmeno=ja", "Heslo=moje",
                         "Proxy=", "FTPPort=", "HTTPPort=", "PasivniMod=0",
                         "Prikaz0=4;Pauza;1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0"}));

  // Without the shop's files every field is the script's and can be changed.
  program.Soubor.AccessLoaded = false;
  // server.ini still lies in the folder, but the dialog goes by the AccessLoaded flag, so clearing
  // it is enough to unlock the fields.
  WhenModalOpens<TFormNastaveniServeru>([](TFormNastaveniServeru& dialog) {
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("EditServer")->isReadOnly());
    EXPECT_FALSE(dialog.findChild<QLabel*>("LabelShopFiles")->isVisible());
    dialog.findChild<QPushButton*>("BitBtn2")->click();
  });
  Action(main, "MenuNastaveniServeru")->trigger();
}

TEST_F(EditorWindowTest, OptionsSaveAtOnceAndCutLongTexts) {
  TOptions saved;
  // Reads the file again on each call and decodes it into `saved`, which is stale until then. It
  // returns false when the contents are not a valid record.
  const auto savedOptions = [&] {
    return DecodeOptionsRecord(ReadFileOr(home_ / "Tranzo.cfg"), saved);
  };
  // Set to true so that unticking the box in the dialog is a real change that can be seen in the
  // options and in the file.
  program.Options.SaveOnExit = true;
  program.Options.LogFile = "Tranzo.log.htm";

  // Unticked, saved with "Uložit", then Storno: already in the options and in the file.
  WhenModalOpens<TFormVolitelne>([](TFormVolitelne& dialog) {
    dialog.findChild<QCheckBox*>("Checkukladat")->setChecked(false);
    dialog.findChild<QLineEdit*>("EditLogFile")->setText("výměna.log.htm");
    dialog.findChild<QSpinBox*>("SpinConnections")->setValue(8);
    SaveScreenshot(dialog, "options");
    // Saving writes at once, and the Storno that follows closes the dialog without undoing it.
    dialog.findChild<QPushButton*>("Button2")->click();
    dialog.findChild<QPushButton*>("BitBtn2")->click();
  });
  Action(main, "MenuVolitelne")->trigger();
  EXPECT_FALSE(program.Options.SaveOnExit);
  ASSERT_TRUE(savedOptions());
  EXPECT_FALSE(saved.SaveOnExit);
  EXPECT_EQ(saved.LogFile, "výměna.log.htm");
  EXPECT_EQ(program.Options.Connections, 8);
  // The number of connections is looked for in Tranzo.ini, separately from the options record in
  // Tranzo.cfg.
  EXPECT_NE(ReadFileOr(home_ / "Tranzo.ini").find("[Transfers]\r\nConnections=8\r\n"),
            std::string::npos);

  // A start file of 300 characters keeps its first 255 (one byte each once encoded).
  std::string longName = "c:\\" + std::string(150, 'a');
  while (longName.size() < 300 + 147) longName += "ž";  // 300 characters, 2 bytes each for ž
  WhenModalOpens<TFormVolitelne>([&longName](TFormVolitelne& dialog) {
    dialog.findChild<QLineEdit*>("EditSoubor")->setText(QString::fromStdString(longName));
    dialog.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
    dialog.findChild<QPushButton*>("BitBtn1")->click();
  });
  Action(main, "MenuVolitelne")->trigger();
  EXPECT_TRUE(program.Options.OpenAtStart);
  // The limit counts encoded bytes. The name has 153 ASCII characters and 147 times ž; the first
  // 255 characters keep 102 of the latter, which is 255 bytes in code page 1250 but 153 + 204 =
  // 357 in UTF-8. Measuring the UTF-8 string would give the wrong length.
  EXPECT_EQ(Utf8ToCp1250(program.Options.StartFile).size(), 255u);
  EXPECT_EQ(program.Options.StartFile, Cp1250ToUtf8(Utf8ToCp1250(longName).substr(0, 255)));

  // Storno after changes that were not saved: nothing taken.
  WhenModalOpens<TFormVolitelne>([](TFormVolitelne& dialog) {
    dialog.findChild<QCheckBox*>("CheckUkladatLog")->setChecked(false);
    dialog.findChild<QPushButton*>("BitBtn2")->click();
  });
  // Taken before the trigger; the handler above does not run until the dialog opens.
  const bool saveLog = program.Options.SaveLog;
  Action(main, "MenuVolitelne")->trigger();
  EXPECT_EQ(program.Options.SaveLog, saveLog);
}

// While a run walks the commands, nothing may replace or reorder them under it.
TEST_F(EditorWindowTest, ARunLocksTheListAndWhatReplacesTheScript) {
  SetScript({Command(pk_Pause, "A"), Command(pk_Pause, "B")});
  const char* locked[] = {"Nov1",       "Otevt1",     "MenuNastaveniServeru", "Pidat1",
                          "MenuVlozit", "Odstranit1", "MenuOpravit"};
  // The host is told directly that a run has begun, so the window's locking is tested without
  // executing any command.
  host.RunStarted();
  EXPECT_EQ(main.RunButton().text(), "Stop");
  EXPECT_FALSE(main.List().isEnabled());
  for (const char* name : locked) EXPECT_FALSE(Action(main, name)->isEnabled()) << name;
  // Saving neither replaces nor reorders the commands, so it stays available during a run.
  EXPECT_TRUE(Action(main, "Uloit1")->isEnabled());
  host.RunEnded();
  EXPECT_EQ(main.RunButton().text(), "Proveď");
  EXPECT_TRUE(main.List().isEnabled());
  for (const char* name : locked) EXPECT_TRUE(Action(main, name)->isEnabled()) << name;
}

// Goes both ways: the stored values give the window its size of 500 by 420, and after the window
// is resized StoreBounds copies 520 by 400 back into the program's settings.
TEST_F(EditorWindowTest, WindowBoundsGoThroughTheSettings) {
  program.MainWindow = {30, 40, 500, 420};
  main.ApplyBounds();
  EXPECT_EQ(main.size(), QSize(500, 420));
  main.resize(520, 400);
  main.StoreBounds();
  EXPECT_EQ(program.MainWindow.Width, 520);
  EXPECT_EQ(program.MainWindow.Height, 400);
}

}  // namespace
