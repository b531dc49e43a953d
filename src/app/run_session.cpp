#include "app/run_session.h"

#include <cctype>
#include <utility>

#include "app/access.h"
#include "app/program.h"
#include "app/progress_text.h"
#include "log/log_writers.h"
#include "secure/sodium_crypto.h"
#include "transfer/transfer_commands.h"
#include "util/exception.h"
#include "util/html.h"
#include "util/text.h"

namespace {

// The trace level at which the FTP client writes the server's replies.
constexpr int kReplyTraceLevel = 1;

// A reply that refuses: a code of 4xx or 5xx.
bool IsRefusal(const std::string& reply) {
  return reply.size() >= 3 && (reply[0] == '4' || reply[0] == '5') &&
         std::isdigit(static_cast<unsigned char>(reply[1])) &&
         std::isdigit(static_cast<unsigned char>(reply[2]));
}

}  // namespace

TRunSession::TRunSession(TProgram& program)
    : program_(program),
      interpreter_(program.Commands, program.Soubor, program.Groups, program.CurrentGroup, log_,
                   program.Ui),
      transfers_(ftp_, program.Soubor, interpreter_),
      link_(program.Soubor, program.CmdLine, log_, program.Ui,
            [&program](const std::string& name) { return ResolvePath(program, name); }),
      modem_(program.Soubor, interpreter_),
      secure_(link_, transfers_, log_) {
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
  program_.StopRun = [this] {
    if (interpreter_.Running()) interpreter_.RequestStop(true);
  };
  program_.LastRunEnd = [this] {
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
  };
  program_.ApplyLogSettings = [this](const std::string& logFile, bool saveToFile) {
    if (!logFile.empty()) log_.FileName = logFile;
    log_.SaveToFile = saveToFile;
    log_.Lines = visibleLog_;
  };
  AttachTransfers();
  AttachLink();
  AttachSecureSession();
  AttachDialUp();
  AttachRunRecord();
}

void TRunSession::AttachRunRecord() {
  interpreter_.OnCommandStart = [this](const TPrikaz&) {
    commandBytes_.Reset();
    commandStart_ = std::chrono::steady_clock::now();
    commandLogStart_ = log_.Count();
  };
  interpreter_.OnCommandDone = [this](const TPrikaz& c, bool result) {
    TCommandRecord record;
    record.Name = c.Name;
    record.Kind = !KindLogName(c.Kind).empty()      ? KindLogName(c.Kind)
                  : !KindEditorName(c.Kind).empty() ? KindEditorName(c.Kind)
                                                    : std::to_string(c.Kind);
    record.Result = result;
    record.Bytes = commandBytes_.Total();
    record.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - commandStart_).count();
    // The command's own header line does not explain a failure; its last line does.
    if (!result && log_.Count() > commandLogStart_ + 1)
      record.Error = Trim(HtmlToText(log_[log_.Count() - 1]));
    program_.Record.Commands.push_back(std::move(record));
  };
}

void TRunSession::AttachDialUp() {
  modem_.SetUp(rasLibrary_);
  TRunServices& s = Services();
  s.IsDialUpAvailable = [this] { return modem_.Available(); };
  s.IsDialUpConnected = [this] { return modem_.IsDialUpConnected(); };
  s.ConnectDialUp = [this](std::string& profile, int attempts) {
    return modem_.ConnectDialUp(profile, attempts);
  };
  s.HangUpDialUp = [this] { modem_.HangUpDialUp(); };
  s.IsDialUpConnectionPresent = [this] { return modem_.IsDialUpConnectionPresent(); };
  RegisterModemCommands(Handlers(), modem_);
  interpreter_.OnMessagePass = [this] { modem_.DeliverLateState(); };
}

