#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console_ui.h"
#include "app/program_info.h"
#include "app/run_session.h"
#include "app/startup.h"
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

int RunOnConsole(const std::vector<std::string>& args) {
  ConsoleUi ui;
  TProgramEntry entry;
  entry.Wire = [](TProgram& program) -> std::shared_ptr<void> {
    return std::make_shared<TRunSession>(program);
  };
  entry.ReportOutcome = [&ui](const std::string& text) { ui.PrintLine(text); };
  return RunProgramEntry(ui, args, entry);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  switch (InfoRequestOf(args)) {
    case TInfoRequest::Help:
      std::fputs(CommandLineHelp().c_str(), stdout);
      return 0;
    case TInfoRequest::Version:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case TInfoRequest::None:
      break;
  }
#ifdef TRANZO_WITH_GUI
  if (DisplayAvailable()) return RunGuiProgram(argc, argv, args);
#endif
  return RunOnConsole(args);
}
