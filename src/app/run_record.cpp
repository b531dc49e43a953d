#include "app/run_record.h"

#include <algorithm>
#include <utility>

void TRunRecord::Add(TCommandRecord command) {
  if (Commands.size() < kKeptCommands) {
    Commands.push_back(std::move(command));
    return;
  }
  auto [at, added] = totalsIndex_.try_emplace(command.Name, Totals.size());
  if (added) Totals.push_back(TCommandTotals{command.Name});
  TCommandTotals& totals = Totals[at->second];
  ++totals.Runs;
  if (!command.Result) ++totals.Failures;
  totals.Bytes += command.Bytes;
  totals.Seconds += command.Seconds;
  ++Folded;
}

void TByteCount::Progress(const std::string& fileName, long long bytesSoFar) {
  if (fileName != file_) {
    done_ += current_;
    file_ = fileName;
    current_ = 0;
  }
  current_ = std::max(current_, bytesSoFar);
}
