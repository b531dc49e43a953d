// The program with its windows. `tranzo` starts it in its own place when there is a display, so
// that a run on the console never loads Qt's graphical libraries.
#include <string>
#include <vector>

#include "ui/gui_program.h"
#include "ui/qt_messages.h"

int main(int argc, char** argv) {
  CatchQtMessages();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunGuiProgram(argc, argv, args);
}
