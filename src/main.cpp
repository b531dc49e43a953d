#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console_ui.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "app/stop_signals.h"
#include "platform/display_probe.h"
#ifdef TRANZO_WITH_GUI
#include "ui/gui_program.h"
#endif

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

// Qt aborts on an X display it cannot open; the run goes to the console instead, saying so.
[[maybe_unused]] bool DisplayOpens() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((platform && *platform && std::string(platform) != "xcb") || Set("WAYLAND_DISPLAY") ||
      !Set("DISPLAY"))
    return true;
  const std::string display = std::getenv("DISPLAY");
  if (XDisplayOpens(display)) return true;
  std::fprintf(stderr, "Displej %s nelze otevřít, výměna dat běží bez oken.\n", display.c_str());
  return false;
}

int RunOnConsole(const std::vector<std::string>& args) {
  ConsoleUi ui;
  TProgramEntry entry;
  entry.Wire = [&ui](TProgram& program) -> std::shared_ptr<void> {
    ui.OnMessagePass = [&program] { ForwardStopSignal(program); };
    auto session = std::make_shared<TRunSession>(program);
    // The hook goes with the program it points at.
    return std::shared_ptr<void>(session.get(),
                                 [&ui, session](void*) { ui.OnMessagePass = nullptr; });
  };
  entry.ReportOutcome = [&ui](const std::string& text) { ui.PrintLine(text); };
  return RunProgramEntry(ui, args, entry);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::fputs(CommandLineHelp().c_str(), stdout);
    return 0;
  }
  InstallStopSignals();
#ifdef TRANZO_WITH_GUI
  if (DisplayAvailable() && DisplayOpens()) return RunGuiProgram(argc, argv, args);
#endif
  return RunOnConsole(args);
}
