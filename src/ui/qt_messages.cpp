#include "ui/qt_messages.h"

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

#include "log/log_writers.h"

namespace {

// Qt repeats itself in a loop at worst; the first ones say what is wrong.
constexpr std::size_t kKeptMessages = 100;

bool debugLogReady = false;
std::vector<std::string> kept;

void Write(const std::string& line) {
  try {
    DebugLog(line);
  } catch (...) {
    // The debug log cannot be written either: the message is dropped.
  }
}

void HandleQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  const std::string line = "Qt: " + message.toStdString();
  if (debugLogReady)
    Write(line);
  else if (kept.size() < kKeptMessages)
    kept.push_back(line);
}

}  // namespace

void CatchQtMessages() {
  qInstallMessageHandler(HandleQtMessage);
}

void WriteQtMessagesToDebugLog() {
  debugLogReady = true;
  for (const std::string& line : kept) Write(line);
  kept.clear();
}
