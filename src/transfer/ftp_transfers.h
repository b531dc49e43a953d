#pragma once

#include <string>

#include "script/transfer_outcome.h"
#include "transfer/download_file.h"
#include "transfer/transfer_session.h"

// The FTP transfer commands of a script: download, remote delete, upload and the two batches.
// Each command takes the shop's connection settings from the script, resolves its local file
// once, hands the FTP client (which stays logged in between commands) one request with that
// file and, once the request has returned, commits, decrypts or deletes it. Each returns how
// its transfer ended (the exchange log tells it as before); the handlers hand that on.
class TFtpTransfers : public TTransferSession {
 public:
  // Assigns the client's connection events to this object's handlers.
  TFtpTransfers(T_FTP& ftp, const TSoubor& soubor, TCommandContext& context);

  // Kind 1. Without Overwrite an existing target stays and the file goes to "name #n.ext".
  // maxBytes bounds a file that must be small, whatever the server announces.
  TTransferOutcome DownloadFile(const std::string& source, const std::string& target,
                                bool overwrite, bool encrypt, long long maxBytes = T_FTP::kNoBound);
  // Kind 14.
  TTransferOutcome DeleteRemoteFile(const std::string& target);
  // Kind 2, one attempt. retry tells the dispatcher that another attempt makes sense: the file
  // was read but the transfer failed, and no stop was requested.
  TTransferOutcome UploadFile(const std::string& source, const std::string& target,
                              bool deleteAfter, bool encrypt, bool& retry);
  // Kinds 13 and 15: every line of the list file is one transfer (see batch_list.h).
  // The result names the lines that failed (the first few), with why.
  TCommandResult UploadByList(const std::string& listFile, const std::string& doneFile,
                              bool rewriteList, bool encrypt);
  TCommandResult DownloadByList(const std::string& listFile, const std::string& doneFile,
                                bool rewriteList, bool encrypt);

  // The end of a run: logs the client out. The connection is closed either way, so a QUIT cut
  // short by the user's stop request is no error of the run.
  void LogoutAfterRun();

  void LoggedIn(const std::string& server);

 private:
  // One attempt of DownloadFile; plainFormNeeded is set when the encrypted form is missing on
  // the server.
  TTransferOutcome DownloadOnce(const std::string& source, const std::string& target,
                                bool overwrite, bool encrypted, long long maxBytes,
                                bool& plainFormNeeded);
  // Where a download's data are received: its target's path, or a temporary file for an
  // encrypted file before its decryption and for a download without a target ("": memory).
  std::string ReceivePath(const std::string& name, const std::string& path, bool encrypted) const;
  // A download that returned whole goes to its target; when the target cannot be written the
  // reason is logged and the error raised again.
  void SaveDownload(TDownloadFile& received, const std::string& name, const std::string& path,
                    bool encrypted, const std::string& remoteName);
  // The "Server", "Proxy" and "Cesta" lines a single-file command logs before its transfer.
  void LogAddress(const TFtpAddress& address, const std::string& proxy);

  // The remote path of a plain upload whose connection broke mid-file: the repeated command
  // continues it where the server can.
  std::string brokenUpload_;
};

// Kinds 1 (download), 2 (upload), 13 (batch upload), 14 (remote delete) and 15 (batch
// download) run through transfers.
void RegisterTransferCommands(TCommandHandlers& handlers, TFtpTransfers& transfers);
