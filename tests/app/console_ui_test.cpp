#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/console_ui.h"

namespace {

std::string Contents(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buffer[1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return out;
}

// Nobody sits at the console: every question is printed with plain line ends and answered by
// its default button, also when that is not the first one.
TEST(ConsoleUi, PrintsQuestionsAndAnswersWithTheirDefaultButton) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ConsoleUi ui(out);
  EXPECT_EQ(
      ui.MessageBoxWithDefault("Šifrování selhalo\r\nPokračovat nešifrovaně?", "Výměna",
                               UiHost::Buttons::YesNo, UiHost::Icon::Warning, UiHost::Answer::No),
      UiHost::Answer::No);
  EXPECT_EQ(ui.MessageBox("Hotovo", "", UiHost::Buttons::OkCancel), UiHost::Answer::Ok);
  ui.SetStatusText("");  // an emptied status line prints nothing
  ui.SetStatusText("Konec pauzy");
  EXPECT_EQ(Contents(out),
            "Výměna: Šifrování selhalo\nPokračovat nešifrovaně?\nHotovo\nKonec pauzy\n");
  std::fclose(out);
}

}  // namespace
