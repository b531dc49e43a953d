#pragma once

#include <functional>
#include <string>

#include "script/command_table.h"

class TGroupBook;

// The commands that need nothing but the local machine: pause, the condition tests, the INI
// write and the deletion of a local file. Each returns its outcome, with why for a failure;
// none sets LastResult.
class TLocalCommands {
 public:
  TLocalCommands(TCommandContext& context, const TGroupBook& groups)
      : context_(context), groups_(groups) {}

  // Condition kind 1 ("Je spojení"): whether a dial-up connection is present. Unset means the
  // machine has no dial-up support, and the test is false.
  std::function<bool()> IsDialUpConnectionPresent;
  // Milliseconds a pause sleeps between two passes of the message pump.
  int PausePollMs = 10;
  // The longest pause a script may ask for: its milliseconds fit a 32-bit tick count (almost
  // 25 days). A longer one is a typing slip, and waiting it out would look like a hang.
  long long MaxPauseSeconds = 2147483;

  // Only the low 8 bits of kind count. Never raises: a test that cannot be made is false, so
  // the condition and loop commands always push their entry and the nesting stays whole.
  bool TestCondition(int kind, const std::string& path) const;

  // Waits the given seconds, pumping messages; a stop request ends it at once with a false
  // result and without "Konec pauzy". Seconds past MaxPauseSeconds are refused at once with
  // a message and a false result.
  TCommandResult Pause(long long seconds);

  // Writes Key = Value (or the current date and time) into Section of IniFile, when the
  // optional condition holds. Success also when the condition keeps it from writing.
  TCommandResult WriteIni(const std::string& iniFile, const std::string& section,
                          const std::string& key, const std::string& value,
                          const std::string& conditionPath, bool useTime, bool conditional,
                          bool negated, int conditionKind);

  // A missing file is a success; a file that stays is a failure.
  TCommandResult DeleteLocalFile(const std::string& path);

 private:
  TCommandContext& context_;
  const TGroupBook& groups_;
};
