// The dispatch of single commands and the local commands, run through the real interpreter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <stdexcept>

#include "interp_harness.h"
#include "log/date_time_text.h"
#include "platform/ini_file.h"

using interp_test::kFalse;
using interp_test::kTrue;
using interp_test::RunFixture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The causes of the commands that failed, as the run hands them to whoever records it.
class CauseRecorder : public TRunObserver {
 public:
  std::vector<std::string> Causes;  // "description: cause"
  void CommandDone(const TPrikaz& c, const TCommandResult& result) override {
    if (!result.Succeeded() && !result.Cause.empty())
      Causes.push_back(c.Description + ": " + result.Cause);
  }
  void MessagePass() override {}
};

// The false C1 skips its end E1, so "Konec" is not logged. The pause then succeeds and C2 is true;
// C3, nested inside it, is true as well because a condition leaves the last result as it was. The
// ends of true blocks are logged, inner one first.
TEST(Dispatch, UnbuiltKindFailsClearlyAndConditionsSeeTheLastResultOfAnotherKind) {
  RunFixture f;
  f.LoadLines({
      "Prikaz_D=1;Stáhni;1;a.txt;b.txt",
      "Prikaz_C1=5;Po stažení;1;;;;;;0;0",
      "Prikaz_E1=6;Konec;1",
      "Prikaz_R=14;Smaž vzdálený;1;;x.txt",
      "Prikaz_P=4;Pauza nula;1",
      "Prikaz_C2=5;Po pauze;1;;;;;;0;0",
      "Prikaz_C3=5;Po podmínce;1;;;;;;0;0",
      "Prikaz_E3=6;Konec 3;1",
      "Prikaz_E2=6;Konec 2;1",
  });
  f.Run();
  EXPECT_THAT(f.Condensed(),
              ElementsAre("== Stáhni",
                          "Neúspěšně. Příkaz typu 1 (Download souboru) tento program zatím neumí "
                          "provést.<br>",
                          "== Po stažení", kFalse, "== Smaž vzdálený",
                          "Neúspěšně. Příkaz typu 14 tento program zatím neumí provést.<br>",
                          "== Pauza nula", "== Po pauze", kTrue, "== Po podmínce", kTrue,
                          "== Konec 3", "== Konec 2"));
  EXPECT_THAT(f.Ui.Status, Contains("Konec pauzy"));
}

// Which kinds start from a false result: a handler that does nothing leaves it false for them
// and leaves the previous command's true for the others.
// The result before (a successful pause) never shows through: LastResult is what the
// handler returns, for every kind the owner registers.
TEST(Dispatch, TheHandlersOutcomeBecomesTheResult) {
  for (int kind : {1, 2, 3, 9, 10, 13, 14, 15}) {
    for (TCommandOutcome outcome : {TCommandOutcome::Succeeded, TCommandOutcome::Failed}) {
      SCOPED_TRACE(kind);
      RunFixture f;
      // The pause leaves a true result behind, so the Failed round proves that the handler's
      // outcome replaces it.
      f.LoadLines({"Prikaz_P=4;Pauza;1", "Prikaz_X=" + std::to_string(kind) + ";Příkaz;1"});
      std::string seen;
      f.Interp.Handlers.Register(kind, [&](const TPrikaz& c, TCommandContext&) {
        seen = c.Name;
        return outcome;
      });
      f.Run();
      EXPECT_EQ(seen, "X");
      EXPECT_EQ(f.Interp.LastResult, outcome == TCommandOutcome::Succeeded);
    }
  }
}

TEST(Dispatch, ErrorsInsideACommandEndItAsAFailureAndTheRunGoesOn) {
  RunFixture f;
  f.LoadLines({"Prikaz_L=3;Odkaz;1;stranka.asp", "Prikaz_C=5;Výsledek;1;;;;;;0;0",
               "Prikaz_E=6;Konec;1", "Prikaz_N=0;Dál;1"});
  f.Interp.Handlers.Register(pk_Link, [](const TPrikaz&, TCommandContext& ctx) {
    // Set to true before the throw, to show that the exception overrides a result the handler has
    // already reported.
    ctx.SetResult(true);
    throw std::runtime_error("spojení spadlo");
    // Never reached, but it gives the lambda its return type; without it the type would be void
    // and not fit a handler.
    return TCommandOutcome::Failed;
  });
  f.Run();
  // The false result makes the condition skip "Konec", and the run carries on with the command
  // after it.
  EXPECT_THAT(f.Condensed(), ElementsAre("== Odkaz", "== Výsledek", kFalse, "== Dál"));
}

