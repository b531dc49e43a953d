/*
 * Checks two steps that turn a run's end state into what a scheduler and an operator get:
 * RunOutcomeOf picks the outcome from the flags in TRunEndState, and RunOutcomeText words it,
 * using the same state to name the cause. Both tests walk tables of flag combinations, so a change
 * in precedence shows up as a failing row.
 */
#include <gtest/gtest.h>

#include "app/run_outcome.h"

namespace {

// The exit status a scheduler acts on: a stop wins over a failure; with groups the groups
// decide, without them an untested failed command does.
TEST(RunOutcome, StatusFollowsHowTheRunEnded) {
  const struct {
    // Rows are filled by position, so swapping two of these flags still compiles and quietly tests
    // another case.
    bool abort, notStarted, hasGroups, overall, commandFailed;
    TRunOutcome expected;
  } cases[] = {
      {false, false, true, true, false, TRunOutcome::Success},
      {false, false, false, false, false, TRunOutcome::Success},
      {false, false, false, true, true, TRunOutcome::GroupFailed},
      {false, false, true, true, true, TRunOutcome::Success},
      {false, false, true, false, false, TRunOutcome::GroupFailed},
      {true, false, true, true, false, TRunOutcome::Stopped},
      {true, false, false, true, true, TRunOutcome::Stopped},
      {false, true, false, true, false, TRunOutcome::Stopped},
  };
  for (const auto& c : cases) {
    // A fresh state for each row keeps flags from carrying over. Row 4 has a failed command but
    // groups that ended well, so it expects Success; row 3 has the same failure without groups and
    // expects GroupFailed.
    TRunEndState state;
    state.AbortRequested = c.abort;
    state.NotStarted = c.notStarted;
    state.HasGroups = c.hasGroups;
    state.OverallResult = c.overall;
    state.CommandFailed = c.commandFailed;
    EXPECT_EQ(RunOutcomeOf(state), c.expected)
        << c.abort << c.notStarted << c.hasGroups << c.overall << c.commandFailed;
  }
  // Without a state the text cannot name a group and stays general.
  EXPECT_EQ(RunOutcomeText(TRunOutcome::GroupFailed),
            "Výměna dat skončila, některá skupina akcí selhala. (stav 3)");
  TRunEndState groups;
  groups.HasGroups = true;
  // Two names take the plural wording, quoted and joined by a comma in vector order; a single name
  // takes the singular, as in the last row of the next test.
  groups.FailedGroups = {"Ceník", "Objednávky"};
  EXPECT_EQ(RunOutcomeText(TRunOutcome::GroupFailed, groups),
            "Výměna dat skončila, selhaly skupiny akcí: \"Ceník\", \"Objednávky\". (stav 3)");
}

// Status 3 names what failed: the commands, the groups, or only the exchange log's file.
TEST(RunOutcome, FailedRunTextNamesWhatFailed) {
  const struct {
    // The log failure is named only when nothing else failed: rows 2 and 5 set it too, yet expect
    // the command or the group in the text.
    bool hasGroups, overall, commandFailed, logFailed;
    std::vector<std::string> failedGroups;
    const char* expected;
  } cases[] = {
      {false, true, true, false, {}, "Výměna dat skončila, některý příkaz selhal. (stav 3)"},
      {false, true, true, true, {}, "Výměna dat skončila, některý příkaz selhal. (stav 3)"},
      {false,
       true,
       false,
       true,
       {},
       "Výměna dat skončila, protokol výměny dat nelze zapsat. (stav 3)"},
      {true,
       true,
       false,
       true,
       {},
       "Výměna dat skončila, protokol výměny dat nelze zapsat. (stav 3)"},
      {true,
       false,
       false,
       true,
       {"Ceník"},
       "Výměna dat skončila, selhala skupina akcí: \"Ceník\". (stav 3)"},
  };
  for (const auto& c : cases) {
    TRunEndState state;
    state.HasGroups = c.hasGroups;
    state.OverallResult = c.overall;
    state.CommandFailed = c.commandFailed;
    state.LogFileFailed = c.logFailed;
    state.FailedGroups = c.failedGroups;
    // The outcome is checked before its wording, since an unwritable log alone must already give
    // status 3, even with OverallResult true.
    ASSERT_EQ(RunOutcomeOf(state), TRunOutcome::GroupFailed) << c.expected;
    EXPECT_EQ(RunOutcomeText(TRunOutcome::GroupFailed, state), c.expected);
  }
}

}  // namespace
