#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console_ui.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) {
    if (a == "--help") {
      std::fputs(CommandLineHelp().c_str(), stdout);
      return 0;
    }
  }
  ConsoleUi ui;
  return RunProgramEntry(ui, args, TProgramEntry{});
}
