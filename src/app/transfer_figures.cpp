/*
 * Turns the byte counts of a progress report into the short texts that progress displays show.
 * TransferFiguresOf puts the size, percent and duration helpers together in one struct and leaves
 * empty what cannot be computed yet, while ProgressText builds a whole sentence from the same kind
 * of report. Results depend on the arguments alone; nothing is kept between reports.
 */
#include "app/transfer_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "util/file_names.h"
#include "util/text.h"

namespace {

// Gives -1 when the total is not known. The cap at 99 also holds where a huge value just below its
// total would equal it once both are doubles.
int PercentOf(long long value, long long total) {
  if (total <= 0) return -1;
  if (value >= total) return 100;
  if (value <= 0) return 0;
  // Rounded down: a file at 99.7 % is not shown as done.
  return std::min(99, static_cast<int>(std::floor(static_cast<double>(value) * 100.0 /
                                                  static_cast<double>(total))));
}

}  // namespace

std::string ByteSizeText(long long n) {
  char buffer[32];
  if (n < 1024) return std::to_string(n) + " B";
  if (n < 1024 * 1024)
    std::snprintf(buffer, sizeof buffer, "%.1f KiB", n / 1024.0);
  else if (n < 1024LL * 1024 * 1024)
    std::snprintf(buffer, sizeof buffer, "%.1f MiB", n / (1024.0 * 1024));
  else
    std::snprintf(buffer, sizeof buffer, "%.2f GiB", n / (1024.0 * 1024 * 1024));
  return buffer;
}

std::string DurationText(long long seconds) {
  char buffer[32];
  if (seconds >= 3600)
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  else
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", seconds / 60, seconds % 60);
  return buffer;
}

TTransferFigures TransferFiguresOf(const TRunProgress& p, long long startValue, double seconds) {
  TTransferFigures f;
  f.Done = ByteSizeText(p.Done);
  if (p.Total > 0) f.Total = ByteSizeText(p.Total);
  f.Percent = PercentOf(p.Done, p.Total);
  if (f.Percent >= 0) f.PercentText = std::to_string(f.Percent) + " %";
  // Only bytes moved since startValue count, and the test on Done keeps rate above zero for the
  // division below. Resumed at 1 MiB and now at 3 MiB after 2 seconds, the rate is 1.0 MiB/s; with
  // a total of 10 MiB, Left is 0:07.
  if (seconds >= kRateMeasuredAfterSeconds && p.Done > startValue) {
    const double rate = (p.Done - startValue) / seconds;
    f.Rate = ByteSizeText(static_cast<long long>(rate)) + "/s";
    if (p.Total > p.Done)
      f.Left = DurationText(static_cast<long long>((p.Total - p.Done) / rate + 0.5));
  }
  return f;
}

std::string BatchPositionOf(const TRunProgress& p) {
  return std::to_string(p.Done) + "/" + std::to_string(p.Total);
}

std::string ShownFileName(const std::string& fileName) {
  return ExtractFileName(Replace(fileName, "/", "\\"));
}

std::string ProgressText(const TRunProgress& p) {
  const std::string name = ShownFileName(p.File);
  switch (p.Kind) {
    case TProgressKind::Upload:
      // The first block of an upload is not worth a line of its own.
      if (p.Done <= 1024) return {};
      return "Soubor \"" + name + "\", odesláno " + IntToStr(p.Done) + " bytů z " +
             IntToStr(p.Total) + ".";
    case TProgressKind::Download:
      return "Soubor \"" + name + "\", přijato " + IntToStr(p.Done) + " bytů z " +
             IntToStr(p.Total) + ".";
    // For this kind Done and Total count lines of the batch, not bytes.
    case TProgressKind::BatchLine:
      return "Odesílá se " + IntToStr(p.Done) + ". soubor z " + IntToStr(p.Total) + " - '" + name +
             "'";
  }
  return {};
}
