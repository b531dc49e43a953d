/*
 * Keeps a run's first commands one by one, folds later ones into totals by name, and counts
 * transferred bytes file by file.
 */
#include "app/run_record.h"

#include <algorithm>
#include <utility>

TCommandTotals& TRunRecord::TotalsOf(const std::string& name) {
  if (auto found = totalsIndex_.find(name); found != totalsIndex_.end())
    return Totals[found->second];
  if (Totals.size() >= kMaxTotals) return Others;
  // The size before the push is the new entry's index.
  totalsIndex_.emplace(name, Totals.size());
  Totals.push_back(TCommandTotals{name});
  return Totals.back();
}

void TRunRecord::Add(TCommandRecord command) {
  if (Commands.size() < kKeptCommands) {
    Commands.push_back(std::move(command));
    return;
  }
  TCommandTotals& totals = TotalsOf(command.Name);
  ++totals.Runs;
  if (!command.Result) ++totals.Failures;
  totals.Bytes += command.Bytes;
  totals.Seconds += command.Seconds;
  ++Folded;
}

void TByteCount::Progress(const std::string& fileName, long long bytesSoFar) {
  if (fileName != file_) {
    // A new name closes the previous file: 100 bytes of A, then 30 of B, give done_ 100 and
    // current_ 30.
    done_ += current_;
    file_ = fileName;
    current_ = 0;
  }
  current_ = std::max(current_, bytesSoFar);
}
