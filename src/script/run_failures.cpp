#include "script/run_failures.h"

#include "script/command_table.h"

void TRunFailures::Reset() {
  pending_ = false;
  counted_ = false;
}

bool TRunFailures::Counts(int kind) {
  return KindFailureCounts(kind);
}

bool TRunFailures::TestsResult(const TPrikaz& c) {
  return (c.Kind == pk_Condition || c.Kind == pk_Loop) && (c.Ints[1] & 0xFF) == 0;
}

void TRunFailures::BeforeCommand(const TPrikaz& next) {
  if (!pending_) return;
  pending_ = false;
  if (!TestsResult(next)) counted_ = true;
}

void TRunFailures::AfterCommand(const TPrikaz& done, bool result) {
  if (Counts(done.Kind) && !result) pending_ = true;
}
