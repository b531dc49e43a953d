#pragma once

#include <string>

#include "transfer/transfer_session.h"

// The FTP transfer commands of a script: download, remote delete, upload and the two batches.
// Each command takes the shop's connection settings from the script, drives the one FTP client
// of the program (which stays logged in between commands) and reports its outcome through the
// run's LastResult and the exchange log.
class TFtpTransfers : public TTransferSession {
 public:
  // Assigns the client's transfer events to this object's handlers.
  TFtpTransfers(T_FTP& ftp, const TSoubor& soubor, TCommandContext& context);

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

 private:
  void ReceiveIntoFile();
  void DiscardReceivedFile();
  void WriteDownloadedFile();
  // The "Server", "Proxy" and "Cesta" lines a single-file command logs before its transfer.
  void LogAddress(const TFtpAddress& address, const std::string& proxy);

  // Where a download is received when that is not beside its target: an encrypted file before
  // its decryption, or a download without a target.
  std::string receiveTemp_;
  bool targetErrorLogged_ = false;  // the completion handler told why the target was not written
};
