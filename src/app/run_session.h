#pragma once

#include <chrono>

#include "app/run_events.h"
#include "app/run_record.h"
#include "dialup/modem_commands.h"
#include "log/my_log.h"
#include "net/ftp.h"
#include "script/interpreter.h"
#include "secure/secure_session.h"
#include "transfer/ftp_transfers.h"
#include "transfer/link_command.h"

#include "app/program.h"

// Everything a run needs around the program's state: the exchange log, the debug log and the
// network trace, and the interpreter over the program's script. Created before start-up (it
// backs up the previous debug log, as the start of the program does) and attached to the
// program as its run (the run button, the stop button, the outcome) and as the target of the
// settings start-up reads. It must live as long as the program uses them; its destructor leaves
// the program alone, which may be gone by then.
//
// It attaches the dial-up (TModemCommands), the secure session (TSecureSession) and itself as
// the network clients and observer of the run; the transfer, link and dial-up commands are
// registered with Handlers().
class TRunSession : public TProgramRun,
                    public TProgramSettingsTarget,
                    public TRunNetwork,
                    public TRunObserver,
                    public TRunEventSubscriber,
                    public TTransferSettings,
                    public THostKeyTrust {
 public:
  explicit TRunSession(TProgram& program);
  TRunSession(const TRunSession&) = delete;
  TRunSession& operator=(const TRunSession&) = delete;

  TCommandHandlers& Handlers() { return interpreter_.Handlers; }
  // The run's dial-up, secure session and network clients, as the interpreter sees them.
  TRunServices& Services() { return interpreter_.Services; }
  TInterpreter& Interpreter() { return interpreter_; }
  TMyLog& Log() { return log_; }
  // What the run's commands tell and ask: the exchange log, the windows and the run record
  // follow it; the program's window (or console) answers its questions.
  TRunEvents& Events() { return events_; }
  // The user interface the run's commands are given: the program's, asking through Events().
  UiHost& RunUi() { return runUi_; }
  // The program's FTP client and the transfer commands (kinds 1, 2, 13, 14, 15) that drive it.
  T_FTP& Ftp() { return ftp_; }
  TFtpTransfers& Transfers() { return transfers_; }
  // The program's HTTP client, cookie store and directive output file, with the link command
  // (kind 3) that drives them.
  TLinkCommand& Link() { return link_; }
  // The dial-up component and the connect and hang-up commands (kinds 9, 10).
  TModemCommands& Modem() { return modem_; }
  // The session key handshake and the file encryption of a shop with encrypted transfers.
  TSecureSession& Secure() { return secure_; }

  // Where the exchange log shows itself (the editor's "Log" tab). Attached when the options
  // record is applied, as the log's file settings are; nullptr for none.
  void SetVisibleLog(TLogLines* lines) { visibleLog_ = lines; }

  // Presses the run button with the program's STOPAT and CONTINUEFROM; during a run, asks the
  // run to stop. Returns when the run is over.
  void RunOrStop();

  // TProgramRun
  void RunScript() override { RunOrStop(); }
  void StopRun() override;
  TRunEndState LastRunEnd() const override;
  // TProgramSettingsTarget
  void DebugTrace(const std::string& line) override;
  void ApplyLogSettings(const std::string& logFile, bool saveToFile) override;
  void ApplyWaitForSocket(bool waitForSocket) override;
  void ApplyPeerLimits(const TTcpIpLimits& limits) override;
  // TRunNetwork
  void AbortFtp() override { transfers_.AbortClients(); }
  // A stop request must end a wait of either client.
  void AbortNetwork() override;
  void FtpLogout() override { transfers_.LogoutAfterRun(); }
  void ClearCookies() override { link_.Cookies.Clear(); }
  // TRunObserver: records what each command did into the program's run record.
  void CommandDone(const TPrikaz& command, const TCommandResult& result) override;
  void MessagePass() override { modem_.DeliverLateState(); }
  // TRunEventSubscriber: a command's start, from which its record's time is counted.
  void OnRunEvent(const TRunEvent& event) override;
  // TTransferSettings: the program settings that govern a broken batch connection.
  bool AutoContinue() const override;
  int ConnectionTimeout() const override;
  int Connections() const override;
  bool TrustHostKey(const std::string& question) override;

 private:
  TProgram& program_;
  TMyLog log_;
  // The program's window as the run's commands see it: their questions go through events_.
  TRunUi runUi_;
  TInterpreter interpreter_;
  TRunEvents events_{interpreter_};
  TLogLines* visibleLog_ = nullptr;
  T_FTP ftp_;
  TFtpTransfers transfers_;
  TLinkCommand link_;
  // Loaded on first use and kept for the program's life, which this session spans.
  TRasLibrary rasLibrary_;
  TModemCommands modem_;
  TSecureSession secure_;

  void AttachTransfers();
  void AttachLink();
  void AttachDialUp();
  void AttachSecureSession();
  std::chrono::steady_clock::time_point commandStart_;
};
