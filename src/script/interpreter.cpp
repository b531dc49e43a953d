#include "script/interpreter.h"

#include <exception>
#include <functional>

#include "log/log_writers.h"
#include "log/my_log.h"
#include "platform/files.h"
#include "script/command_table.h"
#include "util/text.h"

TInterpreter::TInterpreter(TPrikazList& commands, TSoubor& soubor, TActionGroupList& groups,
                           int& currentGroup, TMyLog& log, UiHost& ui)
    : Groups(groups, currentGroup, soubor, ui),
      Local(*this, Groups),
      commands_(commands),
      soubor_(soubor),
      log_(log),
      ui_(ui) {
  Local.IsDialUpConnectionPresent = [this] {
    return Services.DialUp && Services.DialUp->IsDialUpConnectionPresent();
  };
}

void TInterpreter::Publish(const TRunEvent& event) {
  if (Events)
    Events->Publish(event);
  else
    WriteToRun(*this, event);
}

void TInterpreter::RequestStop(bool value) {
  abortRequested_ = value;
  if (value && Services.Network) Services.Network->AbortNetwork();
}

void TInterpreter::RunOrStop() {
  if (running_) {
    RequestStop(true);  // also raises the network clients' abort flags
    return;
  }
  running_ = true;
  ui_.RunStarted();
  try {
    RunScript();
  } catch (...) {
    ResetRunControls();
    throw;
  }
  ResetRunControls();
}

void TInterpreter::ResetRunControls() {
  running_ = false;
  ui_.RunEnded();
  if (commands_.Count() > 0) ui_.SelectCommand(0);
}

void TInterpreter::RunScript() {
  Groups.ResetResults();
  Groups.ActivateGroup(-1);
  log_.Clear();
  LastExecuted = -1;
  RunNotStarted = false;
  Failures.Reset();

  try {
    RequestStop(false);
    SecureSession = false;
    if (Services.Network) Services.Network->ClearCookies();
    if (!CondStack) CondStack = std::make_unique<TBoolList>();
    if (PrepareRun())
      RunLoop();
    else
      RunNotStarted = true;
  } catch (...) {
    try {
      EndRun();
    } catch (...) {
      // The error of the run is the one to report.
    }
    throw;
  }
  EndRun();
}

bool TInterpreter::PrepareRun() {
  if (soubor_.DialUpEnabled && soubor_.AutoDial &&
      !(Services.DialUp && Services.DialUp->IsDialUpConnected())) {
    // Dialling is on unless the shop switches it off, so a machine that cannot dial at all
    // runs over the network it has rather than refusing every run.
    if (!DialUpAvailable()) {
      LogLine("Vytáčené připojení není k dispozici, pokračuji bez vytáčení");
    } else if (!Services.DialUp->ConnectDialUp(soubor_.DialUpName, 3)) {
      LogLine("Spojeni nelze navazat, koncim");
      return false;
    }
  }
  secureTransfer_ = false;
  if (soubor_.Encrypting && UsesFtpTransfers()) return OpenSecureSessionOrAsk();
  return true;
}

bool TInterpreter::DialUpAvailable() const {
  return Services.DialUp && Services.DialUp->Available();
}

