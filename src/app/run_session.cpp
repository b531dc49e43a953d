#include "app/run_session.h"

#include <cctype>
#include <utility>

#include "app/access.h"
#include "app/program.h"
#include "log/log_writers.h"
#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "secure/sodium_crypto.h"
#include "transfer/ftp_transfers.h"
#include "util/exception.h"
#include "util/html.h"
#include "util/text.h"

namespace {

// The program folder's lock for one run of the editor: taken when the run starts, let go when
// it ends. An unattended run holds it already; a program without one runs as it is. Another
// run in the folder refuses the run with a message naming it: the operator starts it again
// when that run is over, and the editor never hangs waiting.
class TRunLockHold {
 public:
  TRunLockHold(TProgram& program, UiHost& ui) : lock_(program.FolderLock) {
    if (!lock_ || lock_->Held()) {
      lock_ = nullptr;
      return;
    }
    if (lock_->Acquire(ProgramFolder(), 0)) return;
    const std::string who = lock_->Holder().Known() ? " (" + lock_->Holder().Text() + ")" : "";
    const std::string text = lock_->Error().empty() ? "Ve složce programu " + ProgramFolder() +
                                                          " probíhá jiná výměna dat" + who +
                                                          ". Výměnu spusťte znovu, až skončí."
                                                    : lock_->Error();
    ui.MessageBox(text, kRunMessageCaption, UiHost::Buttons::Ok, UiHost::Icon::Warning);
    lock_ = nullptr;
    refused_ = true;
  }
  ~TRunLockHold() {
    if (lock_) lock_->Release();
  }
  TRunLockHold(const TRunLockHold&) = delete;
  TRunLockHold& operator=(const TRunLockHold&) = delete;
  bool Taken() const { return !refused_; }

 private:
  TFolderLock* lock_;
  bool refused_ = false;
};

}  // namespace

TRunSession::TRunSession(TProgram& program)
    : program_(program),
      runUi_(program.Ui),
      interpreter_(program.Commands, program.Soubor, program.Groups, program.CurrentGroup, log_,
                   runUi_),
      transfers_(ftp_, program.Soubor, interpreter_),
      link_(program.Soubor, program.CmdLine, log_, runUi_,
            [&program](const std::string& name) { return ResolvePath(program, name); }),
      modem_(program.Soubor, interpreter_),
      secure_(link_, transfers_, log_) {
  // Each start begins a new debug log; when the old one cannot be moved (another copy of the
  // program holds it) the lines are appended to it instead. One that belongs to another run
  // going on is left to it.
  if (!program.KeepDebugLog && !BackupDebugLog()) {
    try {
      DebugLog("Cannot back up the debug log; appending to it");
    } catch (const Exception&) {
      // Nowhere to say it; the first trace line of start-up reports the file itself.
    }
  }
  program_.Run = this;
  program_.SettingsTarget = this;
  interpreter_.Observer = this;
  interpreter_.Events = &events_;
  events_.Subscribe(*this);
  events_.SetAnswerer(&program.Ui);
  runUi_.SetStream(&events_);
  if (TRunEventSubscriber* display = program.Ui.ProgressDisplay()) events_.Subscribe(*display);
  interpreter_.Services.Network = this;
  AttachTransfers();
  AttachLink();
  AttachSecureSession();
  AttachDialUp();
}

void TRunSession::StopRun() {
  if (interpreter_.Running()) interpreter_.RequestStop(true);
}

TRunEndState TRunSession::LastRunEnd() const {
  TRunEndState state;
  state.AbortRequested = interpreter_.AbortRequested();
  state.NotStarted = interpreter_.RunNotStarted;
  state.HasGroups = program_.Soubor.HasGroups;
  state.OverallResult = interpreter_.Groups.OverallResult;
  state.LogFileFailed = !log_.FileError().empty();
  state.CommandFailed = interpreter_.Failures.RunFailed();
  for (const TActionGroup& group : program_.Groups)
    if (group.Finished && !group.Success) state.FailedGroups.push_back(group.Description);
  return state;
}

void TRunSession::DebugTrace(const std::string& line) {
  DebugLog(line);
}