// One row of the retry table; name becomes the test's suffix, and log holds the lines expected
// after the command's title.
struct RetryCase {
  const char* name;
  int retries;  // attempts that ask for another one before the handler succeeds
  std::vector<std::string> log;
  bool result;
};

class UploadRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(UploadRetry, AttemptsAreNumberedAndEndAfterTheEleventh) {
  const RetryCase& c = GetParam();
  RunFixture f;
  f.LoadLines({"Prikaz_U=2;Odešli;1;data\\a.txt;a.txt"});
  int calls = 0;
  f.Interp.Handlers.Register(pk_Upload, [&](const TPrikaz&, TCommandContext&) {
    // With retries = 2, calls 1 and 2 ask for another attempt and call 3 succeeds, which gives
    // three numbered lines.
    if (++calls <= c.retries) return TCommandOutcome::Retry;
    return TCommandOutcome::Succeeded;
  });
  f.Run();
  // The title is logged once, however many attempts follow.
  std::vector<std::string> expected = {"== Odešli"};
  expected.insert(expected.end(), c.log.begin(), c.log.end());
  EXPECT_THAT(f.Condensed(), ElementsAreArray(expected));
  EXPECT_EQ(f.Interp.LastResult, c.result);
}

// The log lines of attempts 1 to n, in order.
std::vector<std::string> Attempts(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(std::to_string(i) + ". pokus<br>");
  return out;
}

// Ten retries are the limit: the eleventh attempt may still succeed. A handler that keeps asking
// is also stopped after eleven, with a closing message and a false result, so the 1000 is never
// reached.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, UploadRetry,
    ::testing::Values(RetryCase{"FirstAttempt", 0, Attempts(1), true},
                      RetryCase{"ThirdAttempt", 2, Attempts(3), true},
                      RetryCase{"EleventhAttempt", 10, Attempts(11), true},
                      RetryCase{"GivesUp", 1000,
                                [] {
                                  auto l = Attempts(11);
                                  l.push_back("Nelze dokončit upload souboru data\\a.txt<br>");
                                  return l;
                                }(),
                                false}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// The editor's menu stays usable during a run: a script opened while an upload waits replaces
// every command, and the upload still works on (and logs) the command it started with.
TEST(Dispatch, ScriptReplacedDuringACommandLeavesTheRunningCommandWhole) {
  RunFixture f;
  f.LoadLines({"Prikaz_U=2;Odešli;1;data\\puvodni.txt;a.txt"});
  std::vector<std::string> sources;
  f.Interp.Handlers.Register(pk_Upload, [&](const TPrikaz& c, TCommandContext&) {
    sources.push_back(c.Strings[0]);
    // Happens on each attempt, so from the second one on the loaded script no longer contains the
    // running command. A dispatcher holding a reference into the script would then read the new
    // name or freed memory.
    f.LoadLines({"Prikaz_N=2;Nový;1;data\\novy-a-delsi-nazev-souboru.txt;b.txt"});
    return TCommandOutcome::Retry;
  });
  f.Run();
  // Exactly eleven calls, all with the old name: the upload in the new script is not run after the
  // old one gives up.
  EXPECT_EQ(sources, std::vector<std::string>(11, "data\\puvodni.txt"));
  // Stops here if the log is empty, because back() on an empty container is undefined.
  ASSERT_FALSE(f.Log.Items().empty());
  EXPECT_EQ(f.Log.Items().back(), "Nelze dokončit upload souboru data\\puvodni.txt<br>");
}

TEST(Dispatch, DialUpConditionAsksTheRunsDialUpService) {
  struct Case {
    const char* name;
    int present;  // -1: no dial-up support
    const char* line;
  };
  // The last field of the line, 1, selects the dial-up question; 0 in the other tests asks for the
  // last result. With no hook installed the answer is false.
  for (const Case& c : {Case{"none", -1, kFalse}, Case{"down", 0, kFalse}, Case{"up", 1, kTrue}}) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.LoadLines({"Prikaz_C=5;Je spojení;1;;;;;;0;1"});
    if (c.present >= 0) f.Services.IsDialUpConnectionPresentHook = [&] { return c.present == 1; };
    f.Run();
    EXPECT_THAT(f.Condensed(), ElementsAre("== Je spojení", c.line));
  }
}