bool TInterpreter::OpenSecureSessionOrAsk() {
  int code = 0;
  std::string message;
  bool opened = false;
  if (Services.Security) {
    opened = Services.Security->OpenSecureSession(code, message);
  } else {
    code = 105;
    message = "Šifrování není v této instalaci k dispozici.";
  }
  if (opened) {
    SecureSession = true;
    secureTransfer_ = true;
    return true;
  }
  std::string reason = message;
  if (code != 105) {
    reason = Services.Security ? Services.Security->CryptoErrorText(code)
                               : "Chyba šifrování č. " + IntToStr(code);
  }
  LogLine("Error initializing secure connection. " + reason + "\r\n");
  // The crypto error says only that the handshake failed; what the server refused (a wrong FTP
  // password, say) is what whoever reads standard error must see.
  const std::string refusal = Services.Security ? Services.Security->LastRefusal() : std::string();
  if (!refusal.empty())
    Publish(TRunFailure{"Bezpečnou komunikaci nelze navázat: " + reason +
                        " (odpověď serveru: " + refusal + ")"});
  // No is the default: a run nobody watches does not go on unencrypted.
  UiHost::Answer answer = ui_.MessageBoxWithDefault(
      reason + "\r\n" + "Bezpečná komunikace nemůže být navázána. Pokračovat nešifrovaně?",
      kRunMessageCaption, UiHost::Buttons::YesNo, UiHost::Icon::Warning, UiHost::Answer::No);
  if (answer != UiHost::Answer::Yes) return false;
  // The files go in the clear, which the shop did not want: the run says it failed.
  Failures.CountFailure();
  secureTransfer_ = false;
  return true;
}

