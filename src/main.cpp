#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console_ui.h"
#include "app/run_session.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::fputs(CommandLineHelp().c_str(), stdout);
    return 0;
  }
  ConsoleUi ui;
  TProgramEntry entry;
  entry.Wire = [](TProgram& program) -> std::shared_ptr<void> {
    return std::make_shared<TRunSession>(program);
  };
  return RunProgramEntry(ui, args, entry);
}
