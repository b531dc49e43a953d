#pragma once

#include <string>

#include "platform/user_interface.h"

// What a report counts, as the user interface names it: bytes sent, bytes received, or the
// number of the batch line being sent.
using TProgressKind = UiHost::TransferProgress::Kind;

// A progress report of a transfer as the transfers give it.
struct TProgressReport {
  TProgressKind Kind = TProgressKind::Upload;
  long long Value = 0;
  std::string FileName;    // as the transfer names it, with its path
  long long FileSize = 0;  // size of the file being transferred
  int BatchCount = 0;      // lines of the running batch
};

// The text the current progress panel shows for a report; empty when nothing is shown (an
// upload's first 1024 bytes).
std::string ProgressText(const TProgressReport& report);

// The same report with its figures, for a display that draws its own progress line.
UiHost::TransferProgress TransferProgressOf(const TProgressReport& report);
