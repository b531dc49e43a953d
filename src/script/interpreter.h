#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/user_interface.h"
#include "script/action_group.h"
#include "script/command_table.h"
#include "script/conditions.h"
#include "script/groups.h"
#include "script/local_commands.h"
#include "script/prikaz.h"
#include "script/run_failures.h"
#include "script/run_services.h"
#include "script/soubor.h"

class TMyLog;

// Runs a loaded script: the run button, one whole run with its preparation and its end-of-run
// actions, the walk over the commands with the STOPAT/CONTINUEFROM range, conditions and
// loops, and the dispatch of each command. Single-threaded; long waits pump the user
// interface, through which a stop request (RunOrStop while running) arrives.
class TInterpreter : public TCommandContext, public TRunControl {
 public:
  TInterpreter(TPrikazList& commands, TSoubor& soubor, TActionGroupList& groups, int& currentGroup,
               TMyLog& log, UiHost& ui);

  // The run's collaborators outside the interpreter, and the table of command kinds.
  TRunServices Services;
  TCommandHandlers Handlers;
  TGroupBook Groups;
  TLocalCommands Local;
  // Whether the run failed, for a script without groups (the exit status).
  TRunFailures Failures;
  // Who records the run's commands; none: nobody.
  TRunObserver* Observer = nullptr;
  // The run's stream, through which the run and its commands tell what they do (see
  // TCommandContext::Publish); none: it is written into the log and user interface directly.
  TRunEventSink* Events = nullptr;

  // From the command line.
  std::string StopAt;
  std::string ContinueFrom;

  // State of a run.
  bool LastResult = false;
  int RunIndex = 0;
  int CurrentCommand = 0;
  int PreviousCommand = -1;
  int LastExecuted = -1;
  bool SecureSession = false;
  // The last run ended before its first command: the dial-up connection could not be made or
  // the secure session was refused.
  bool RunNotStarted = false;
  std::unique_ptr<TBoolList> CondStack;
  std::unique_ptr<TCyklus> LoopStack;

  bool Running() const { return running_; }

  // The run button: runs the whole script, or, during a run, asks it to stop.
  void RunOrStop();
  void RunScript();
  void RunLoop();
  // TRunControl
  void RequestStop(bool value) override;
  void Pause(long long seconds) override { Local.Pause(seconds); }
  void ResetRunControls();

  bool ConditionHolds() const;
  void ExecuteCondition(int conditionKind, const std::string& path, bool notNegated);
  void ExecuteEndCondition();
  void ExecuteLoop(int conditionKind, bool notNegated, long long maxPasses,
                   const std::string& path);
  void ExecuteEndLoop();

  void ExecuteCommand(int index);
  void SetLastResult(bool value);
  // The machine can dial (a dial-up service is attached and says so).
  bool DialUpAvailable() const;
  // The script has an enabled download, upload or batch upload (a secure session is needed).
  bool UsesFtpTransfers() const;

  // TCommandContext
  bool Result() const override { return LastResult; }
  void SetResult(bool value) override { LastResult = value; }
  bool AbortRequested() const override { return abortRequested_; }
  bool SecureTransfer() const override { return secureTransfer_; }
  void Publish(const TRunEvent& event) override;
  TMyLog& Log() override { return log_; }
  UiHost& Ui() override { return ui_; }

 private:
  // Runs the dial-up and secure-session preparation; false when the run must not go on.
  bool PrepareRun();
  bool OpenSecureSessionOrAsk();
  void EndRun();
  // Runs the command's code and sets LastResult from it where the kind sets one; the result
  // says why a failed command failed.
  TCommandResult CallKind(const TPrikaz& command);
  TCommandResult UploadWithRetries(const TPrikaz& command);

  TPrikazList& commands_;
  TSoubor& soubor_;
  TMyLog& log_;
  UiHost& ui_;
  bool running_ = false;
  bool abortRequested_ = false;
  bool secureTransfer_ = false;
};
