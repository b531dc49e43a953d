#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/user_interface.h"
#include "script/action_group.h"
#include "script/conditions.h"
#include "script/dispatcher.h"
#include "script/groups.h"
#include "script/local_commands.h"
#include "script/prikaz.h"
#include "script/run_failures.h"
#include "script/soubor.h"

class TMyLog;

// What a run asks of the parts outside the interpreter: the dial-up connection, the secure
// session, the network clients and the cookie store. Each is optional; an unset service
// behaves as that part does when it is missing from the machine (no dial-up support, no
// crypto component, nothing to log out of).
struct TRunServices {
  // Dial-up: whether the machine has it at all (unset: whether ConnectDialUp is set), whether
  // the connection is up, dialling with the given attempts (the profile may be replaced by the
  // user's choice), hanging up. Without dial-up the automatic dial is skipped.
  std::function<bool()> IsDialUpAvailable;
  std::function<bool()> IsDialUpConnected;
  std::function<bool(std::string& profile, int attempts)> ConnectDialUp;
  std::function<void()> HangUpDialUp;
  // Condition kind 1.
  std::function<bool()> IsDialUpConnectionPresent;
  // Secure session: true on success; code and message describe a failure (105: message is
  // the server's answer). CryptoErrorText gives the text for any other code.
  std::function<bool(int& code, std::string& message)> OpenSecureSession;
  std::function<void()> CloseSecureSession;
  std::function<std::string(int code)> CryptoErrorText;
  // Network clients: the abort flag of the FTP client, of both clients, the FTP logout.
  std::function<void()> AbortFtp;
  std::function<void()> AbortNetwork;
  std::function<void()> FtpLogout;
  // Empties the cookie store at the start of a run.
  std::function<void()> ClearCookies;
};

// Runs a loaded script: the run button, one whole run with its preparation and its end-of-run
// actions, the walk over the commands with the STOPAT/CONTINUEFROM range, conditions and
// loops, and the dispatch of each command. Single-threaded; long waits pump the user
// interface, through which a stop request (RunOrStop while running) arrives.
class TInterpreter : public TCommandContext {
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
  // The last refusal a server replied with ("530 Login incorrect."), cleared as it is taken:
  // part of a failed command's cause. May be unset.
  std::function<std::string()> TakeServerRefusal;
  // Runs at every pass of the run loop, after the user interface's messages (the dial-up
  // states that came in since the last pass are handed on there).
  std::function<void()> OnMessagePass;

  // Around each command the run executes, for a record of the run.
  std::function<void(const TPrikaz& command)> OnCommandStart;
  std::function<void(const TPrikaz& command, bool result)> OnCommandDone;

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
  void RequestStop(bool value);
  void ResetRunControls();

  bool ConditionHolds() const;
  void ExecuteCondition(int conditionKind, const std::string& path, bool notNegated);
  void ExecuteEndCondition();
  void ExecuteLoop(int conditionKind, bool notNegated, long long maxPasses,
                   const std::string& path);
  void ExecuteEndLoop();

  void ExecuteCommand(int index);
  void SetLastResult(bool value);
  // The machine can dial (the services say so).
  bool DialUpAvailable() const;
  // The script has an enabled download, upload or batch upload (a secure session is needed).
  bool UsesFtpTransfers() const;

  // TCommandContext
  bool Result() const override { return LastResult; }
  void SetResult(bool value) override { LastResult = value; }
  bool AbortRequested() const override { return abortRequested_; }
  bool SecureTransfer() const override { return secureTransfer_; }
  void LogLine(const std::string& text) override;
  TMyLog& Log() override { return log_; }
  UiHost& Ui() override { return ui_; }

 private:
  // Runs the dial-up and secure-session preparation; false when the run must not go on.
  bool PrepareRun();
  bool OpenSecureSessionOrAsk();
  void EndRun();
  void CallKind(const TPrikaz& command);
  void ReportFailure(const TPrikaz& command, const TCommandLogCapture& capture);
  bool UploadWithRetries(const TPrikaz& command);

  TPrikazList& commands_;
  TSoubor& soubor_;
  TMyLog& log_;
  UiHost& ui_;
  bool running_ = false;
  bool abortRequested_ = false;
  bool secureTransfer_ = false;
};
