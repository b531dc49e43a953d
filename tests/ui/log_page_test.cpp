#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>

#include "app/program.h"
#include "log/log_writers.h"
#include "log/my_log.h"
#include "qt_app.h"
#include "ui/TFormMain.h"
#include "ui/TMemoLines.h"
#include "ui/gui_start.h"

namespace {

// The "Log" page shows the exchange log as it is meant to be read: colours and line breaks,
// never the tags.
TEST(LogPage, ShowsTheLogRenderedAndOnlyItsLatestLines) {
  TestApp();
  TFormMain main;
  main.resize(560, 420);
  TMyLog log;
  log.Lines = &main.LogLines();
  LogCommandHeader(log, "Stáhnout ceník", 1, "Download souboru", "texts/cenik.txt",
                   "<workspace>\\cenik.txt");
  LogLine(log, "Neúspěšně. 530 Login incorrect.");
  LogLine(log, "Přeneseno 1200 bytů.");

  const QString shown = main.Memo().toPlainText();
  for (const char* tag : {"<br", "<font", "<p>", "&lt;"}) EXPECT_FALSE(shown.contains(tag)) << tag;
  EXPECT_TRUE(shown.contains("Vykonávám příkaz Stáhnout ceník")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("Cil: <workspace>\\cenik.txt")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("Neúspěšně. 530 Login incorrect.\nPřeneseno 1200 bytů."))
      << shown.toStdString();
  // The description keeps the colour the log gives it.
  QTextBlock block = main.Memo().document()->findBlock(shown.indexOf("Stáhnout ceník"));
  bool coloured = false;
  for (auto it = block.begin(); !it.atEnd(); ++it)
    if (it.fragment().text().contains("Stáhnout ceník"))
      coloured = it.fragment().charFormat().foreground().color() == QColor("#ff0000");
  EXPECT_TRUE(coloured);
  main.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
  main.show();
  SaveScreenshot(main, "log_page");

  // A long run: the page keeps the tail, the log itself everything.
  const int extra = 50;
  for (int i = 0; i < TMemoLines::kLogPageLines + extra; ++i)
    LogLine(log, "Řádek " + std::to_string(i));
  const QTextDocument& page = *main.Memo().document();
  EXPECT_EQ(page.blockCount(), TMemoLines::kLogPageLines);
  EXPECT_EQ(page.lastBlock().text().toStdString(),
            "Řádek " + std::to_string(TMemoLines::kLogPageLines + extra - 1));
  EXPECT_EQ(page.firstBlock().text().toStdString(), "Řádek " + std::to_string(extra));
  EXPECT_EQ(log.Count(), TMemoLines::kLogPageLines + extra + 6);
  log.Lines = nullptr;
}

// Saved bounds from another monitor or a larger screen come back onto this one.
TEST(WindowPlacement, SavedBoundsAreMovedOntoTheScreen) {
  const QRect screen(0, 0, 1280, 800);
  const struct {
    const char* name;
    QRect saved;
    QRect expected;
  } cases[] = {
      {"on the screen", {100, 100, 400, 300}, {100, 100, 400, 300}},
      {"right of it", {3000, 100, 400, 300}, {880, 100, 400, 300}},
      {"above and left of it", {-900, -500, 400, 300}, {0, 0, 400, 300}},
      {"larger than it", {50, 50, 2000, 1200}, {0, 0, 1280, 800}},
      {"half off the bottom", {100, 700, 400, 300}, {100, 500, 400, 300}},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaceOnScreen(c.saved, screen), c.expected) << c.name;
}

// Qt's own buttons speak Czech like the rest of the windows.
TEST(CzechQt, StandardButtonsAreInCzech) {
  QApplication& app = TestApp();
  ASSERT_TRUE(LoadCzechQtTranslations(app)) << "qt6-translations-l10n is not installed";
  QMessageBox box(QMessageBox::Question, "Pozor", "Soubor již existuje. Mám jej přepsat?",
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  box.show();
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Ano");
  EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Ne");
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), "Zrušit");
  SaveScreenshot(box, "czech_buttons");
}

}  // namespace
