// The program with its windows. `tranzo` starts it in its own place when there is a display, so
// that a run on the console never loads Qt's graphical libraries.
#include <QCoreApplication>
#include <string>
#include <vector>

#include "app/program_options.h"
#include "app/stop_signals.h"
#include "platform/core_dumps.h"
#include "ui/gui_program.h"
#include "ui/qt_messages.h"

int main(int argc, char** argv) {
  KeepSecretsOutOfCoreDumps();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const int answered = AnswerBeforeStart(args); answered >= 0) return answered;
  CatchQtMessages();
  // Signal handlers do not survive the exec from tranzo: the windows' program sets its own.
  InstallStopSignals();
  // The desktop knows the program as tranzo (its entry, its icon, the window class).
  QCoreApplication::setApplicationName("tranzo");
  return RunGuiProgram(argc, argv, args);
}
