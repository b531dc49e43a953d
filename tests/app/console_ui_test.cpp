#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/console_ui.h"

namespace {

using namespace std::chrono_literals;
using Progress = TRunProgress;

std::string Contents(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buffer[1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return out;
}

// A console on a temporary file with a clock the test moves.
struct Console {
  explicit Console(bool terminal)
      : file(std::tmpfile()), ui(file, terminal, [this] { return now; }) {}
  ~Console() { std::fclose(file); }
  std::string Text() { return Contents(file); }

  std::FILE* file;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  ConsoleUi ui;
};

Progress Download(long long value, long long total, const std::string& name = "velky.bin") {
  Progress p;
  p.Kind = TProgressKind::Download;
  p.Done = value;
  p.Total = total;
  p.File = name;
  return p;
}

// Nobody sits at the console: every question is printed with plain line ends and answered by
// its default button, also when that is not the first one.
TEST(ConsoleUi, PrintsQuestionsAndAnswersWithTheirDefaultButton) {
  Console c(false);
  EXPECT_EQ(
      c.ui.MessageBoxWithDefault("Šifrování selhalo\r\nPokračovat nešifrovaně?", "Výměna",
                                 UiHost::Buttons::YesNo, UiHost::Icon::Warning, UiHost::Answer::No),
      UiHost::Answer::No);
  EXPECT_EQ(c.ui.MessageBox("Hotovo", "", UiHost::Buttons::OkCancel), UiHost::Answer::Ok);
  c.ui.SetStatusText("");  // an emptied status line prints nothing
  c.ui.SetStatusText("Konec pauzy");
  EXPECT_EQ(c.Text(), "Výměna: Šifrování selhalo\nPokračovat nešifrovaně?\nHotovo\nKonec pauzy\n");
}

// A status repeated for every block of a transfer is printed once.
TEST(ConsoleUi, PrintsEachStatusTextOnce) {
  for (bool terminal : {false, true}) {
    Console c(terminal);
    for (const char* text :
         {"Odesílám soubor a.txt", "Odesílám soubor a.txt", "Odesláno 75 bytů.",
          "Odesláno 75 bytů.", "Odesláno 75 bytů.", "Upload souboru a.txt dokončen."})
      c.ui.SetStatusText(text);
    const std::string expected =
        terminal
            ? "Odesílám soubor a.txt\n\r\x1b[KOdesláno 75 bytů.\nUpload souboru a.txt dokončen.\n"
            : "Odesílám soubor a.txt\nOdesláno 75 bytů.\nUpload souboru a.txt dokončen.\n";
    EXPECT_EQ(c.Text(), expected) << terminal;
  }
}

// Into a file, a long transfer prints its byte count about once a second, and the last count
// before the next message is never dropped.
TEST(ConsoleUi, PlainOutputPrintsByteCountsAtMostOnceASecond) {
  Console c(false);
  long long bytes = 0;
  for (int block = 0; block < 40; ++block) {  // 40 blocks, 100 ms apart: four seconds
    bytes += 65536;
    c.ui.SetStatusText("Přijato " + std::to_string(bytes) + " bytů.");
    c.ui.ShowTransferProgress(Download(bytes, 40 * 65536));
    c.now += 100ms;
  }
  c.ui.SetStatusText("Download do souboru x dokončen.");
  EXPECT_EQ(c.Text(),
            "Přijato 65536 bytů.\nPřijato 720896 bytů.\nPřijato 1376256 bytů.\n"
            "Přijato 2031616 bytů.\nPřijato 2621440 bytů.\nDownload do souboru x dokončen.\n");
}

// On a terminal one line is redrawn in place with the file, the bytes, the rate and the time
// left; the next message starts below it.
TEST(ConsoleUi, TerminalRedrawsOneProgressLine) {
  Console c(true);
  c.ui.ShowTransferProgress(Download(0, 4 << 20));
  c.now += 1s;
  c.ui.SetStatusText("Přijato 1048576 bytů.");  // the transfer's own line says more
  c.ui.ShowTransferProgress(Download(1 << 20, 4 << 20));
  c.now += 10ms;
  c.ui.ShowTransferProgress(Download(1 << 20, 4 << 20));  // too soon: not redrawn
  c.ui.SetStatusText("Download do souboru velky.bin dokončen.");
  EXPECT_EQ(c.Text(),
            "\r\x1b[Kvelky.bin  0 B z 4.0 MiB"
            "\r\x1b[Kvelky.bin  1.0 MiB z 4.0 MiB  1.0 MiB/s  zbývá 0:03\n"
            "Download do souboru velky.bin dokončen.\n");
}

// A batch shows which line of how many is being sent: in place on a terminal, a line each
// otherwise.
TEST(ConsoleUi, BatchLinesShowTheirNumberOfAll) {
  for (bool terminal : {false, true}) {
    Console c(terminal);
    Progress p;
    p.Kind = TProgressKind::BatchLine;
    p.Total = 2;
    for (int n : {1, 1, 2}) {
      p.Done = n;
      p.File = n == 1 ? "zbozi.csv" : "zakaznici.csv";
      c.ui.ShowTransferProgress(p);
    }
    c.ui.PrintLine("Konec");
    EXPECT_EQ(c.Text(), terminal ? "\r\x1b[K1/2 zbozi.csv\r\x1b[K2/2 zakaznici.csv\nKonec\n"
                                 : "1/2 zbozi.csv\n2/2 zakaznici.csv\nKonec\n")
        << terminal;
  }
}

}  // namespace
