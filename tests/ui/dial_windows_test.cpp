/*
 * Answers the program's modal dial-up dialogs from code and checks what the host returns to its
 * caller. Each question blocks until its dialog closes, so the answer is queued first with
 * WhenDialogOpens and runs inside the dialog's own event loop. The last test covers the state
 * window, which is shown and hidden through the same host without being answered.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "qt_app.h"
#include "ui/TDialWnd.h"
#include "ui/TFormExchangeProgress.h"
#include "ui/TFormMain.h"
#include "ui/TFormPrihlaseni.h"
#include "ui/TFormSelectProfil.h"
#include "ui/gui_host.h"

namespace {

// Plays the user at the next modal dialog once it is open.
void WhenDialogOpens(std::function<void(QWidget&)> act) {
  // A zero timer fires only when an event loop runs, here that of the modal dialog opened by the
  // call that follows, so this has to be set up before that call. A failed ASSERT leaves only the
  // lambda, and act is then skipped.
  QTimer::singleShot(0, [act] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

void Click(QWidget& dialog, const char* button) {
  dialog.findChild<QPushButton*>(button)->click();
}

class DialWindowsTest : public testing::Test, private WithTestApp {
 protected:
  DialWindowsTest() {
    TestApp();
    host.AskOffscreen = true;
  }
  TFormMain main;
  TGuiHost host{main};
  TDialWnd& dial = host.Dial();
};

TEST_F(DialWindowsTest, ProfileChooserAnswers) {
  // The answer is the index of the chosen entry, 1 for the second. Cancelling gives -1 even with
  // entry 0 selected, and so does confirming with none selected.
  const struct {
    const char* name;
    int choose;  // -1: nothing chosen
    const char* button;
    int expected;
  } cases[] = {
      {"ok", 1, "Button1", 1},
      {"storno", 0, "Button2", -1},
      {"nothing_chosen", -1, "Button1", -1},
  };
  for (const auto& c : cases) {
    WhenDialogOpens([&](QWidget& d) {
      auto* combo = d.findChild<QComboBox*>("ComboProfily");
      EXPECT_EQ(combo->currentIndex(), -1);  // offered with none chosen
      EXPECT_EQ(combo->count(), 2);
      combo->setCurrentIndex(c.choose);
      if (std::string(c.name) == "ok") SaveScreenshot(d, "profile_chooser");
      Click(d, c.button);
    });
    EXPECT_EQ(host.ChooseProfile({"Připojení k Internetu", "Záložní linka"}), c.expected) << c.name;
  }
}

TEST_F(DialWindowsTest, LoginDialogAnswers) {
  // Only two equal, non-empty passwords confirmed with BitBtn1 give true; "tajné" and "Tajné"
  // count as different, so case matters.
  const struct {
    const char* name;
    const char* password;
    const char* again;
    const char* button;
    bool expected;
  } cases[] = {
      {"ok", "tajné", "tajné", "BitBtn1", true},
      {"passwords_differ", "tajné", "Tajné", "BitBtn1", false},
      {"empty_password", "", "", "BitBtn1", false},
      {"cancelled", "tajné", "tajné", "BitBtn2", false},
  };
  for (const auto& c : cases) {
    // AskLogin writes into these three, so each case starts with fresh ones.
    std::string user = "novak";
    std::string password = "staré";
    std::string domain;
    WhenDialogOpens([&](QWidget& d) {
      EXPECT_EQ(d.findChild<QLineEdit*>("Edit1")->text(), "novak");
      EXPECT_EQ(d.findChild<QLineEdit*>("Edit3")->text(), "staré");
      d.findChild<QLineEdit*>("Edit1")->setText("Šťastný");
      d.findChild<QLineEdit*>("Edit2")->setText(QString::fromUtf8(c.password));
      d.findChild<QLineEdit*>("Edit3")->setText(QString::fromUtf8(c.again));
      if (std::string(c.name) == "ok") SaveScreenshot(d, "login_dialog");
      Click(d, c.button);
    });
    EXPECT_EQ(host.AskLogin(user, password, domain), c.expected) << c.name;
    // What was typed comes back whatever the answer.
    EXPECT_EQ(user, "Šťastný") << c.name;
    EXPECT_EQ(password, c.password) << c.name;
  }
}

// The dialling window shows the latest state and, asked to go, stays until that text has been
// readable for a moment.
TEST_F(DialWindowsTest, DialWindowShowsTheStateAndHidesAfterAMoment) {
  dial.HoldMilliseconds = 200;
  QElapsedTimer timer;
  // Started before the window shows, so the time measured covers the whole hold.
  // ShowDialWindow(false) returns with the window already hidden, no sooner than 200 ms after
  // this.
  timer.start();
  host.ShowDialWindow(true, "Ověřuje se uživatelské jméno a heslo…");
  EXPECT_TRUE(dial.isVisible());
  EXPECT_EQ(dial.Text(), "Ověřuje se uživatelské jméno a heslo…");
  SaveScreenshot(dial, "dial_window");
  host.ShowDialWindow(false);
  EXPECT_FALSE(dial.isVisible());
  EXPECT_GE(timer.elapsed(), 200);
}

}  // namespace
