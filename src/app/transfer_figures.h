#pragma once

#include <string>

#include "platform/run_event.h"

// The figures of a file in transfer, each piece formatted as every progress display shows it:
// "10.6 MiB", "19.1 MiB", "55 %", "2.1 MiB/s", "0:04". A piece that is not known yet is empty.
struct TTransferFigures {
  std::string Done;   // bytes so far
  std::string Total;  // the file's size; empty when unknown
  int Percent = -1;   // whole percent done, 100 only once everything has moved; -1: unknown
  std::string PercentText;
  std::string Rate;  // bytes a second since the transfer started; empty until measurable
  std::string Left;  // time left at that rate; empty when unknown or nothing is left
};

// A rate is measured only after this long, so that the first block does not promise a speed.
inline constexpr double kRateMeasuredAfterSeconds = 0.5;

// The figures of a byte report. startValue is where this transfer's counting began (a resumed
// transfer starts above 0) and seconds how long ago that was.
TTransferFigures TransferFiguresOf(const TRunProgress& progress, long long startValue,
                                   double seconds);

// "3/40": which line of how many a batch is sending.
std::string BatchPositionOf(const TRunProgress& progress);

// The file as the progress displays name it: its name without the path ("/" and "\\" alike).
std::string ShownFileName(const std::string& fileName);

// The text the current progress panel shows for a report; empty when nothing is shown (an
// upload's first 1024 bytes).
std::string ProgressText(const TRunProgress& progress);

// A byte count in the largest binary unit below it: "999 B", "1.5 KiB", "10.6 MiB", "1.86 GiB".
std::string ByteSizeText(long long bytes);
// "0:04", "12:30", "1:02:03".
std::string DurationText(long long seconds);
