// CPU time the interpreter uses while a script pauses: runs a one-command script (a pause of
// the given seconds, 5 by default; a second argument sets the milliseconds slept per pass of the
// message pump) through the real interpreter, with a user interface whose
// message pump has nothing to do, and prints wall time, CPU time and CPU as a share of one core.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/my_log.h"
#include "platform/user_interface.h"
#include "script/interpreter.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts the passes of the pump, to show how often the pause looks at the clock.
class IdleUi : public UiHost {
 public:
  void ProcessMessages() override { ++Pumps; }
  long Pumps = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  IdleUi ui;
  TSoubor soubor;
  TPrikazList commands;
  TActionGroupList groups;
  int currentGroup = -1;
  TMyLog log;
  TPrikaz pause;
  pause.Kind = pk_Pause;
  pause.Enabled = true;
  pause.Description = "Pauza";
  pause.Ints[0] = seconds;
  commands.Add(pause);
  TInterpreter interpreter(commands, soubor, groups, currentGroup, log, ui);
  if (argc > 2) interpreter.Local.PausePollMs = std::atoi(argv[2]);

  const double cpuBefore = CpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  interpreter.RunOrStop();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double cpu = CpuSeconds() - cpuBefore;
  if (!interpreter.LastResult) {
    std::fprintf(stderr, "the pause did not end with success\n");
    return 1;
  }
  std::printf("pause %d s: wall %.3f s, cpu %.4f s (%.2f %% of one core), %ld pump passes\n",
              seconds, wall, cpu, 100.0 * cpu / wall, ui.Pumps);
  return 0;
}