void TRunSession::AttachLink() {
  link_.HTTP.OnTrace = [](const std::string& text, int level) { TraceLine(text, level); };
  RegisterLinkCommand(Handlers(), link_);
  Services().ClearCookies = [this] { link_.Cookies.Clear(); };
  // A stop request must end a wait of either client.
  Services().AbortNetwork = [this] {
    ftp_.Konec = true;
    link_.HTTP.Konec = true;
  };
  program_.ApplyWaitForSocket = [this](bool waitForSocket) {
    ftp_.CekatNaSocket = waitForSocket;
    link_.HTTP.CekatNaSocket = waitForSocket;
  };
  program_.ApplyPeerLimits = [this](const TTcpIpLimits& limits) {
    ftp_.Limits = limits;
    link_.HTTP.Limits = limits;
  };
}

void TRunSession::AttachTransfers() {
  ftp_.Pump = [this] { program_.Ui.ProcessMessages(); };
  ftp_.OnTrace = [this](const std::string& text, int level) {
    TraceLine(text, level);
    if (level == kReplyTraceLevel && IsRefusal(text)) lastRefusal_ = text.substr(0, 300);
  };
  interpreter_.TakeServerRefusal = [this] { return std::exchange(lastRefusal_, std::string()); };
  transfers_.WorkspacePath = &program_.WorkspacePath;
  TTransferServices& s = transfers_.Services;
  s.Pause = [this](long long seconds) { interpreter_.Local.Pause(seconds); };
  s.RequestStop = [this](bool value) { interpreter_.RequestStop(value); };
  s.AutoContinue = [this] { return program_.AutoContinue; };
  s.ConnectionTimeout = [this] { return program_.ConnectionTimeout; };
  s.Connections = [this] { return program_.Options.Connections; };
  s.OnProgress = [this](TProgressKind kind, long long value, long long total,
                        const std::string& fileName,
                        bool) { DoProgress(kind, value, total, fileName); };
  // Dial-up is attached to the run's services, possibly later than this.
  s.IsDialUpConnected = [this] {
    return Services().IsDialUpConnected && Services().IsDialUpConnected();
  };
  s.ConnectDialUp = [this](std::string& profile, int attempts) {
    // A machine that cannot dial has nothing to redial: the reconnection goes to the server.
    if (!interpreter_.DialUpAvailable()) return true;
    return Services().ConnectDialUp(profile, attempts);
  };
  RegisterTransferCommands(Handlers(), transfers_);
  Services().AbortFtp = [this] { ftp_.Konec = true; };
  Services().FtpLogout = [this] { transfers_.LogoutAfterRun(); };
}

void TRunSession::AttachSecureSession() {
  // The component is created by name during the first handshake; the name must be known then.
  RegisterCryptoComponent();
  transfers_.Crypto = &secure_;
  Services().OpenSecureSession = [this](int& code, std::string& message) {
    return secure_.OpenSecureSession(code, message);
  };
  Services().CloseSecureSession = [this] { secure_.CloseSecureSession(); };
  Services().CryptoErrorText = [this](int code) { return secure_.CryptoErrorText(code); };
}

void TRunSession::RunOrStop() {
  if (!interpreter_.Running()) {
    interpreter_.StopAt = program_.StopAt;
    interpreter_.ContinueFrom = program_.ContinueFrom;
  }
  interpreter_.RunOrStop();
}

void TRunSession::DoProgress(TProgressKind kind, long long value, long long total,
                             const std::string& fileName) {
  TProgressReport report;
  report.Kind = kind;
  report.Value = value;
  report.FileName = fileName;
  if (kind == TProgressKind::BatchLine)
    report.BatchCount = static_cast<int>(total);
  else
    report.FileSize = total;
  if (kind != TProgressKind::BatchLine) commandBytes_.Progress(fileName, value);
  // The panels show progress only when the script has groups; a terminal shows it always.
  const std::string text = program_.Soubor.HasGroups ? ProgressText(report) : std::string();
  program_.Ui.ShowTransferProgress(TransferProgressOf(report), text);
}