// The end-of-run actions. Each runs even when an earlier one fails, so that a failing logout
// cannot leave the log file open or the modem connected; the first failure is raised after.
void TInterpreter::EndRun() {
  std::exception_ptr first;
  auto step = [&first](const std::function<void()>& action) {
    try {
      action();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  step([this] { Groups.ActivateGroup(-1); });
  step([this] {
    if (abortRequested_ && Services.Network) Services.Network->AbortFtp();
  });
  step([this] {
    if (Services.Network) Services.Network->FtpLogout();
  });
  step([this] {
    if (SecureSession && Services.Security) Services.Security->CloseSecureSession();
  });
  step([this] { log_.CloseLogFile(); });
  step([this] {
    // Without its log the run cannot be checked afterwards: the operator must hear of it,
    // and whoever started the run too, whatever the run shows and whatever its groups did.
    if (log_.FileError().empty()) return;
    const std::string text = "Protokol výměny dat nelze zapsat: " + log_.FileError();
    Publish(TRunFailure{text});
    Status(text);
  });
  step([this] {
    if (!soubor_.DialUpEnabled) return;
    if (Services.DialUp)
      Services.DialUp->HangUpDialUp();
    else
      LastResult = false;
  });
  step([this] {
    if (abortRequested_) Status("Přerušeno");
  });
  LoopStack.reset();
  CondStack.reset();
  step([this] { ResetRunControls(); });
  if (first) std::rethrow_exception(first);
}

// Every command that moves a file counts: a batch download left out here would fetch the
// shop's files in the clear with nothing in the log to say so.
bool TInterpreter::UsesFtpTransfers() const {
  for (int i = 0; i < commands_.Count(); ++i) {
    const TPrikaz& c = commands_[i];
    if (!c.Enabled) continue;
    switch (c.Kind) {
      case pk_Download:
      case pk_Upload:
      case pk_BatchUpload:
      case pk_BatchDownload:
        return true;
      default:
        break;
    }
  }
  return false;
}

bool TInterpreter::ConditionHolds() const {
  return !CondStack || CondStack->Top();
}

void TInterpreter::RunLoop() {
  PreviousCommand = LastExecuted;
  RunIndex = LastExecuted + 1;
  bool skipping = StopAt.empty() && !ContinueFrom.empty();
  if (!CondStack) CondStack = std::make_unique<TBoolList>();
  while (RunIndex < commands_.Count()) {
    ui_.ProcessMessages();
    if (Observer) Observer->MessagePass();
    const int i = RunIndex;
    TPrikaz* c = commands_.Items(i);
    if (c == nullptr)
      throw Exception("Invalid script command at index=" + IntToStr(i) +
                      " (UnitVymena1.pas, line 3060)");
    // The command that ends the skipping runs; the one that starts it is skipped.
    if (skipping) {
      if (!ContinueFrom.empty() && c->Name == ContinueFrom) skipping = false;
    } else if (!StopAt.empty() && c->Name == StopAt) {
      skipping = true;
    }
    if (c->Enabled && !skipping) {
      if (ConditionHolds()) {
        ui_.SelectCommand(i);
        if (abortRequested_) break;
        ExecuteCommand(i);
        LastExecuted = i;
      } else {
        LastExecuted = i;
        Groups.ReportCommandDone(false, true, *c, i);
        // A body that does not run still opens and closes its blocks.
        switch (c->Kind) {
          case pk_Condition:
            CondStack->Push(false);
            break;
          case pk_Loop:
            CondStack->Push(false);
            if (!LoopStack) LoopStack = std::make_unique<TCyklus>();
            LoopStack->Push(i);
            break;
          case pk_EndCondition:
            CondStack->Pop();
            break;
          case pk_EndLoop:
            CondStack->Pop();
            if (LoopStack) LoopStack->Pop();
            break;
          default:
            break;
        }
      }
    } else {
      Groups.ReportCommandDone(false, true, *c, i);
    }
    ++RunIndex;
  }
}

void TInterpreter::ExecuteCondition(int conditionKind, const std::string& path, bool notNegated) {
  bool t = Local.TestCondition(conditionKind, path);
  if (!CondStack) CondStack = std::make_unique<TBoolList>();
  CondStack->Push(t ? notNegated : !notNegated);
  LogLine(t ? "podmínka je splněna" : "podmínka není splněna");
}

void TInterpreter::ExecuteEndCondition() {
  if (CondStack) CondStack->Pop();
}

void TInterpreter::ExecuteLoop(int conditionKind, bool notNegated, long long maxPasses,
                               const std::string& path) {
  if (!LoopStack) LoopStack = std::make_unique<TCyklus>();
  if (!CondStack) CondStack = std::make_unique<TBoolList>();
  // Reached from above, not by the jump back of its own end: a new loop starts counting.
  if (PreviousCommand < CurrentCommand) LoopStack->Push(CurrentCommand);
  bool t = Local.TestCondition(conditionKind, path);
  if (!notNegated) t = !t;
  if (t && LoopStack->Count() < maxPasses) {
    CondStack->Push(true);
    LoopStack->IncCount();
  } else {
    CondStack->Push(false);
  }
}

void TInterpreter::ExecuteEndLoop() {
  const bool bodyRan = ConditionHolds();
  if (bodyRan) {
    // Without an open loop (its command disabled, outside the range or missing) there is
    // nowhere to jump back to: the end closes its block like the end of a condition, instead
    // of restarting the script from the top.
    if (LoopStack && !LoopStack->Empty()) RunIndex = LoopStack->StartIndex() - 1;
  } else if (LoopStack) {
    LoopStack->Pop();
  }
  if (CondStack) CondStack->Pop();
}

void TInterpreter::SetLastResult(bool value) {
  LastResult = value;
  if (const TPrikaz* c = commands_.Items(CurrentCommand))
    Groups.ReportCommandDone(value, false, *c, CurrentCommand);
}

void TInterpreter::ExecuteCommand(int index) {
  if (index < commands_.Count()) {
    CurrentCommand = index;
    Groups.ActivateGroupOfCommand(index);
    const int kind = commands_.KindAt(index);
    // A copy: the editor's menu stays usable during a run, and opening another script while
    // this command waits on the network would free the command its code is still reading.
    const TPrikaz c = commands_[index];
    Publish(TRunCommandStart{index, c.Description, kind, KindLogName(kind), c.Strings[0],
                             c.Strings[1]});
    Status("");
    Failures.BeforeCommand(c);
    TCommandResult result(TCommandOutcome::Failed);
    try {
      result = CallKind(c);
    } catch (const std::exception& e) {
      // Whatever a command raises ends it as a failure; the run goes on.
      LastResult = false;
      result = {TCommandOutcome::Failed, std::string("Chyba: ") + e.what()};
    } catch (...) {
      LastResult = false;
      result = {TCommandOutcome::Failed, "Neznámá chyba"};
    }
    SetLastResult(LastResult);
    // The result the run goes on with, whatever the handler said (an upload's Retry is over).
    result.Outcome = OutcomeOf(LastResult);
    if (LastResult) result.Cause.clear();
    if (Observer) Observer->CommandDone(c, result);
    Failures.AfterCommand(c, LastResult);
    if (!LastResult && TRunFailures::Counts(kind))
      Publish(TRunFailure{"Příkaz \"" + c.Description + "\" selhal: " + result.Cause});
  }
  PreviousCommand = CurrentCommand;
}

// Kinds that set LastResult take it from their result; the others (notes, conditions, loops)
// leave it, and their result is the one before.
TCommandResult TInterpreter::CallKind(const TPrikaz& c) {
  TCommandResult result(OutcomeOf(LastResult));
  switch (c.Kind) {
    case pk_Download:
    case pk_Link:
    case pk_Dial:
    case pk_HangUp:
    case pk_BatchUpload:
    case pk_RemoteDelete:
    case pk_BatchDownload:
      result = Handlers.Call(c.Kind, c, *this);
      break;
    case pk_Upload:
      result = UploadWithRetries(c);
      break;
    case pk_Pause:
      result = Local.Pause(TPauseParams::From(c).Seconds);
      break;
    case pk_Condition: {
      const TConditionParams p = TConditionParams::From(c);
      ExecuteCondition(p.ConditionKind, ExpandToProgramFolder(p.Path), !p.Negated);
      return result;
    }
    case pk_EndCondition:
      ExecuteEndCondition();
      return result;
    case pk_Loop: {
      const TConditionParams p = TConditionParams::From(c);
      ExecuteLoop(p.ConditionKind, !p.Negated, p.MaxPasses, p.Path);
      return result;
    }
    case pk_EndLoop:
      ExecuteEndLoop();
      return result;
    case pk_IniWrite: {
      const TIniWriteParams p = TIniWriteParams::From(c);
      result =
          Local.WriteIni(ExpandToProgramFolder(p.File), p.Section, p.Key, p.Value, p.ConditionPath,
                         p.UseTime, p.Conditional, p.Negated, p.ConditionKind);
      break;
    }
    case pk_DeleteFile:
      result = Local.DeleteLocalFile(ExpandToProgramFolder(TDeleteFileParams::From(c).Path));
      break;
    default:
      return result;  // a note, or a kind this program does not know: nothing to do
  }
  LastResult = result.Succeeded();
  if (LastResult) result.Cause.clear();
  // A handler that says nothing of its failure still fails with a cause a reader can act on.
  if (!LastResult && result.Cause.empty())
    result.Cause = "Příkaz \"" + c.Description + "\" neuspěl a neuvedl proč.";
  return result;
}

// Each attempt's outcome replaces the one before: a file sent at a later attempt leaves no
// failure behind, a file never sent fails with the last attempt's cause.
TCommandResult TInterpreter::UploadWithRetries(const TPrikaz& c) {
  int attempt = 0;
  for (;;) {
    ++attempt;
    LogLine(IntToStr(attempt) + ". pokus");
    TCommandResult result = Handlers.Call(pk_Upload, c, *this);
    if (result.Outcome != TCommandOutcome::Retry) return result;
    if (attempt > 10) {
      const std::string giveUp = "Nelze dokončit upload souboru " + TFileParams::From(c).Source;
      LogLine(giveUp);
      // The attempts showed no failure of their own in the status line: the last one does.
      Status(giveUp);
      result.Outcome = TCommandOutcome::Failed;
      // The attempt's cause names the file already.
      const auto& failures = result.Transfers.Failures;
      const std::string last = failures.empty() ? result.Cause : failures.back().Text;
      result.Cause = last.empty() ? giveUp : giveUp + ": " + last;
      return result;
    }
  }
}
