#include <gtest/gtest.h>

#include "app/progress_text.h"
#include "app/run_outcome.h"

namespace {

// The exit status a scheduler acts on: a stop wins over a failed group, and a failed group
// counts only in a script that has groups.
TEST(RunOutcome, StatusFollowsHowTheRunEnded) {
  const struct {
    bool abort, notStarted, hasGroups, overall;
    TRunOutcome expected;
  } cases[] = {
      {false, false, true, true, TRunOutcome::Success},
      {false, false, false, false, TRunOutcome::Success},
      {false, false, true, false, TRunOutcome::GroupFailed},
      {true, false, true, true, TRunOutcome::Stopped},
      {true, false, true, false, TRunOutcome::Stopped},
      {false, true, false, true, TRunOutcome::Stopped},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunOutcomeOf({c.abort, c.notStarted, c.hasGroups, c.overall}), c.expected)
        << c.abort << c.notStarted << c.hasGroups << c.overall;
  }
  EXPECT_EQ(RunOutcomeText(TRunOutcome::GroupFailed),
            "Výměna dat skončila, některá skupina akcí selhala. (stav 3)");
}

// The progress panel's texts: an upload's first KiB shows nothing, names lose their path.
TEST(ProgressText, FormatsEachKind) {
  const struct {
    TProgressKind kind;
    long long value;
    const char* file;
    const char* expected;
  } cases[] = {
      {TProgressKind::Upload, 1024, "/obchod/data/a.txt", ""},
      {TProgressKind::Upload, 1025, "/obchod/data/a.txt",
       "Soubor \"a.txt\", odesláno 1025 bytů z 5000."},
      {TProgressKind::Download, 10, "texts/cenik.txt",
       "Soubor \"cenik.txt\", přijato 10 bytů z 5000."},
      {TProgressKind::BatchLine, 2, "C:\\data\\zbozi.csv",
       "Odesílá se 2. soubor z 3 - 'zbozi.csv'"},
  };
  for (const auto& c : cases) {
    TProgressReport r;
    r.Kind = c.kind;
    r.Value = c.value;
    r.FileName = c.file;
    r.FileSize = 5000;
    r.BatchCount = 3;
    EXPECT_EQ(ProgressText(r), c.expected) << static_cast<int>(c.kind) << " " << c.value;
  }
}

}  // namespace
