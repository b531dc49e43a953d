// The program with its windows. `tranzo` starts it in its own place when there is a display, so
// that a run on the console never loads Qt's graphical libraries.
#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

#include "log/log_writers.h"
#include "ui/gui_program.h"

namespace {

// What Qt has to say (a missing XDG_RUNTIME_DIR, a font it cannot find) is for whoever reads the
// debug log; standard error belongs to the run's own lines, which a scheduler keeps.
void QtMessageToDebugLog(QtMsgType, const QMessageLogContext&, const QString& message) {
  try {
    DebugLog("Qt: " + message.toStdString());
  } catch (...) {
    // The debug log cannot be written either: the message is dropped.
  }
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(QtMessageToDebugLog);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunGuiProgram(argc, argv, args);
}