TEST(Pause, NegativeSecondsCountDownAndEndWithSuccess) {
  RunFixture f;
  // The seconds are the first number after the five text fields. The sign does not change the
  // length: -1 waits one second.
  f.LoadLines({"Prikaz_P=4;Pauza;1;;;;;;-1", "Prikaz_C=5;Výsledek;1;;;;;;0;0"});
  const auto start = std::chrono::steady_clock::now();
  f.Run();
  // Slightly under a second, to allow for the pause measuring time with another clock or coarser
  // ticks.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
  EXPECT_THAT(f.Condensed(), ElementsAre("== Pauza", "== Výsledek", kTrue));
  // The status line: cleared by the dispatcher, the pause's texts, each countdown text once.
  EXPECT_THAT(f.Ui.Status, ElementsAre("", "Pauza 1 sekund", "Pauza 1 sekund, zbývá 1 sekund",
                                       "Pauza 1 sekund, zbývá 0 sekund", "Konec pauzy", ""));
}

// Seconds whose milliseconds do not fit the tick count are refused at once, never waited out.
TEST(Pause, OutOfRangeSecondsFailAtOnceWithAMessage) {
  // 2147483 s is 2147483000 ms and still fits a signed 32-bit count, whose maximum is 2147483647;
  // 2147484 s is the first that does not. -2147483648 has no positive counterpart in 32 bits, so
  // its magnitude needs a wider type.
  for (const char* seconds : {"-2147483648", "2147483647", "2147484"}) {
    SCOPED_TRACE(seconds);
    RunFixture f;
    f.LoadLines(
        {std::string("Prikaz_P=4;Pauza;1;;;;;;") + seconds, "Prikaz_C=5;Výsledek;1;;;;;;0;0"});
    const auto start = std::chrono::steady_clock::now();
    f.Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The message shows the magnitude, so the minus sign is cut off before comparing.
    const std::string shown = std::string(seconds).substr(seconds[0] == '-' ? 1 : 0);
    const std::string refused =
        "Pauza " + shown + " sekund je mimo povolený rozsah 0 až 2147483 sekund.";
    EXPECT_THAT(f.Condensed(),
                ElementsAre("== Pauza", "Neúspěšně. " + refused + "<br>", "== Výsledek", kFalse));
    EXPECT_THAT(f.Ui.Status, Contains(refused));
  }
}

