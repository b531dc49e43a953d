#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

#include "app/program.h"
#include "log/log_writers.h"
#include "log/my_log.h"
#include "platform/workspace_path.h"
#include "qt_app.h"
#include "support/http_shop.h"
#include "support/process.h"
#include "support/recording_ui.h"
#include "transfer/link_command.h"
#include "ui/TFormMain.h"
#include "ui/TMemoLines.h"
#include "ui/gui_start.h"
#include "util/cp1250.h"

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
// Page answers reach the page as a browser shows the log file: the log's emphasis as emphasis,
// the answer's markup as its text, no script, and the text by the charset the answer declares.
TEST(LogPage, ShowsPageAnswersAsABrowserWould) {
  TestApp();
  testing_support::TempDir home;
  ScopedEnv homeEnv("TRANZO_HOME", home.Path().string());
  const std::vector<std::string> page = {
      "<html><head><title>Import</title><script>alert('x')</script></head><body>",
      "<h1>Výsledek</h1><p>Import <b>proběhl</b>: ěščřžýáíé</p><img src=\"/etc/passwd\">",
      "<!--**hotovo**-->", "</body></html>", "OK"};
  testing_support::ShopHttpServer shop(testing_support::ShopPages()
                                           .Page("/obchod/utf8.asp")
                                           .ContentType("text/html; charset=utf-8")
                                           .BodyLines(page)
                                           .Page("/obchod/cp1250.asp")
                                           .BodyLines(page));
  TFormMain main;
  main.resize(560, 420);
  TMyLog log;
  log.Lines = &main.LogLines();
  TSoubor soubor;
  soubor.Server = shop.HostPort();
  soubor.RemotePath = "/obchod";
  std::vector<std::string> cmdLine;
  RecordingUi ui;
  TLinkCommand link(soubor, cmdLine, log, ui,
                    [&home](const std::string& p) { return ResolvePath(home.Path(), p); });
  std::string answer;
  for (const char* name : {"utf8.asp", "cp1250.asp"}) {
    SCOPED_TRACE(name);
    main.Memo().clear();
    const std::string saved = home / (std::string(name) + ".htm");
    ASSERT_TRUE(link.CallLink(name, "", saved, answer));
    const QString shown = main.Memo().toPlainText();
    EXPECT_TRUE(shown.contains("nová cesta: http://" + QString::fromStdString(shop.HostPort()) +
                               "/obchod/" + name))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("Výsledek")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Import proběhl: ěščřžýáíé")) << shown.toStdString();
    for (const char* hidden : {"<", "alert", "hotovo", "passwd", "Ä"})
      EXPECT_FALSE(shown.contains(hidden)) << hidden << "\n" << shown.toStdString();
    // The emphasis of the log's own line and the answer's bold word are shown as such.
    const QTextDocument& doc = *main.Memo().document();
    const auto formatOf = [&doc](const QString& text) {
      const QTextBlock block = doc.findBlock(doc.toPlainText().indexOf(text));
      for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().text().contains(text)) return it.fragment().charFormat();
      return QTextCharFormat();
    };
    EXPECT_TRUE(formatOf("nová cesta").fontItalic());
    EXPECT_EQ(formatOf("proběhl").fontWeight(), QFont::Bold);
    // The answer is saved as the server sent it.
    EXPECT_NE(testing_support::ReadFileBytes(saved).find(
                  std::string(name) == "utf8.asp" ? "ěščřžýáíé" : Utf8ToCp1250("ěščřžýáíé")),
              std::string::npos);
  }
  main.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
  main.show();
  SaveScreenshot(main, "log_page_answer");
  log.Lines = nullptr;
}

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
  // Cancel is "Storno", as in the program's own dialogs.
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), "Storno");
  SaveScreenshot(box, "czech_buttons");
  QFileDialog files(nullptr, "Otevřít soubor");
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.show();
  auto* buttons = files.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().remove('&'), "Storno");
  SaveScreenshot(files, "file_dialog_czech");
}

}  // namespace
