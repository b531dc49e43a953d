/*
 * Checks the figures shown while files move: sizes, percentage, rate and time left as separate
 * pieces, then the terminal line and the panel text built for the user. The first test passes the
 * starting position and elapsed seconds in directly, whereas the terminal test drives ConsoleUi
 * with a hand-moved clock, so its reports depend on the ones before them. Expected texts are
 * compared whole, including spacing and escape sequences.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/console_ui.h"
#include "app/transfer_figures.h"

namespace {

using namespace std::chrono_literals;
using Progress = TRunProgress;

Progress Bytes(long long value, long long total, const std::string& name = "velky.bin") {
  Progress p;
  p.Kind = TProgressKind::Upload;
  p.Done = value;
  p.Total = total;
  p.File = name;
  return p;
}

// The pieces of one report: units, rounding, and what is left out while unknown.
TEST(TransferFigures, PiecesOfAReport) {
  // The percentage is cut, not rounded, so 19999999 of 20000000 stays at 99. The rate divides what
  // moved since start by the seconds: 11141120 / 5 is 2228224 bytes, or 2.1 MiB/s. The 8858880
  // bytes left then need 3.98 s, rounded to 0:04. A percentage of -1 marks an unknown size.
  const struct {
    const char* name;
    long long value, total, start;
    double seconds;
    const char* done;
    const char* size;
    int percent;
    const char* rate;
    const char* left;
  } cases[] = {
      {"at_start", 0, 4 << 20, 0, 0, "0 B", "4.0 MiB", 0, "", ""},
      {"too_soon_for_a_rate", 1 << 20, 4 << 20, 0, 0.4, "1.0 MiB", "4.0 MiB", 25, "", ""},
      {"twenty_mb", 11141120, 20000000, 0, 5, "10.6 MiB", "19.1 MiB", 55, "2.1 MiB/s", "0:04"},
      {"two_gb", 1500000000, 2000000000, 0, 15, "1.40 GiB", "1.86 GiB", 75, "95.4 MiB/s", "0:05"},
      {"past_2_31", 3000000000LL, 4294967296LL + 5, 0, 3000, "2.79 GiB", "4.00 GiB", 69,
       "976.6 KiB/s", "21:35"},
      {"hours_left", 1 << 20, 10LL << 30, 0, 1, "1.0 MiB", "10.00 GiB", 0, "1.0 MiB/s", "2:50:39"},
      {"almost_done_is_not_done", 19999999, 20000000, 0, 1, "19.1 MiB", "19.1 MiB", 99,
       "19.1 MiB/s", "0:00"},
      {"done", 20000000, 20000000, 0, 1, "19.1 MiB", "19.1 MiB", 100, "19.1 MiB/s", ""},
      {"size_unknown", 5000, 0, 0, 1, "4.9 KiB", "", -1, "4.9 KiB/s", ""},
      {"resumed_counts_only_what_moved", 3 << 20, 4 << 20, 2 << 20, 1, "3.0 MiB", "4.0 MiB", 75,
       "1.0 MiB/s", "0:01"},
      {"nothing_moved_since_start", 2 << 20, 4 << 20, 2 << 20, 3, "2.0 MiB", "4.0 MiB", 50, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TTransferFigures f = TransferFiguresOf(Bytes(c.value, c.total), c.start, c.seconds);
    EXPECT_EQ(f.Done, c.done);
    EXPECT_EQ(f.Total, c.size);
    EXPECT_EQ(f.Percent, c.percent);
    EXPECT_EQ(f.PercentText, c.percent < 0 ? "" : std::to_string(c.percent) + " %");
    EXPECT_EQ(f.Rate, c.rate);
    EXPECT_EQ(f.Left, c.left);
  }
  Progress batch;
  batch.Kind = TProgressKind::BatchLine;
  batch.Done = 3;
  batch.Total = 40;
  EXPECT_EQ(BatchPositionOf(batch), "3/40");
}

std::string Contents(std::FILE* f) {
  // The stream stands at its end after the writes, and C requires repositioning before switching
  // from writing to reading.
  std::rewind(f);
  std::string out;
  char buffer[1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return out;
}

// The terminal's progress line is built from the same pieces, and reads as it always has: a
// transfer of a new file, or one that starts again lower, measures its rate afresh.
TEST(TransferFigures, TerminalLineKeepsItsWording) {
  std::FILE* file = std::tmpfile();
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  ConsoleUi ui(file, true, [&now] { return now; });
  // Each delay is added before its report. The third gives 20000000 bytes over 10 s, hence 1.9
  // MiB/s; b.bin opens without a rate, then moves 1500000000 bytes in 10 s, hence 143.1 MiB/s. The
  // drop to 1000 restarts the measuring, so the last report counts 4000 bytes in 1 s.
  const struct {
    std::chrono::milliseconds after;
    Progress report;
  } steps[] = {
      {0ms, Bytes(0, 20000000, "a.bin")},
      {5s, Bytes(11141120, 20000000, "a.bin")},
      {5s, Bytes(20000000, 20000000, "a.bin")},
      {1s, Bytes(1500000000, 4294967301LL, "b.bin")},
      {10s, Bytes(3000000000LL, 4294967301LL, "b.bin")},
      {1s, Bytes(1000, 4294967301LL, "b.bin")},
      {1s, Bytes(5000, 0, "b.bin")},
  };
  for (const auto& s : steps) {
    now += s.after;
    ui.ShowTransferProgress(s.report);
  }
  // Ordinary output must first end the open progress line, which is why a line feed precedes
  // "Konec" in the expected text.
  ui.PrintLine("Konec");
  EXPECT_EQ(Contents(file),
            "\r\x1b[Ka.bin  0 B z 19.1 MiB"
            "\r\x1b[Ka.bin  10.6 MiB z 19.1 MiB  2.1 MiB/s  zbývá 0:04"
            "\r\x1b[Ka.bin  19.1 MiB z 19.1 MiB  1.9 MiB/s"
            "\r\x1b[Kb.bin  1.40 GiB z 4.00 GiB"
            "\r\x1b[Kb.bin  2.79 GiB z 4.00 GiB  143.1 MiB/s  zbývá 0:09"
            "\r\x1b[Kb.bin  1000 B z 4.00 GiB"
            "\r\x1b[Kb.bin  4.9 KiB  3.9 KiB/s\n"
            "Konec\n");
  std::fclose(file);
}

// The progress panel's texts: an upload's first KiB shows nothing, names lose their path.
TEST(ProgressText, FormatsEachKind) {
  // 1024 and 1025 sit on either side of the upload limit, while a download is shown at 10 bytes.
  // The paths use both slash and backslash, since either one ends the folder part.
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
    TRunProgress r;
    r.Kind = c.kind;
    r.Done = c.value;
    r.File = c.file;
    // A batch counts files, not bytes, so its total is 3 where the others have 5000.
    r.Total = c.kind == TProgressKind::BatchLine ? 3 : 5000;
    EXPECT_EQ(ProgressText(r), c.expected) << static_cast<int>(c.kind) << " " << c.value;
  }
}

}  // namespace
