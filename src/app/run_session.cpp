#include "app/run_session.h"

#include "app/program.h"
#include "log/log_writers.h"
#include "util/exception.h"

TRunSession::TRunSession(TProgram& program)
    : program_(program),
      interpreter_(program.Commands, program.Soubor, program.Groups, program.CurrentGroup, log_,
                   program.Ui) {
  // Each start begins a new debug log; when the old one cannot be moved (another copy of the
  // program holds it) the lines are appended to it instead.
  if (!BackupDebugLog()) {
    try {
      DebugLog("Cannot back up the debug log; appending to it");
    } catch (const Exception&) {
      // Nowhere to say it; the first trace line of start-up reports the file itself.
    }
  }
  program_.DebugTrace = [](const std::string& line) { DebugLog(line); };
  program_.RunScript = [this] { RunOrStop(); };
  program_.ApplyLogSettings = [this](const std::string& logFile, bool saveToFile) {
    if (!logFile.empty()) log_.FileName = logFile;
    log_.SaveToFile = saveToFile;
    log_.Lines = visibleLog_;
  };
}

void TRunSession::RunOrStop() {
  if (!interpreter_.Running()) {
    interpreter_.StopAt = program_.StopAt;
    interpreter_.ContinueFrom = program_.ContinueFrom;
  }
  interpreter_.RunOrStop();
}

void TRunSession::Debug(const std::string& text) {
  DebugLog(text);
}

void TRunSession::Trace(const std::string& text, int level) {
  TraceLine(text, level);
}