TEST(IniWrite, ValuesTimeAndConditionsInTheProgramFolder) {
  RunFixture f;
  testing_support::WriteFileBytes(f.Home.Path() / "existuje.txt", "x");
  // Fields: file; section; key; value; condition path; ...; Ints[1] = condition kind;
  // Flags[0] = current time, Flags[1] = conditional, Flags[2] = negated.
  f.LoadLines({
      "Prikaz_1=11;Hodnota;1;stav.ini;Stav;Hodnota;Řádek",
      "Prikaz_2=11;Čas;1;stav.ini;Stav;Cas;nepouzito;;0;0;0;0;0;1",
      "Prikaz_3=11;Nesplněná;1;stav.ini;Stav;Ne;x;chybi.txt;0;2;0;0;0;0;1",
      "Prikaz_4=5;Výsledek;1;;;;;;0;0",
      "Prikaz_5=6;Konec;1",
      "Prikaz_6=11;Negace;1;stav.ini;Stav;Negace;ano;chybi.txt;0;2;0;0;0;0;1;1",
      "Prikaz_7=11;Existuje;1;stav.ini;Stav;Existuje;ano;existuje.txt;0;258;0;0;0;0;1",
  });
  // The command takes its time somewhere between these two readings. The text may change once
  // during the run, so matching either one is accepted.
  const std::string before = CurrentDateTimeText();
  f.Run();
  const std::string after = CurrentDateTimeText();
  // The unmet condition of Prikaz_3 writes nothing yet counts as success, which is why the result
  // that follows is true.
  EXPECT_THAT(f.Condensed(), ElementsAre("== Hodnota", "== Čas", "== Nesplněná", "== Výsledek",
                                         kTrue, "== Konec", "== Negace", "== Existuje"));
  TMyIniFIle ini(f.Home / "stav.ini");
  EXPECT_EQ(ini.ReadString("Stav", "Hodnota", "?"), "Řádek");
  // The current-time flag replaces the value field, so "nepouzito" must not reach the file.
  const std::string when = ini.ReadString("Stav", "Cas", "?");
  EXPECT_TRUE(when == before || when == after) << when;
  EXPECT_FALSE(ini.ValueExists("Stav", "Ne"));
  EXPECT_EQ(ini.ReadString("Stav", "Negace", "?"), "ano");
  // Its condition kind is 258 = 256 + 2 and acts like the 2 of the other lines: the write happens
  // because existuje.txt is there.
  EXPECT_EQ(ini.ReadString("Stav", "Existuje", "?"), "ano");
  // Windows-1250 on disk.
  EXPECT_NE(testing_support::ReadFileBytes(f.Home.Path() / "stav.ini").find("\xD8\xE1\x64\x65k"),
            std::string::npos);
}

TEST(IniWrite, ReadOnlyFileIsAFailureAndStaysAsItWas) {
  RunFixture f;
  testing_support::WriteFileBytes(f.Home.Path() / "stav.ini", "[S]\r\nK=1\r\n");
  chmod((f.Home / "stav.ini").c_str(), 0444);
  f.LoadLines({"Prikaz_1=11;Zápis;1;stav.ini;S;K;2", "Prikaz_2=5;?;1;;;;;;0;0"});
  CauseRecorder causes;
  f.Interp.Observer = &causes;
  f.Run();
  EXPECT_THAT(f.Condensed(), ElementsAre("== Zápis", "== ?", kFalse));
  EXPECT_EQ(f.HomeFile("stav.ini"), "[S]\r\nK=1\r\n");
  EXPECT_THAT(causes.Causes,
              ElementsAre("Zápis: Soubor " + (f.Home / "stav.ini") + " je jen pro čtení."));
}

TEST(DeleteLocalFile, MissingIsSuccessReadOnlyIsFailure) {
  RunFixture f;
  testing_support::WriteFileBytes(f.Home.Path() / "smaz.txt", "x");
  testing_support::WriteFileBytes(f.Home.Path() / "chraneny.txt", "x");
  chmod((f.Home / "chraneny.txt").c_str(), 0444);
  f.LoadLines({
      "Prikaz_1=12;Existující;1;smaz.txt",
      "Prikaz_2=5;?;1;;;;;;0;0",
      "Prikaz_3=6;;1",
      "Prikaz_4=12;Chybějící;1;smaz.txt",
      "Prikaz_5=5;?;1;;;;;;0;0",
      "Prikaz_6=6;;1",
      "Prikaz_7=12;Jen pro čtení;1;chraneny.txt",
      "Prikaz_8=5;?;1;;;;;;0;0",
      "Prikaz_9=6;;1",
  });
  CauseRecorder causes;
  f.Interp.Observer = &causes;
  f.Run();
  EXPECT_THAT(causes.Causes, ElementsAre("Jen pro čtení: Soubor " + (f.Home / "chraneny.txt") +
                                         " nelze odstranit: je jen pro čtení."));
  EXPECT_THAT(f.Condensed(), ElementsAre("== Existující", "== ?", kTrue, "== ", "== Chybějící",
                                         "== ?", kTrue, "== ", "== Jen pro čtení", "== ?", kFalse));
  EXPECT_FALSE(f.HomeExists("smaz.txt"));
  EXPECT_TRUE(f.HomeExists("chraneny.txt"));
}

}  // namespace
