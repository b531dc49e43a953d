#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/console_ui.h"
#include "app/program_options.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "app/stop_signals.h"
#include "platform/core_dumps.h"
#include "platform/display_probe.h"
#include "platform/paths.h"

#include <unistd.h>

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Windows need somewhere to show: an X or Wayland display, or a platform chosen explicitly
// (QT_QPA_PLATFORM=offscreen draws them where nobody sees them).
[[maybe_unused]] bool DisplayAvailable() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

#ifdef TRANZO_GUI_PROGRAM
// Hands the run to the program with the windows: beside this one in a build, in lib/tranzo when
// installed. It takes this process's place, so its exit status is ours. Returns only when it
// cannot be started.
void RunWithWindows(char** argv) {
  // The windows' program lives elsewhere; the program folder is the one this command chose.
  setenv("TRANZO_HOME", ProgramFolder().c_str(), 0);
  for (const std::string& folder : {ExecutableFolder(), ProgramLibraryFolder()}) {
    const std::string program = folder + "/" + TRANZO_GUI_PROGRAM;
    argv[0] = const_cast<char*>(program.c_str());
    execv(program.c_str(), argv);
  }
  std::fprintf(stderr, "Okna programu nejsou nainstalována (%s); výměna poběží bez nich.\n",
               TRANZO_GUI_PROGRAM);
}
#endif

// Qt aborts on an X display it cannot open; the run goes to the console instead, saying so
// (unless told to be quiet).
[[maybe_unused]] bool DisplayOpens(bool quiet) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((platform && *platform && std::string(platform) != "xcb") || Set("WAYLAND_DISPLAY") ||
      !Set("DISPLAY"))
    return true;
  const std::string display = std::getenv("DISPLAY");
  if (XDisplayOpens(display)) return true;
  if (!quiet)
    std::fprintf(stderr, "Displej %s nelze otevřít, výměna dat běží bez oken.\n", display.c_str());
  return false;
}

int RunOnConsole(const std::vector<std::string>& args, bool quiet) {
  ConsoleUi ui;
  ui.Quiet = quiet;
  TProgramEntry entry;
  entry.Wire = [&ui](TProgram& program) -> std::shared_ptr<void> {
    ui.OnMessagePass = [&program] { ForwardStopSignal(program); };
    auto session = std::make_shared<TRunSession>(program);
    // The hook goes with the program it points at.
    return std::shared_ptr<void>(session.get(),
                                 [&ui, session](void*) { ui.OnMessagePass = nullptr; });
  };
  entry.ReportOutcome = [&ui](const std::string& text) { ui.PrintLine(text); };
  entry.Notice = [&ui, quiet](const std::string& text) {
    if (!quiet) ui.PrintLine(text);
  };
  return RunProgramEntry(ui, args, entry);
}

}  // namespace

int main(int argc, char** argv) {
  KeepSecretsOutOfCoreDumps();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const int answered = AnswerBeforeStart(args); answered >= 0) return answered;
  std::vector<std::string> words = args;
  const TProgramOptions options = TakeProgramOptions(words);
  InstallStopSignals();
#ifdef TRANZO_GUI_PROGRAM
  // A check reports on the console whatever the display.
  if (!options.Check && DisplayAvailable() && DisplayOpens(options.Quiet)) RunWithWindows(argv);
#endif
  return RunOnConsole(args, options.Quiet || options.Check);
}
