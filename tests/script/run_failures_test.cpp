// What a failed command reports as its cause: the lines of its own log that say what went wrong.
#include <gtest/gtest.h>

#include <string>

#include "log/my_log.h"
#include "script/run_failures.h"

namespace {

TEST(CommandCause, TheLinesThatSayWhatWentWrongOutlastTheOthers) {
  TMyLog log;
  TCommandLogCapture capture(log);
  capture.Add("Zdroj : a.txt<br>");
  capture.Add("Neúspěšně. Soubor a.txt nebyl nalezen<br>");
  // A batch over several connections writes the blocks of the lines that ended later after it.
  for (int i = 0; i < 40; ++i) capture.Add("Úspěšně dokončil odesílání souboru f.txt<br>");
  EXPECT_EQ(capture.Cause(), "Neúspěšně. Soubor a.txt nebyl nalezen");
}

TEST(CommandCause, WithoutSuchALineTheLastLineSpeaks) {
  TMyLog log;
  TCommandLogCapture capture(log);
  capture.Add("Server : shop<br>");
  capture.Add("Odpověď 500<br>");
  EXPECT_EQ(capture.Cause(), "Odpověď 500");
}

}  // namespace
