#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/ftp.h"
#include "script/dispatcher.h"
#include "script/soubor.h"
#include "transfer/ftp_address.h"

// What a progress report counts, as the user interface names it.
using TProgressKind = UiHost::TransferProgress::Kind;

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

// What the transfers ask of the rest of the program. Unset hooks behave as the part they stand
// for does when it is missing: no dial-up support, no progress window, the defaults of the
// program settings.
struct TTransferServices {
  // The pause command's wait (countdown in the status line, ends early on a stop request).
  std::function<void(long long seconds)> Pause;
  // Asks the run to stop after the current command.
  std::function<void(bool)> RequestStop;
  std::function<bool()> IsDialUpConnected;
  std::function<bool(std::string& profile, int attempts)> ConnectDialUp;
  // Progress of a transfer: total is the file's size (0: unknown) or the lines of the batch.
  std::function<void(TProgressKind kind, long long value, long long total,
                     const std::string& fileName, bool sent)>
      OnProgress;
  // The program settings that govern a broken batch connection.
  std::function<bool()> AutoContinue;      // unset: true
  std::function<int()> ConnectionTimeout;  // seconds; unset: 600
  // The connections a batch by list may open at once; unset: 1.
  std::function<int()> Connections;
};

// What every FTP transfer command works with: the one client of the program, the script's
// connection settings, the run (result, log, status line), the settings the transfers read, the
// file encryption. The single-file commands and the batches are handed this, and nothing else
// of each other; what one transfer moves lives in its request (see transfer_meter.h).
class TTransferSession {
 public:
  TTransferSession(T_FTP& ftp, const TSoubor& soubor, TCommandContext& context)
      : ftp_(ftp), soubor_(soubor), context_(context) {}
  virtual ~TTransferSession() = default;
  TTransferSession(const TTransferSession&) = delete;
  TTransferSession& operator=(const TTransferSession&) = delete;

  TTransferServices Services;
  TTransferCrypto* Crypto = nullptr;  // none: files travel as they are
  // The shop's workspace folder, for "<workspace>" in the local names of downloads and batches
  // (none: the name stays as it is); relative names are taken under the program folder.
  const std::string* WorkspacePath = nullptr;
  // Seconds between two login attempts after a batch upload lost its connection.
  long long ReconnectPauseSeconds = 6;

  T_FTP& Ftp() { return ftp_; }
  const TSoubor& Soubor() const { return soubor_; }
  TCommandContext& Context() { return context_; }
  TFtpSite Site() const;
  // The client's Proxy for the script's proxy settings, as the log shows it.
  std::string ProxyString() const;
  std::string Resolve(const std::string& name) const;
  // The address's host and credentials for the client. A change of login on the same server
  // logs out first, so that a name with its own user is not fetched under another one.
  void ApplyAddress(const TFtpAddress& address);
  // The "Server" and "Proxy" lines a transfer logs before it starts.
  void LogServer(const std::string& host, const std::string& proxy);
  // Tells the user in a message box that a file could not be encrypted (or decrypted), with
  // the component's text for the code.
  void ShowCryptoError(bool encrypting, const std::string& file, int code);
  // The status line, the exchange log and the progress display. A batch's extra connection
  // keeps them for the main thread (see batch_pool.h).
  virtual void Status(const std::string& text);
  virtual void LogLine(const std::string& text);
  virtual void LogAdd(const std::string& text);
  virtual void Progress(TProgressKind kind, long long value, long long total,
                        const std::string& fileName, bool sent);
  // Whether the user asked the run to stop.
  virtual bool StopRequested();
  // Runs what touches the user interface, the batch's record or dial-up where that is allowed:
  // at once here, on the main thread for a batch's extra connection (which waits for it).
  virtual void OnMain(const std::function<void()>& work) { work(); }
  bool AutoContinue() const;
  int ConnectionTimeout() const;
  int Connections() const;
  bool Encrypting(bool encrypt) const;
  // A further client for the same server with this session's settings, not logged in. It has
  // no pump of the user interface and no hooks: it may run on a thread of its own.
  std::unique_ptr<T_FTP> NewConnection() const;

 protected:
  T_FTP& ftp_;
  const TSoubor& soubor_;
  TCommandContext& context_;
};