void TRunSession::ApplyLogSettings(const std::string& logFile, bool saveToFile) {
  if (!logFile.empty()) log_.FileName = logFile;
  log_.SaveToFile = saveToFile;
  log_.Lines = visibleLog_;
}

void TRunSession::ApplyWaitForSocket(bool waitForSocket) {
  ftp_.Reading.CekatNaSocket = waitForSocket;
  link_.HTTP.Reading.CekatNaSocket = waitForSocket;
}

void TRunSession::ApplyPeerLimits(const TTcpIpLimits& limits) {
  ftp_.Limits = limits;
  link_.HTTP.Limits = limits;
}

void TRunSession::AbortNetwork() {
  transfers_.AbortClients();
  link_.HTTP.Konec = true;
}

void TRunSession::OnRunEvent(const TRunEvent& event) {
  const auto* start = std::get_if<TRunCommandStart>(&event);
  if (start && start->Index >= 0) commandStart_ = std::chrono::steady_clock::now();
}

void TRunSession::CommandDone(const TPrikaz& c, const TCommandResult& result) {
  TCommandRecord record;
  record.Name = c.Name;
  record.Kind = !KindLogName(c.Kind).empty()      ? KindLogName(c.Kind)
                : !KindEditorName(c.Kind).empty() ? KindEditorName(c.Kind)
                                                  : std::to_string(c.Kind);
  record.Result = result.Succeeded();
  // Each transfer's outcome counts its file's bytes once, whichever connection moved it.
  record.Bytes = result.Transfers.Bytes;
  record.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - commandStart_).count();
  record.Error = result.Cause;
  program_.Record.Add(std::move(record));
}

bool TRunSession::AutoContinue() const {
  return program_.AutoContinue;
}

int TRunSession::ConnectionTimeout() const {
  return program_.ConnectionTimeout;
}

int TRunSession::Connections() const {
  return program_.Options.Connections;
}

// Only an operator at the editor vouches for a server's key; an unattended run never does, and
// where nobody can answer, the answer is no.
bool TRunSession::TrustHostKey(const std::string& question) {
  return !program_.AutoRunActive &&
         runUi_.MessageBoxWithDefault(question, kRunMessageCaption, UiHost::Buttons::YesNo,
                                      UiHost::Icon::Warning,
                                      UiHost::Answer::No) == UiHost::Answer::Yes;
}

void TRunSession::AttachDialUp() {
  modem_.SetUp(rasLibrary_);
  modem_.RunEvents = &events_;
  Services().DialUp = &modem_;
  transfers_.DialUp = &modem_;
  RegisterModemCommands(Handlers(), modem_);
}

void TRunSession::AttachLink() {
  link_.HTTP.Events.OnTrace = [](const std::string& text, int level) { TraceLine(text, level); };
  link_.RunEvents = &events_;
  link_.AnswerDirectives.RunEvents = &events_;
  RegisterLinkCommand(Handlers(), link_);
}

void TRunSession::AttachTransfers() {
  ftp_.Events.Pump = [this] { program_.Ui.ProcessMessages(); };
  ftp_.Events.OnTrace = [](const std::string& text, int level) { TraceLine(text, level); };
  transfers_.WorkspacePath = &program_.WorkspacePath;
  transfers_.Run = &interpreter_;
  transfers_.RunEvents = &events_;
  transfers_.Settings = this;
  transfers_.HostKeyTrust = this;
  RegisterTransferCommands(Handlers(), transfers_);
}

void TRunSession::AttachSecureSession() {
  // The component is created by name during the first handshake; the name must be known then.
  RegisterCryptoComponent();
  transfers_.Crypto = &secure_;
  secure_.RunEvents = &events_;
  Services().Security = &secure_;
}

void TRunSession::RunOrStop() {
  if (interpreter_.Running()) {
    interpreter_.RunOrStop();
    return;
  }
  TRunLockHold hold(program_, runUi_);
  if (!hold.Taken()) return;
  interpreter_.StopAt = program_.StopAt;
  interpreter_.ContinueFrom = program_.ContinueFrom;
  interpreter_.RunOrStop();
}
