// The bookkeeping of action groups during real runs: which panel shows what, and the outcome
// flags the group conditions read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "interp_harness.h"

using interp_test::kFalse;
using interp_test::kTrue;
using interp_test::RunFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using PanelState = UiHost::PanelState;

namespace {

// Commands used below: kind 4 with no seconds is a pause that succeeds at once; kind 1 has no
// code in these tests and fails.
struct GroupCase {
  // Becomes the last part of the test's name, so googletest needs it unique within the suite and
  // built from letters, digits or underscores.
  const char* name;
  // Order matters. A command runs whether or not its name is in the list after the ";" of its
  // ACTION line, but only a listed one counts: in NoNameMatches the unlisted "f" fails and the
  // overall result is still true.
  std::vector<std::string> lines;
  // Compared as a whole map, so a panel missing here, or one too many, fails the case.
  std::map<int, PanelState> panels;  // at the end of the run
  // Each list below closes with -1, because the run ends with no group current. A group that is
  // jumped over has a panel state but no entry here.
  std::vector<int> currentGroups;    // every change of the current group
  bool overall;
};

class Groups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(Groups, PanelsAndOverallResult) {
  const GroupCase& c = GetParam();
  RunFixture f;
  f.LoadLines(c.lines);
  f.Run();
  EXPECT_EQ(f.Ui.Panels, c.panels);
  EXPECT_THAT(f.Ui.CurrentHistory, ElementsAreArray(c.currentGroups));
  EXPECT_EQ(f.Interp.Groups.OverallResult, c.overall);
}

// In FalseConditionJumpsOverGroups the condition in G0 is false and its end lies in G2, so G1 and
// G2 never become current: the history is 0, 3, -1 and both panels read Skipped. In
// LoopJumpingBackKeepsTheLaterGroup the loop's end in G3 jumps back to the loop command in G1, yet
// no second 1 appears in the history. NoteReportsTheUnchangedResult has a failure before the first
// group; the note does not alter that result, so the panel of the note's group shows Fail.
INSTANTIATE_TEST_SUITE_P(
    Run, Groups,
    ::testing::Values(
        GroupCase{"AllSucceed",
                  {"ACTION_0=G0;a,b", "Prikaz_a=4;A;1", "Prikaz_b=4;B;1", "ACTION_1=G1;c",
                   "Prikaz_c=4;C;1"},
                  {{0, PanelState::Success}, {1, PanelState::Success}},
                  {0, 1, -1},
                  true},
        GroupCase{"NoteReportsTheUnchangedResult",
                  {"Prikaz_f=1;Chyba;1;x;y", "ACTION_0=G0;n", "Prikaz_n=0;Poznámka;1"},
                  {{0, PanelState::Fail}},
                  {0, -1},
                  false},
        GroupCase{"NoNameMatches",
                  {"ACTION_0=G0;zz", "Prikaz_f=1;Chyba;1;x;y", "ACTION_1=G1", "Prikaz_a=4;A;1"},
                  {{0, PanelState::Skipped}, {1, PanelState::Skipped}},
                  {0, 1, -1},
                  true},
        GroupCase{"NamesMatchWithoutRegardToCase",
                  {"ACTION_0=G0;X,A", "Prikaz_x=4;X;1", "Prikaz_a=1;Chyba;1;x;y"},
                  {{0, PanelState::Fail}},
                  {0, -1},
                  false},
        GroupCase{"FalseConditionJumpsOverGroups",
                  {"ACTION_0=G0", "Prikaz_c=5;Nepravda;1;chybi.txt;;;;;0;2", "ACTION_1=G1;p",
                   "Prikaz_p=4;P;1", "ACTION_2=G2;q", "Prikaz_q=4;Q;1", "Prikaz_e=6;Konec;1",
                   "ACTION_3=G3;r", "Prikaz_r=4;R;1"},
                  {{0, PanelState::Skipped},
                   {1, PanelState::Skipped},
                   {2, PanelState::Skipped},
                   {3, PanelState::Success}},
                  {0, 3, -1},
                  true},
        GroupCase{
            "LoopJumpingBackKeepsTheLaterGroup",
            {"ACTION_0=G0;n", "Prikaz_n=4;N;1", "ACTION_1=G1;l", "Prikaz_l=7;Cyklus;1;;;;;;2;9",
             "ACTION_2=G2;m", "Prikaz_m=4;M;1", "ACTION_3=G3;e", "Prikaz_e=8;Konec;1"},
            {{0, PanelState::Success},
             {1, PanelState::Success},
             {2, PanelState::Success},
             {3, PanelState::Success}},
            {0, 1, 2, 3, -1},
            true},
        GroupCase{"SwitchedOffFirstCommandOfTheLastGroup",
                  {"ACTION_0=G0;a", "Prikaz_a=4;A;1", "ACTION_1=G1;c", "Prikaz_b=4;B;0",
                   "Prikaz_c=4;C;1"},
                  {{0, PanelState::Success}, {1, PanelState::Success}},
                  {0, 1, -1},
                  true}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// Only "a" and "b" are tracked in G0, and "a" fails first. The two conditions stand in G1 under
// names its list lacks, so they read the flags left by G0 without counting for G1. Both are false,
// and each is closed at once by a kind 6 command, so "c" still runs and G1 succeeds.
TEST(GroupRun, FailingTrackedCommandFailsTheGroupAtOnceAndFeedsTheGroupConditions) {
  RunFixture f;
  f.LoadLines({
      "ACTION_0=G0;a,b",
      "Prikaz_a=1;Chyba;1;x;y",
      "Prikaz_b=4;B;1",
      "ACTION_1=G1;c",
      "Prikaz_g=5;Výsledek skupiny;1;;;;;;0;3",
      "Prikaz_g2=6;;1",
      "Prikaz_o=5;Celkový výsledek;1;;;;;;0;4",
      "Prikaz_o2=6;;1",
      "Prikaz_c=4;C;1",
  });
  f.Run();
  // The triangle shows after the failing command; the later success does not lift it.
  ASSERT_GE(f.Ui.PanelLog.size(), 1u);
  // FakeUi writes Executing into Panels without logging it, so the first PanelLog entry is the
  // first verdict given to a panel.
  EXPECT_EQ(f.Ui.PanelLog[0], std::make_pair(0, PanelState::Fail));
  EXPECT_EQ(f.Ui.Panels[0], PanelState::Fail);
  EXPECT_EQ(f.Ui.Panels[1], PanelState::Success);
  // Once G0 is settled both the group result and the overall result are false.
  EXPECT_THAT(
      f.Condensed(),
      ElementsAre("== Chyba",
                  "Neúspěšně. Příkaz typu 1 (Download souboru) tento program zatím "
                  "neumí provést.<br>",
                  "== B", "== Výsledek skupiny", kFalse, "== Celkový výsledek", kFalse, "== C"));
  // G1, settled last, succeeded; the run as a whole did not.
  EXPECT_TRUE(f.Interp.Groups.GroupResult);
  EXPECT_FALSE(f.Interp.Groups.OverallResult);
}

// "a" and "b" are switched off by the 0 in their third field, while "x" runs but is not tracked.
// The panel must therefore show Skipped although a command of the group succeeded.
TEST(GroupRun, GroupWhoseTrackedCommandsAreAllSkippedShowsSkippedWhenTheLastIsReported) {
  RunFixture f;
  f.LoadLines({"ACTION_0=G0;a,b", "Prikaz_x=4;X;1", "Prikaz_a=4;A;0", "Prikaz_b=4;B;0",
               "Prikaz_y=14;Y;1;;y.txt"});
  std::map<int, PanelState> seen;
  // The handler copies the panels while "y" runs, after the last tracked command. Panels read
  // after the run could not tell whether Skipped was set at "b" or only at the end.
  f.Interp.Handlers.Register(pk_RemoteDelete, [&](const TPrikaz&, TCommandContext&) {
    seen = f.Ui.Panels;
    return TCommandOutcome::Succeeded;
  });
  f.Run();
  EXPECT_EQ(seen[0], PanelState::Skipped);
  EXPECT_TRUE(f.Interp.Groups.OverallResult);
}

TEST(GroupRun, ScriptWithoutGroupsTouchesNoPanel) {
  RunFixture f;
  f.LoadLines({"Prikaz_a=1;Chyba;1;x;y", "Prikaz_b=4;B;1"});
  f.Run();
  // Even a failing command reports to no panel here, and without groups the closing -1 is not sent
  // either.
  EXPECT_TRUE(f.Ui.Panels.empty());
  EXPECT_TRUE(f.Ui.CurrentHistory.empty());
}

}  // namespace
