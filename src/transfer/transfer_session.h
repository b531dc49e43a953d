#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/ftp.h"
#include "net/sftp_client.h"
#include "platform/run_event.h"
#include "script/command_table.h"
#include "script/run_services.h"
#include "script/soubor.h"
#include "transfer/ftp_address.h"
#include "transfer/login_refusals.h"

// The file encryption of a secure run (".zie" for single files, ".ief" for batch files). The
// transfers only branch to it when the run agreed a session key and a component is attached.
class TTransferCrypto {
 public:
  virtual ~TTransferCrypto() = default;
  // 0 on success, otherwise the component's error code (1: the source cannot be opened). The
  // remote name is the plain file's name on the server, to which the encrypted file is bound.
  virtual int EncryptFile(const std::string& source, const std::string& target,
                          const std::string& remoteName) = 0;
  virtual int DecryptFile(const std::string& source, const std::string& target,
                          const std::string& remoteName) = 0;
  virtual std::string CryptoErrorText(int code) = 0;
};

// The program settings that govern a broken batch connection (TRunSession reads them from the
// program's settings).
class TTransferSettings {
 public:
  virtual ~TTransferSettings() = default;
  virtual bool AutoContinue() const = 0;
  virtual int ConnectionTimeout() const = 0;  // seconds
  // The connections a batch by list may open at once (1..16).
  virtual int Connections() const = 0;
};

// The operator's word on an SFTP server's key met for the first time (TRunSession: a question at
// the editor). The question shows the key's fingerprint; true: the key is stored in known_hosts.
class THostKeyTrust {
 public:
  virtual ~THostKeyTrust() = default;
  virtual bool TrustHostKey(const std::string& question) = 0;
};

// What every FTP transfer command works with: the one client of the program, the script's
// connection settings, the run (result, log, status line), the settings the transfers read, the
// file encryption. The single-file commands and the batches are handed this, and nothing else
// of each other; what one transfer moves lives in its request (see transfer_meter.h).
class TTransferSession {
 public:
  TTransferSession(T_FTP& ftp, const TSoubor& soubor, TCommandContext& context)
      : ftp_(ftp), soubor_(soubor), context_(context) {}
  virtual ~TTransferSession();
  TTransferSession(const TTransferSession&) = delete;
  TTransferSession& operator=(const TTransferSession&) = delete;

  // What the transfers ask of the rest of the program. None behaves as the part it stands for
  // does when it is missing: no pause or stop request, no dial-up support, no progress window,
  // the defaults of the program settings.
  TRunControl* Run = nullptr;
  TRunDialUp* DialUp = nullptr;
  // Where the transfers tell what they do (the run's stream; a batch's extra connection keeps
  // its events for the main thread). None: log lines and status texts go to the command's
  // context, progress to nobody.
  TRunEventSink* RunEvents = nullptr;
  const TTransferSettings* Settings = nullptr;
  // None: an unknown key is refused without a question, as in an unattended run.
  THostKeyTrust* HostKeyTrust = nullptr;
  TTransferCrypto* Crypto = nullptr;  // none: files travel as they are
  // The shop's workspace folder, for "<workspace>" in the local names of downloads and batches
  // (none: the name stays as it is); relative names are taken under the program folder.
  const std::string* WorkspacePath = nullptr;
  // Seconds between two login attempts after a batch upload lost its connection.
  long long ReconnectPauseSeconds = 6;
  // The logins refused in this run; a batch's extra connections share their session's.
  std::shared_ptr<TLoginRefusals> LoginRefusals = std::make_shared<TLoginRefusals>();

  T_FTP& Ftp() { return ftp_; }
  // The client of the server the last address named (ApplyAddress), which logs in only where
  // this run has not been refused.
  TRemoteClient& Client() { return guard_; }
  const TSoubor& Soubor() const { return soubor_; }
  TCommandContext& Context() { return context_; }
  TFtpSite Site() const;
  // The client's Proxy for the script's proxy settings, as the log shows it.
  std::string ProxyString() const;
  std::string Resolve(const std::string& name) const;
  // Picks the client for the address (SFTP for "sftp://", FTP otherwise) and gives it the
  // address's host and credentials. A change of login on the same server logs out first, so
  // that a name with its own user is not fetched under another one.
  void ApplyAddress(const TFtpAddress& address);
  // A stop request: ends the wait of whichever client is waiting.
  void AbortClients();
  // The end of a run: every client logs out.
  void LogoutClients();
  // The "Server" and "Proxy" lines a transfer logs before it starts.
  void LogServer(const std::string& host, const std::string& proxy);
  // Tells the user in a message box that a file could not be encrypted (or decrypted), with
  // the component's text for the code; returns that text on one line, the failure's cause.
  std::string ShowCryptoError(bool encrypting, const std::string& file, int code);
  // The status line, the exchange log, the progress display and the bytes a file moved, each
  // told as an event (see RunEvents).
  void Publish(const TRunEvent& event);
  void Status(const std::string& text) { Publish(TRunStatus{text}); }
  void LogLine(const std::string& text) { Publish(TRunLogLine{text, true}); }
  void LogAdd(const std::string& text) { Publish(TRunLogLine{text, false}); }
  void Progress(TProgressKind kind, long long value, long long total, const std::string& fileName,
                bool sent) {
    Publish(TRunProgress{kind, fileName, value, total, sent});
  }
  void FileMoved(long long bytes) { Publish(TRunFileMoved{bytes}); }
  // Asks the run's question through RunEvents (none: the context's user interface answers).
  TRunAnswer Ask(const TRunQuestion& question) {
    return RunEvents ? RunEvents->Ask(question) : context_.Ui().AnswerQuestion(question);
  }
  // Whether the user asked the run to stop.
  virtual bool StopRequested();
  // Runs what touches the user interface, the batch's record or dial-up where that is allowed:
  // at once here, on the main thread for a batch's extra connection (which waits for it).
  virtual void OnMain(const std::function<void()>& work) { work(); }
  bool AutoContinue() const;      // none: true
  int ConnectionTimeout() const;  // none: 600
  int Connections() const;        // none: 1
  virtual void Pause(long long seconds);
  void RequestStop(bool value);
  bool DialUpConnected();
  // Dials again after a broken connection; a machine that cannot dial has nothing to redial,
  // and the reconnection goes to the server.
  bool Redial(std::string& profile, int attempts);
  bool Encrypting(bool encrypt) const;
  // A further client for the same server with this session's settings, not logged in. It has
  // no pump of the user interface and no hooks: it may run on a thread of its own.
  std::unique_ptr<T_FTP> NewConnection() const;

 protected:
  T_FTP& ftp_;
  const TSoubor& soubor_;
  TCommandContext& context_;
  TRemoteClient* client_ = &ftp_;
  TRefusalGuard guard_{ftp_};

 private:
  void ApplySftpAddress(const std::string& server, const TFtpAddress& address);
  void AimGuard(const TFtpAddress& address);
  bool AskToTrust(const ESshHostKeyRefused& refusal);
  // Created at the first sftp:// address; it waits, traces and reports as the FTP client,
  // which the program set up.
  std::unique_ptr<TSftpClient> sftp_;
};
