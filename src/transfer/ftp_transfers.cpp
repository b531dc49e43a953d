#include "transfer/ftp_transfers.h"

#include <exception>

#include "log/log_writers.h"
#include "log/my_log.h"
#include "net/tcpip_errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/workspace_path.h"
#include "transfer/batch_transfer.h"
#include "transfer/target_name.h"
#include "util/text.h"

namespace {

// Called inside a handler: whether the exception being handled is a file's.
bool CurrentErrorIsFileError() {
  try {
    throw;
  } catch (const EFileError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TFtpTransfers::TFtpTransfers(T_FTP& ftp, const TSoubor& soubor, TCommandContext& context)
    : TTransferSession(ftp, soubor, context) {
  ftp_.OnActionComplete = [this](T_FTP&, t_ftp_mode mode) { ActionComplete(mode); };
  ftp_.OnDataReceived = [this](T_FTP&, t_ftp_mode, int bytes) { DataReceived(bytes); };
  ftp_.OnDataSent = [this](T_FTP&, t_ftp_mode, int bytes) { DataSent(bytes); };
  ftp_.OnBeforeSend = [this](T_FTP&) { BeforeSend(); };
  ftp_.OnLoggedIn = [this](T_TcpIp&, const std::string& server) { LoggedIn(server); };
  ftp_.OnSecured = [this](T_TcpIp&, const std::string& description) {
    LogLine("Zabezpečené spojení: " + description);
  };
}

void TFtpTransfers::LogAddress(const TFtpAddress& address, const std::string& proxy) {
  LogServer(address.Host, proxy);
  LogLine("Cesta : " + address.Path);
}

// The connection is closed whatever the server says to QUIT; every transfer has reported its
// own outcome already, so a server that no longer answers is no failure of the run.
void TFtpTransfers::LogoutAfterRun() {
  try {
    ftp_.Logout();
  } catch (const ETcpIpError& e) {
    DebugLog("Logout: " + e.Message());
  }
}

// ---------------------------------------------------------------------------------------------
// Download

void TFtpTransfers::DownloadFile(const std::string& source, const std::string& target,
                                 bool overwrite, bool encrypt) {
  Status("Download souboru " + source);
  targetErrorLogged_ = false;
  ReceivedBytes = 0;
  TransferDirection = TTransferDirection::Download;

  const bool encrypted = Encrypting(encrypt);
  const std::string remote = encrypted ? source + ".zie" : source;
  TransferEncrypted = encrypted;

  const TFtpAddress address = FtpAddressOf(remote, Site(), TRemoteNameUse::Download);
  const std::string proxy = ProxyString();

  try {
    TransferFile = target;
    if (!overwrite)
      TransferFile = FreeTargetName(
          target, [this](const std::string& name) { return FileExists(Resolve(name)); });

    LogLine("FTP download");
    LogAddress(address, proxy);

    ApplyAddress(address);
    ftp_.URI = address.Path;
    ftp_.Passive = soubor_.Passive;
    ftp_.Mode = tftp_download;
    ftp_.Proxy = proxy;
    ReceiveIntoFile();
    ftp_.Action();  // the completion handler writes the file
    ftp_.Noop();
    context_.SetResult(true);
    LogLine("Úspěšně dokončil stažení souboru.");
  } catch (...) {
    const std::string message = CurrentErrorMessage();
    DiscardReceivedFile();
    if (!targetErrorLogged_ && CurrentErrorIsFileError()) {
      // The file did not take the data as they came (a full disk).
      LogLine("Nelze zapsat do cílového souboru. " + message);
      DebugLog("Error FTP.DataReceived: " + message);
    }
    Status("Chyba při stahování souboru");
    context_.SetResult(false);
    if (encrypted && ftp_.ReplyCode == 550) {
      LogLine("Šifrovaná verze nenalezena, stahuje se nešifrovaná.");
      DownloadFile(source, target, overwrite, false);
      return;
    }
    LogLine("Neúspěšně. " + message);
  }
}

// The data go straight to disk as they arrive: into a temporary file beside the target, or
// for an encrypted file into the temporary file it is decrypted from. The target itself is
// written only when the whole file has come. A download without a target, which writes
// nothing, goes through a temporary file too, so that no size of file is held in memory.
void TFtpTransfers::ReceiveIntoFile() {
  receiveTemp_.clear();
  if (!TransferFile.empty() && !TransferEncrypted) {
    ftp_.Stream.ReceiveIntoFile(Resolve(TransferFile));
    return;
  }
  try {
    receiveTemp_ = UniqueTempFileName("zie");
  } catch (const std::exception&) {
    if (TransferFile.empty()) return;
    receiveTemp_ = Resolve("data\\" + TransferFile + ".zie");
    DeleteFile(receiveTemp_);
  }
  ftp_.Stream.ReceiveIntoFile(receiveTemp_);
}

void TFtpTransfers::DiscardReceivedFile() {
  ftp_.Stream.DiscardFile();
  if (!receiveTemp_.empty()) DeleteFile(receiveTemp_);
  receiveTemp_.clear();
}

void TFtpTransfers::WriteDownloadedFile() {
  const std::string path = Resolve(TransferFile);
  ForceDirectories(ExtractFilePath(path));
  try {
    if (!TransferFile.empty()) {
      if (!TransferEncrypted) {
        ftp_.Stream.SaveToFile(path);
      } else {
        const std::string temp = receiveTemp_;
        int code = 0;
        try {
          ftp_.Stream.SaveToFile(temp);
          code = Crypto->DecryptFile(temp, path);
        } catch (...) {
          DiscardReceivedFile();
          throw;
        }
        DiscardReceivedFile();
        if (code != 0)
          throw Exception("Chyba při dešifrování souboru '" + TransferFile + "'. " +
                          Crypto->CryptoErrorText(code));
      }
    } else {
      DiscardReceivedFile();
    }
    Status("Download do souboru " + TransferFile + " dokončen.");
    LogAdd("Download do souboru " + TransferFile + " dokončen.");
  } catch (...) {
    const std::string message = CurrentErrorMessage();
    LogLine("Nelze zapsat do cílového souboru. " + message);
    DebugLog("Error FTP.ActionComplete: " + message);
    targetErrorLogged_ = true;
    throw;
  }
}

void TFtpTransfers::ActionComplete(t_ftp_mode) {
  long long count = 0;
  switch (TransferDirection) {
    case TTransferDirection::Download:
      WriteDownloadedFile();
      count = ReceivedBytes;
      break;
    case TTransferDirection::BatchDownload:
      // The batch saves the file itself once the transfer has returned.
      Status("Download do souboru " + TransferFile + " dokončen.");
      LogAdd("Download do souboru " + TransferFile + " dokončen.");
      count = ReceivedBytes;
      break;
    case TTransferDirection::Upload:
      Status("Upload souboru " + TransferFile + " dokončen.");
      LogAdd("Upload souboru " + TransferFile + " dokončen.");
      count = SentBytes;
      break;
  }
  LogLine("Přeneseno " + IntToStr(count) + " bytů.");
}

void TFtpTransfers::DataReceived(int bytes) {
  // The last, empty read reports 0 or -1; neither is data.
  if (bytes > 0) ReceivedBytes += bytes;
  Status("Přijato " + IntToStr(ReceivedBytes) + " bytů.");
  if (TransferDirection == TTransferDirection::Download)
    Progress(1, ReceivedBytes, ftp_.URI, false);
}

void TFtpTransfers::LoggedIn(const std::string& server) {
  Status("Přihlášen k serveru " + server);
  LogLine("Přihlášen k serveru " + server);
}

// ---------------------------------------------------------------------------------------------
// Remote delete

void TFtpTransfers::DeleteRemoteFile(const std::string& target) {
  Status("Vymazání souboru " + ExtractFileName(target));
  ReceivedBytes = 0;
  SentBytes = 0;

  const TFtpAddress address = FtpAddressOf(target, Site(), TRemoteNameUse::Delete);
  const std::string proxy = ProxyString();
  try {
    ApplyAddress(address);
    ftp_.URI = address.Path;
    ftp_.Passive = soubor_.Passive;
    LogLine("FTP odstranění souboru");
    LogAddress(address, proxy);
    ftp_.Proxy = proxy;
    ftp_.Delete(address.Path);
    DebugLog("Po action");
    context_.SetResult(true);
    LogLine("Úspěšně odstranil soubor.");
    LogLine(ftp_.ReplyText);
  } catch (const EProtocolError& e) {
    Status("Chyba při mazání souboru");
    LogAdd("Chyba při mazání souboru<br>\r\n");
    LogLine(" Neúspěšně. " + e.Message() + " Číslo chyby: " + IntToStr(e.Code));
  } catch (...) {
    const std::string message = CurrentErrorMessage();
    Status("Chyba při mazání souboru");
    LogAdd("Chyba při mazání souboru<br>\r\n");
    LogLine("Neúspěšně. " + message);
  }
}

// ---------------------------------------------------------------------------------------------
// Upload

void TFtpTransfers::UploadFile(const std::string& source, const std::string& target,
                               bool deleteAfter, bool encrypt, bool& retry) {
  retry = false;
  bool loaded = false;
  Status("UploadSouboru " + ExtractFileName(source));
  LogLine("FTP upload");
  ReceivedBytes = 0;
  SentBytes = 0;
  TransferDirection = TTransferDirection::Upload;

  std::string local = source;
  std::string remote = target;
  if (Encrypting(encrypt)) {
    int code = 0;
    try {
      code = Crypto->EncryptFile(Resolve(source), Resolve(source + ".zie"));
    } catch (...) {
      code = 1;
    }
    if (code != 0) {
      if (code == 1) {
        LogLine("Chyba při otevírání lokálního souboru " + source);
      } else {
        ShowCryptoError(true, source, code);
      }
      return;
    }
    local = source + ".zie";
    LogLine("Soubor " + source + " byl zašifrován do souboru " + local + ".");
    remote = target + ".zie";
  }

  std::string errorText = "Chyba při odesílání souboru";
  try {
    const TFtpAddress address = FtpAddressOf(remote, Site(), TRemoteNameUse::Upload);
    ApplyAddress(address);
    ftp_.URI = address.Path;
    ftp_.Passive = soubor_.Passive;
    TransferFile = local;
    const std::string proxy = ProxyString();
    LogAddress(address, proxy);
    ftp_.Proxy = proxy;

    errorText = "Chyba při otevírání lokálního souboru " + source;
    // "<workspace>" in the source is the shop's folder, as for downloads and batches.
    const std::string localPath = Resolve(local);
    ftp_.Stream.LoadFromFile(localPath);
    loaded = true;
    errorText = "Chyba při odesílání souboru";
    ftp_.Mode = tftp_upload;
    ftp_.Action();
    DebugLog("Po action");
    context_.SetResult(true);
    LogLine("Úspěšně dokončil odesílání souboru.");
    retry = false;
    if (deleteAfter) {
      BackupFile(localPath);
      if (FileExists(localPath)) DeleteFile(localPath);
    }
  } catch (...) {
    const std::string message = CurrentErrorMessage();
    if (loaded && !context_.AbortRequested()) retry = true;
    Status(errorText);
    LogAdd(errorText + "<br>\r\n");
    try {
      throw;
    } catch (const EProtocolError& e) {
      LogLine(" Neúspěšně. " + message + " Číslo chyby: " + IntToStr(e.Code));
    } catch (...) {
      LogLine("Neúspěšně. " + message);
    }
  }
}

void TFtpTransfers::BeforeSend() {
  Status("Odesílám soubor " + ExtractFileName(TransferFile));
  LogLine("Odesílám soubor " + ExtractFileName(TransferFile));
}

void TFtpTransfers::DataSent(int bytes) {
  if (bytes > 0) SentBytes += bytes;
  Status("Odesláno " + IntToStr(SentBytes) + " bytů.");
  if (TransferDirection == TTransferDirection::Upload) Progress(0, SentBytes, ftp_.URI, false);
}

// ---------------------------------------------------------------------------------------------
// Batches

void TFtpTransfers::UploadByList(const std::string& listFile, const std::string& doneFile,
                                 bool rewriteList, bool encrypt) {
  TBatchTransfer(*this, true).Run(listFile, doneFile, rewriteList, encrypt);
}

void TFtpTransfers::DownloadByList(const std::string& listFile, const std::string& doneFile,
                                   bool rewriteList, bool encrypt) {
  TBatchTransfer(*this, false).Run(listFile, doneFile, rewriteList, encrypt);
}
