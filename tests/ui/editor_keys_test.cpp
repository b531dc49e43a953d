#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "app/program.h"
#include "modal.h"
#include "qt_app.h"
#include "support/recording_ui.h"
#include "ui/TCommandListModel.h"
#include "ui/TCommandListView.h"
#include "ui/TFormMain.h"
#include "ui/TFormVolitelne.h"
#include "ui/gui_host.h"

namespace {

using testing_support::TempDir;

TPrikaz Command(int kind, const std::string& description) {
  TPrikaz c;
  c.Clear();
  c.Kind = kind;
  c.Description = description;
  return c;
}

// The editor window driven by the keys an operator presses, in a program folder of its own.
class EditorKeysTest : public testing::Test, private WithTestApp {
 protected:
  EditorKeysTest() : program(host) {
    main.AttachProgram(program);
    main.resize(439, 373);
    main.show();
    for (const char* d : {"A", "B", "C", "D", "E", "F"}) program.Commands.Add(Command(pk_Pause, d));
    host.RefillCommandList();
    Activate();
  }
  ~EditorKeysTest() override { main.DetachProgram(); }

  void Activate() { ASSERT_TRUE(ActivateMain(main)); }
  void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, key, modifiers);
  }
  QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
  std::string Order() const {
    std::string out;
    for (int i = 0; i < program.Commands.Count(); ++i) out += program.Commands[i].Description;
    return out;
  }

  TempDir home_;
  ScopedEnv homeEnv_{"TRANZO_HOME", home_.Path().string()};
  TFormMain main;
  TGuiHost host{main};
  TProgram program;
};

// Every menu and every item has an access letter of its own within its menu.
TEST_F(EditorKeysTest, EveryMenuAndItemHasItsOwnAccessLetter) {
  const auto letters = [](const QList<QAction*>& actions, const std::string& where) {
    QSet<QChar> seen;
    for (QAction* action : actions) {
      if (action->isSeparator()) continue;
      const QString text = action->text();
      const int amp = text.indexOf('&');
      ASSERT_GE(amp, 0) << where << ": " << text.toStdString();
      const QChar letter = text.at(amp + 1).toLower();
      EXPECT_FALSE(seen.contains(letter)) << where << ": " << text.toStdString();
      seen.insert(letter);
    }
  };
  QMenuBar* bar = main.menuBar();
  letters(bar->actions(), "menu bar");
  for (QAction* menu : bar->actions()) letters(menu->menu()->actions(), menu->text().toStdString());
  QList<QAction*> popup;
  for (const char* name : {"Pidat1", "MenuVlozit", "Odstranit1", "MenuOpravit",
                           "MenuPosunoutNahoru", "MenuPosunoutDolu"})
    popup.append(main.findChild<QAction*>(name));
  letters(popup, "popup");
}

TEST_F(EditorKeysTest, AltLettersAndF10ReachTheMenus) {
  // F10 opens the menu bar's first menu; Escape closes it again.
  Key(&main, Qt::Key_F10);
  QMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), "Soubor1");
  SaveScreenshot(*menu, "editor_menu_soubor");
  Key(menu, Qt::Key_Escape);
  Key(QApplication::focusWidget(), Qt::Key_Escape);

  // Alt+N, V: "Nastavení", "Volitelné...".
  bool optionsShown = false;
  WhenModalOpens<TFormVolitelne>([&optionsShown](TFormVolitelne& dialog) {
    optionsShown = true;
    dialog.reject();
  });
  Activate();
  Key(&main, Qt::Key_N, Qt::AltModifier);
  menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), "Nastaven1");
  SaveScreenshot(*menu, "editor_menu_nastaveni");
  Key(menu, Qt::Key_V);
  EXPECT_TRUE(optionsShown);

  // Alt+S, U: "Ukaž příkazy" is under "Nastavení"; Alt+N, U toggles it.
  Activate();
  Key(&main, Qt::Key_N, Qt::AltModifier);
  Key(OpenMenu(), Qt::Key_U);
  EXPECT_TRUE(main.findChild<QAction*>("MenuUkazPrikazy")->isChecked());
  EXPECT_TRUE(program.Options.ShowCommands);
}

TEST_F(EditorKeysTest, AltUpAndDownMoveTheSelectedCommand) {
  TCommandListView& list = main.List();
  list.setFocus();
  list.SelectLine(1);
  Key(&list, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Order(), "ACBDEF");
  EXPECT_EQ(list.SelectedLine(), 2);
  Key(&list, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Order(), "ACDBEF");
  for (int i = 0; i < 5; ++i) Key(&list, Qt::Key_Up, Qt::AltModifier);  // stops at the top
  EXPECT_EQ(Order(), "BACDEF");
  EXPECT_EQ(list.SelectedLine(), 0);
  list.SelectLine(5);
  Key(&list, Qt::Key_Down, Qt::AltModifier);  // the last line stays last
  EXPECT_EQ(Order(), "BACDEF");
  // The menu items do the same.
  main.findChild<QAction*>("MenuPosunoutNahoru")->trigger();
  EXPECT_EQ(Order(), "BACDFE");
  EXPECT_EQ(list.SelectedLine(), 4);
}

// The list's own menu opens from the keyboard (the Menu key) and its items answer their letters.
TEST_F(EditorKeysTest, TheListMenuOpensFromTheKeyboard) {
  TCommandListView& list = main.List();
  list.setFocus();
  list.SelectLine(3);
  bool opened = false;
  QTimer::singleShot(50, [&] {
    QMenu* menu = OpenMenu();
    if (!menu) return;
    opened = true;
    SaveScreenshot(*menu, "editor_list_menu");
    QTest::keyClick(menu, Qt::Key_N);  // "Posunout nahoru"
  });
  Key(&list, Qt::Key_Menu);
  EXPECT_TRUE(opened);
  EXPECT_EQ(Order(), "ABDCEF");
  EXPECT_EQ(list.SelectedLine(), 2);
}

// The mouse leaves the line it was pressed on one pixel at a time, upwards into the line above
// before the drag begins, then goes down: the line it was pressed on moves.
TEST_F(EditorKeysTest, SlowDragMovesTheLineItStartedOn) {
  TCommandListView& list = main.List();
  list.SelectLine(2);
  QWidget* viewport = list.viewport();
  const auto line = [&](int row) { return list.visualRect(main.Model().index(row, 0)); };
  const QPoint start(line(2).center().x(), line(2).top() + 2);
  QTest::mousePress(viewport, Qt::LeftButton, {}, start);
  const auto moveTo = [&](QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
  };
  QPoint p = start;
  for (int i = 0; i < 6; ++i) moveTo(p -= QPoint(0, 1));  // into line 1, still no drag
  EXPECT_EQ(list.SelectedLine(), 2);
  const QPoint drop(start.x(), line(4).top() + line(4).height() * 3 / 4);
  while (p.y() < drop.y()) moveTo(p += QPoint(0, 1));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, drop);
  EXPECT_EQ(Order(), "ABDECF");
  EXPECT_EQ(list.SelectedLine(), 4);
}

TEST_F(EditorKeysTest, StatusLineKeepsItsTextWhileAMenuIsOpen) {
  main.ShowStatus("Skript úspěšně proveden.");
  Key(&main, Qt::Key_S, Qt::AltModifier);
  QMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    QTest::mouseMove(menu, menu->actionGeometry(action).center());
    menu->setActiveAction(action);
  }
  Key(menu, Qt::Key_Escape);
  EXPECT_EQ(main.StatusText().toStdString(), "Skript úspěšně proveden.");
}

}  // namespace
