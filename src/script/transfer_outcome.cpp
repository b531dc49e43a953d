/*
 * Turns transfer results into the text that says why a command failed. Add counts each outcome and
 * keeps the first failures, SortByLine can put those in line order, and the tally's Cause joins
 * their own Cause texts, which fall back on TransferEndName when an outcome has no Text.
 */
#include "script/transfer_outcome.h"

#include <algorithm>
#include <utility>

#include "util/text.h"

std::string TTransferOutcome::Cause() const {
  if (Done()) return {};
  const std::string reason = Text.empty() ? std::string(TransferEndName(End)) : Text;
  // A local error names its file already.
  if (File.empty() || reason.find(File) != std::string::npos) return reason;
  return File + ": " + reason;
}

void TTransferTally::Add(TTransferOutcome outcome) {
  // Failed transfers add their bytes too, so this is traffic, not the size of what arrived.
  Bytes += outcome.Bytes;
  if (outcome.Done()) {
    ++Done;
    return;
  }
  ++Failed;
  if (Failures.size() < kKeptFailures) Failures.push_back(std::move(outcome));
}

void TTransferTally::SortByLine() {
  // Stable, so failures with equal Line keep the order they ended in.
  std::stable_sort(
      Failures.begin(), Failures.end(),
      [](const TTransferOutcome& a, const TTransferOutcome& b) { return a.Line < b.Line; });
}

std::string TTransferTally::Cause() const {
  std::string cause;
  for (const TTransferOutcome& failure : Failures)
    cause += (cause.empty() ? "" : "; ") + failure.Cause();
  // 15 failures with 12 kept leave 3, told as "; a 3 dalších souborů".
  const long long untold = Failed - static_cast<long long>(Failures.size());
  if (untold > 0) cause += "; a " + IntToStr(untold) + " dalších souborů";
  return cause;
}

const char* TransferEndName(TTransferEnd end) {
  switch (end) {
    case TTransferEnd::Done:
      return "přeneseno";
    case TTransferEnd::Refused:
      return "server odmítl";
    case TTransferEnd::Missing:
      return "na serveru není";
    case TTransferEnd::ConnectionLost:
      return "spojení se serverem přerušeno";
    case TTransferEnd::LimitPassed:
      return "překročen limit";
    case TTransferEnd::LocalFile:
      return "chyba lokálního souboru";
    case TTransferEnd::Stopped:
      return "přerušeno uživatelem";
  }
  return "";
}
