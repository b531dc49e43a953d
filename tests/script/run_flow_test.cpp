// Golden runs of the control flow: small scripts run by the real interpreter in a temporary
// program folder, checked against the exchange log they leave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "interp_harness.h"
#include "platform/files.h"

using interp_test::kFalse;
using interp_test::kTrue;
using interp_test::RunFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs with the current folder elsewhere: relative names must land in the program folder.
class InOtherFolder {
 public:
  InOtherFolder() : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(elsewhere_.Path());
  }
  ~InOtherFolder() { std::filesystem::current_path(old_); }
  bool Holds(const std::string& name) const {
    return std::filesystem::exists(elsewhere_.Path() / name);
  }

 private:
  testing_support::TempDir elsewhere_;
  std::filesystem::path old_;
};

TEST(RunFlow, ConditionsWithAndWithoutNegationAndTheirFiles) {
  RunFixture f;
  testing_support::WriteFileBytes(f.Home.Path() / "znacka.ini", "[Stara]\r\nx=1\r\n");
  f.LoadGolden("conditions.osf");
  InOtherFolder cwd;
  f.Run();
  EXPECT_THAT(f.Condensed(),
              ElementsAre("== Smaž značku", "== Existuje značka", kFalse, "== Neexistuje značka",
                          kFalse, "== Zapiš značku", "== Konec 2", "== Existuje značka", kTrue,
                          "== Běží", "== Konec 3", "== Výsledek předchozího", kTrue,
                          "== Zápis do chybějící složky", "== Konec 4", "== Druh 258 je druh 2",
                          kTrue, "== Výsledek po podmínce", kFalse, "== Konec 5", "== Poslední"));
  // The old marker was deleted before the negated condition wrote the new one.
  EXPECT_EQ(f.HomeFile("znacka.ini"), "[Sekce]\r\nKlic=Hodnota\r\n");
  EXPECT_FALSE(f.HomeExists("chybi"));
  EXPECT_FALSE(cwd.Holds("znacka.ini"));
  // Nothing left open.
  EXPECT_EQ(f.Interp.CondStack, nullptr);
  EXPECT_EQ(f.Interp.LoopStack, nullptr);
}

TEST(RunFlow, LoopsCountTheirPassesAndKeepTheNestingWhenTheyDoNotRun) {
  RunFixture f;
  f.LoadGolden("loops.osf");
  f.Run();
  std::vector<std::string> expected;
  auto add = [&](std::initializer_list<const char*> lines) {
    for (const char* l : lines) expected.push_back(std::string("== ") + l);
  };
  // At most 3 passes; the fourth visit of the loop command finds it spent.
  for (int i = 0; i < 3; ++i) add({"Třikrát", "Průchod", "Konec cyklu"});
  add({"Třikrát"});
  // False from the start: no pass.
  add({"Nikdy"});
  // A loop inside a false condition: nothing of it runs.
  add({"Nepravda"});
  expected.push_back(kFalse);
  // The inner loop counts afresh on every pass of the outer one.
  for (int outer = 0; outer < 2; ++outer) {
    add({"Vnější"});
    add({"Vnitřní", "Tělo", "Konec vnitřního", "Vnitřní", "Tělo", "Konec vnitřního", "Vnitřní"});
    add({"Konec vnějšího"});
  }
  add({"Vnější"});
  // Zero passes allowed: the body never runs.
  add({"Nula průchodů", "Hotovo"});
  EXPECT_THAT(f.Condensed(), ElementsAreArray(expected));
}

struct RangeCase {
  const char* name;
  const char* stopAt;
  const char* continueFrom;
  std::vector<std::string> executed;
};

class RunRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RunRange, RunsOnlyTheSelectedCommands) {
  const RangeCase& c = GetParam();
  RunFixture f;
  f.LoadGolden("range.osf");
  f.Interp.StopAt = c.stopAt;
  f.Interp.ContinueFrom = c.continueFrom;
  f.Run();
  std::vector<std::string> expected;
  for (const auto& e : c.executed) expected.push_back("== " + e);
  EXPECT_THAT(f.Condensed(), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Golden, RunRange,
    ::testing::Values(RangeCase{"Whole", "", "", {"A", "B", "C", "D", "E"}},
                      RangeCase{"StopAtExcludesItselfAndTheRest", "C", "", {"A", "B"}},
                      RangeCase{"StopAtFirstRunsNothing", "A", "", {}},
                      RangeCase{"ContinueFromRunsItselfAndTheRest", "", "C", {"C", "D", "E"}},
                      RangeCase{"BothLeaveAGap", "B", "D", {"A", "D", "E"}},
                      RangeCase{
                          "ContinueFromBeforeStopAtIsNeverReached", "D", "B", {"A", "B", "C"}},
                      RangeCase{"UnknownStopAtRunsAll", "X", "", {"A", "B", "C", "D", "E"}},
                      RangeCase{"UnknownContinueFromRunsNothing", "", "X", {}},
                      RangeCase{"NamesKeepTheirLetterCase", "c", "", {"A", "B", "C", "D", "E"}}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// The loop command lies before the range, so its end finds no open loop: the end closes its
// block and the run goes on instead of jumping to the top of the script.
TEST(RunFlow, ContinueFromInsideALoopBodyDoesNotRestartTheScript) {
  RunFixture f;
  f.LoadGolden("range_loop.osf");
  f.Interp.ContinueFrom = "In";
  f.Run();
  EXPECT_THAT(f.Condensed(), ElementsAre("== Uvnitř", "== Konec cyklu", "== Za cyklem"));
}

TEST(RunFlow, UnbalancedScriptRunsThroughAndLeavesNothingOpen) {
  RunFixture f;
  f.LoadGolden("unbalanced.osf");
  const std::vector<std::string> expected = {"== Konec navíc",
                                             "== Konec cyklu navíc",
                                             "== Po koncích",
                                             "== Tělo vypnutého cyklu",
                                             "== Konec vypnutého cyklu",
                                             "== Otevřená podmínka",
                                             kFalse};
  f.Run();
  EXPECT_THAT(f.Condensed(), ElementsAreArray(expected));
  EXPECT_EQ(f.Interp.CondStack, nullptr);
  EXPECT_EQ(f.Interp.LoopStack, nullptr);
  // What the first run left open does not reach the second.
  f.Run();
  EXPECT_THAT(f.Condensed(), ElementsAreArray(expected));
}

TEST(RunFlow, StopDuringAPauseEndsItAtOnceAndNoFurtherCommandStarts) {
  RunFixture f;
  f.LoadGolden("stop.osf");
  bool networkAborted = false;
  f.Services.AbortNetworkHook = [&] { networkAborted = true; };
  int passes = 0;
  f.Ui.OnPump = [&] {
    // The user presses Stop a few passes into the pause.
    if (f.Interp.Running() && !f.Ui.Status.empty() &&
        f.Ui.Status.back().find("zbývá") != std::string::npos && ++passes == 3)
      f.Interp.RunOrStop();
  };
  const auto start = std::chrono::steady_clock::now();
  f.Run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_THAT(f.Condensed(), ElementsAre("== Dlouhá pauza"));
  EXPECT_TRUE(networkAborted);
  EXPECT_FALSE(f.Interp.LastResult);
  EXPECT_THAT(f.Ui.Status, Not(::testing::Contains("Konec pauzy")));
  EXPECT_THAT(f.Ui.Status, ::testing::Contains("Pauza 30 sekund, zbývá 29 sekund"));
  EXPECT_EQ(f.Ui.Status.back(), "Přerušeno");
  EXPECT_FALSE(f.Interp.Running());
}

TEST(RunFlow, ExchangeLogFileHoldsTheRunExactlyAndTheNextRunBacksItUp) {
  RunFixture f;
  f.Log.SaveToFile = true;
  f.LoadGolden("range.osf");
  f.Interp.StopAt = "B";
  f.Run();
  std::string first;
  for (const auto& l : f.Log.Items()) first += l;
  EXPECT_EQ(f.HomeFile("Tranzo.log.htm"), first);
  EXPECT_EQ(first.find_first_of("\r\n"), std::string::npos);
  EXPECT_FALSE(f.Log.Opened());

  f.Interp.StopAt = "";
  f.Run();
  EXPECT_EQ(f.HomeFile(BackupFileName("Tranzo.log.htm")), first);
  EXPECT_THAT(f.HomeFile("Tranzo.log.htm"), HasSubstr(">E</font>"));
}

}  // namespace
