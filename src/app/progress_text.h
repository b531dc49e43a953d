#pragma once

#include <string>

#include "platform/user_interface.h"

// A progress report of a transfer as the transfers give it: kind 0 bytes sent, 1 bytes
// received, 2 number of the batch line, anything else a step of a connection or a page call.
struct TProgressReport {
  int Kind = 0;
  long long Value = 0;
  std::string FileName;    // as the transfer names it, with its path
  long long FileSize = 0;  // size of the file being transferred (the FTP client's Size)
  int BatchCount = 0;      // lines of the running batch
  std::string StatusLine;  // the current status line, for the other kinds
};

// The text the current progress panel shows for a report; empty when nothing is shown (an
// upload's first 1024 bytes).
std::string ProgressText(const TProgressReport& report);

// The same report with its figures, for a display that draws its own progress line.
UiHost::TransferProgress TransferProgressOf(const TProgressReport& report);
