#include "script/local_commands.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "log/date_time_text.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/tick.h"
#include "script/groups.h"
#include "util/text.h"

bool TLocalCommands::TestCondition(int kind, const std::string& path) const {
  try {
    switch (kind & 0xFF) {
      case 0:
        return context_.Result();
      case 1:
        return IsDialUpConnectionPresent ? IsDialUpConnectionPresent() : false;
      case 2:
        return FileExists(ExpandToProgramFolder(path));
      case 3:
        return groups_.GroupResult;
      case 4:
        return groups_.CurrentGroupSucceeded();
      default:
        return true;
    }
  } catch (...) {
    // An unusable path (an unmapped drive) names no existing file.
    return false;
  }
}

TCommandResult TLocalCommands::Pause(long long seconds) {
  UiHost& ui = context_.Ui();
  const std::string total = IntToStr(seconds);
  if (seconds < 0 || seconds > MaxPauseSeconds) {
    const std::string refused = "Pauza " + total + " sekund je mimo povolený rozsah 0 až " +
                                IntToStr(MaxPauseSeconds) + " sekund.";
    context_.Status(refused);
    context_.LogLine("Neúspěšně. " + refused);
    return {TCommandOutcome::Failed, refused};
  }
  context_.Status("Pauza " + total + " sekund");
  const long long duration = seconds * 1000;
  // Elapsed time is summed from tick differences, so the counter's wrap does no harm.
  unsigned last = GetTickCount();
  long long elapsed = 0;
  std::string shown;
  while (elapsed < duration) {
    if (context_.AbortRequested()) return {TCommandOutcome::Failed, "Přerušeno uživatelem."};
    std::string text =
        "Pauza " + total + " sekund, zbývá " + IntToStr((duration - elapsed) / 1000) + " sekund";
    if (text != shown) {
      context_.Status(text);
      shown = text;
    }
    ui.ProcessMessages();
    // Nothing to poll but the clock: sleep briefly instead of spinning the processor.
    long long left = duration - elapsed;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(PausePollMs, left)));
    unsigned now = GetTickCount();
    elapsed += static_cast<unsigned>(now - last);
    last = now;
  }
  context_.Status("Konec pauzy");
  return TCommandOutcome::Succeeded;
}

TCommandResult TLocalCommands::WriteIni(const std::string& iniFile, const std::string& section,
                                        const std::string& key, const std::string& value,
                                        const std::string& conditionPath, bool useTime,
                                        bool conditional, bool negated, int conditionKind) {
  bool write = true;
  if (conditional) {
    bool t = TestCondition(conditionKind, conditionPath);
    write = negated ? !t : t;
  }
  if (!write) return TCommandOutcome::Succeeded;
  try {
    // A read-only file refuses the write, as it does on the shop's machines; the atomic
    // replacement below would otherwise overwrite it.
    if (FileExists(iniFile) && HasAttr(iniFile, faReadOnly))
      return {TCommandOutcome::Failed, "Soubor " + iniFile + " je jen pro čtení."};
    TMyIniFIle ini(iniFile);
    ini.WriteString(section, key, useTime ? CurrentDateTimeText() : value);
    return TCommandOutcome::Succeeded;
  } catch (const std::exception& e) {
    return {TCommandOutcome::Failed, "Do souboru " + iniFile + " nelze zapsat: " + e.what()};
  }
}

TCommandResult TLocalCommands::DeleteLocalFile(const std::string& path) {
  const std::string refused = "Soubor " + path + " nelze odstranit";
  try {
    // A read-only file resists deletion, as it does on the shop's machines.
    if (FileExists(path) && HasAttr(path, faReadOnly))
      return {TCommandOutcome::Failed, refused + ": je jen pro čtení."};
    if (FileExists(path) && !DeleteFile(path)) return {TCommandOutcome::Failed, refused + "."};
    return TCommandOutcome::Succeeded;
  } catch (const std::exception& e) {
    return {TCommandOutcome::Failed, refused + ": " + e.what()};
  }
}
