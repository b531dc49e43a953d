#pragma once

#include <functional>
#include <string>

#include "net/ftp.h"
#include "script/dispatcher.h"
#include "script/soubor.h"
#include "transfer/ftp_address.h"

// What the completion handler does with a finished transfer.
enum class TTransferDirection { Download, Upload, BatchDownload };

// Caption of the message boxes about a file that cannot be encrypted or decrypted.
inline constexpr const char* kCryptoCaption = "Výměna dat Orvan Kveltou";

// The file encryption of a secure run (".zie" for single files, ".ief" for batch files). The
// transfers only branch to it when the run agreed a session key and a component is attached.
class TTransferCrypto {
 public:
  virtual ~TTransferCrypto() = default;
  // 0 on success, otherwise the component's error code (1: the source cannot be opened).
  virtual int EncryptFile(const std::string& source, const std::string& target) = 0;
  virtual int DecryptFile(const std::string& source, const std::string& target) = 0;
  virtual std::string CryptoErrorText(int code) = 0;
};

// What the transfers ask of the rest of the program. Unset hooks behave as the part they stand
// for does when it is missing: no dial-up support, no progress window, the defaults of the
// program settings.
struct TTransferServices {
  // A local name of a download or a batch: "<workspace>" replaced, relative names under the
  // program folder. Unset: relative names under the program folder.
  std::function<std::string(const std::string&)> ResolvePath;
  // The pause command's wait (countdown in the status line, ends early on a stop request).
  std::function<void(long long seconds)> Pause;
  // Asks the run to stop after the current command.
  std::function<void(bool)> RequestStop;
  std::function<bool()> IsDialUpConnected;
  std::function<bool(std::string& profile, int attempts)> ConnectDialUp;
  // Progress of a transfer: kind 0 bytes sent, 1 bytes received, 2 number of the batch line.
  std::function<void(int kind, long long value, const std::string& fileName, bool sent)> OnProgress;
  // The program settings that govern a broken batch connection.
  std::function<bool()> AutoContinue;      // unset: true
  std::function<int()> ConnectionTimeout;  // seconds; unset: 600
};

// The FTP transfer commands of a script: download, remote delete, upload and the two batches.
// Each command takes the shop's connection settings from the script, drives the one FTP client
// of the program (which stays logged in between commands) and reports its outcome through the
// run's LastResult and the exchange log.
class TFtpTransfers {
 public:
  // Assigns the client's transfer events to this object's handlers.
  TFtpTransfers(T_FTP& ftp, const TSoubor& soubor, TCommandContext& context);
  TFtpTransfers(const TFtpTransfers&) = delete;
  TFtpTransfers& operator=(const TFtpTransfers&) = delete;

  TTransferServices Services;
  TTransferCrypto* Crypto = nullptr;  // none: files travel as they are
  // Seconds between two login attempts after a batch upload lost its connection.
  long long ReconnectPauseSeconds = 6;

  // The state of the current transfer.
  long long ReceivedBytes = 0;
  long long SentBytes = 0;
  TTransferDirection TransferDirection = TTransferDirection::Download;
  std::string TransferFile;  // the local file: a download's target, an upload's source
  bool TransferEncrypted = false;
  int BatchCount = 0;  // lines of the running batch, for the progress texts

  // Kind 1. Without Overwrite an existing target stays and the file goes to "name #n.ext".
  void DownloadFile(const std::string& source, const std::string& target, bool overwrite,
                    bool encrypt);
  // Kind 14.
  void DeleteRemoteFile(const std::string& target);
  // Kind 2, one attempt. retry tells the dispatcher that another attempt makes sense: the file
  // was read but the transfer failed, and no stop was requested.
  void UploadFile(const std::string& source, const std::string& target, bool deleteAfter,
                  bool encrypt, bool& retry);
  // Kinds 13 and 15: every line of the list file is one transfer (see batch_list.h).
  void UploadByList(const std::string& listFile, const std::string& doneFile, bool rewriteList,
                    bool encrypt);
  void DownloadByList(const std::string& listFile, const std::string& doneFile, bool rewriteList,
                      bool encrypt);

  // The end of a run: logs the client out. The connection is closed either way, so a QUIT cut
  // short by the user's stop request is no error of the run.
  void LogoutAfterRun();

  // Handlers of the client's events.
  void ActionComplete(t_ftp_mode mode);
  void DataReceived(int bytes);
  void DataSent(int bytes);
  void BeforeSend();
  void LoggedIn(const std::string& server);

  // Shared by the single and the batch transfers.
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
  void Status(const std::string& text);
  void LogLine(const std::string& text);
  void LogAdd(const std::string& text);
  void Progress(int kind, long long value, const std::string& fileName, bool sent);
  bool AutoContinue() const;
  int ConnectionTimeout() const;
  bool Encrypting(bool encrypt) const;

 private:
  void WriteDownloadedFile();
  // The "Server", "Proxy" and "Cesta" lines a single-file command logs before its transfer.
  void LogAddress(const TFtpAddress& address, const std::string& proxy);

  T_FTP& ftp_;
  const TSoubor& soubor_;
  TCommandContext& context_;
};
