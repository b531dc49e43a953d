#include "transfer/ftp_transfers.h"

#include <exception>

#include "log/log_writers.h"
#include "log/my_log.h"
#include "net/login_refused.h"
#include "net/tcpip_errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/workspace_path.h"
#include "transfer/batch_transfer.h"
#include "transfer/transfer_meter.h"
#include "transfer/transfer_outcomes.h"
#include "util/exception.h"
#include "util/html_sanitizer.h"
#include "util/text.h"

namespace {

// Raised when a download's target could not be written, after the reason was logged.
class ETargetNotWritten : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace

TFtpTransfers::TFtpTransfers(T_FTP& ftp, const TSoubor& soubor, TCommandContext& context)
    : TTransferSession(ftp, soubor, context) {
  ftp_.Events.OnLoggedIn = [this](T_TcpIp&, const std::string& server) { LoggedIn(server); };
  ftp_.Events.OnSecured = [this](T_TcpIp&, const std::string& description) {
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
  LogoutClients();
  LoginRefusals->Forget();
}

void TFtpTransfers::LoggedIn(const std::string& server) {
  Status("Přihlášen k serveru " + server);
  LogLine("Přihlášen k serveru " + server);
}

// ---------------------------------------------------------------------------------------------
// Download

TTransferOutcome TFtpTransfers::DownloadFile(const std::string& source, const std::string& target,
                                             bool overwrite, bool encrypt, long long maxBytes) {
  bool plainFormNeeded = false;
  TTransferOutcome outcome =
      DownloadOnce(source, target, overwrite, Encrypting(encrypt), maxBytes, plainFormNeeded);
  // An encrypted form the server does not have is fetched again under the plain name.
  if (plainFormNeeded)
    outcome = DownloadOnce(source, target, overwrite, false, maxBytes, plainFormNeeded);
  return outcome;
}

TTransferOutcome TFtpTransfers::DownloadOnce(const std::string& source, const std::string& target,
                                             bool overwrite, bool encrypted, long long maxBytes,
                                             bool& plainFormNeeded) {
  plainFormNeeded = false;
  Status("Download souboru " + source);
  const std::string remote = encrypted ? source + ".zie" : source;

  const TFtpAddress address = FtpAddressOf(remote, Site(), TRemoteNameUse::Download);
  const std::string proxy = ProxyString();

  long long moved = 0;  // crossed, whatever happens to the file after
  try {
    const TLocalTarget local =
        DownloadTarget(WorkspacePath ? *WorkspacePath : std::string(), target, overwrite);
    const std::string& name = local.Name;
    const std::string& path = local.Path;

    LogLine("FTP download");
    LogAddress(address, proxy);

    ApplyAddress(address);
    ftp_.Account.Passive = soubor_.Passive;
    ftp_.Account.Proxy = proxy;
    TDownloadFile received(ReceivePath(name, path, encrypted));
    TTransferMeter meter(*this, TTransferMeter::Direction::Download, address.Path, name, true);
    Client().CheckConnectionOrLogin();
    // A download without a target keeps nothing for later.
    const TFtpTransferResult result = Client().Download(
        address.Path, received.Sink(), &meter, maxBytes, name.empty() ? nullptr : &received);
    meter.Finished(result);
    moved = result.Bytes;
    SaveDownload(received, name, path, encrypted, source);
    meter.LogCompleted();
    Client().Noop();
    LogLine("Úspěšně dokončil stažení souboru.");
    return MovedOutcome(result, remote);
  } catch (...) {
    const std::string message = CurrentErrorMessage();
    TTransferOutcome outcome = FailedOutcome(Client(), context_.AbortRequested(), remote);
    if (CurrentErrorIs<ETargetNotWritten>()) {
      outcome = LocalFileOutcome(target, message);
    } else if (CurrentErrorIs<EFileError>()) {
      // The file did not take the data as they came (a full disk).
      LogLine("Nelze zapsat do cílového souboru. " + message);
      DebugLog("Error FTP.DataReceived: " + message);
      outcome = LocalFileOutcome(target, message);
    }
    outcome.Bytes = moved;
    Status("Chyba při stahování souboru");
    if (encrypted && Client().RefusedAsMissing()) {
      LogLine("Šifrovaná verze nenalezena, stahuje se nešifrovaná.");
      plainFormNeeded = true;
      return outcome;
    }
    LogLine("Neúspěšně. " + message);
    return outcome;
  }
}

// A plain download is received beside its target. An encrypted file is received beside it too,
// under the encrypted name, so that a broken download can be continued on the encrypted file,
// and decrypted into its target from there; a download without a target, which writes nothing,
// goes through a temporary file, so that no size of file is held in memory.
std::string TFtpTransfers::ReceivePath(const std::string& name, const std::string& path,
                                       bool encrypted) const {
  // With a target "a.txt" the data go to "a.txt" itself or, when encrypted, to "a.txt.zie" next to
  // it. The name must stay the same from one run to the next, since TDownloadFile finds the
  // leftover of a broken download by this path.
  if (!name.empty()) return encrypted ? path + ".zie" : path;
  try {
    return UniqueTempFileName("zie");
  } catch (const std::exception&) {
    // Without a temporary file the empty path makes TDownloadFile hold the data in memory.
    if (name.empty()) return {};
    const std::string temp = Resolve("data\\" + name + ".zie");
    DeleteFile(temp);
    return temp;
  }
}

void TFtpTransfers::SaveDownload(TDownloadFile& received, const std::string& name,
                                 const std::string& path, bool encrypted,
                                 const std::string& remoteName) {
  // Any error in here, a decryption code turned into an exception included, meets in the outer
  // handler, which logs it and raises it as ETargetNotWritten. That type tells DownloadOnce that
  // the reason for the failed write is in the log already.
  try {
    if (name.empty()) {
      received.Discard();
    } else if (!encrypted) {
      received.Save();
    } else {
      int code = 0;
      try {
        ForceDirectories(ExtractFilePath(path));
        received.Save();
        // Decryption reads a file by its path, so Save must have put the received data under that
        // name first. The last argument is the remote name without ".zie", as UploadFile gives it
        // to EncryptFile.
        code = Crypto->DecryptFile(received.Path(), path, remoteName);
      } catch (...) {
        // The encrypted file is only a step on the way and is removed whether decryption throws,
        // returns an error code or succeeds. After a failed decryption the next download therefore
        // starts from the first byte.
        DeleteFile(received.Path());
        throw;
      }
      DeleteFile(received.Path());
      if (code != 0)
        throw Exception("Chyba při dešifrování souboru '" + name + "'. " +
                        Crypto->CryptoErrorText(code));
    }
  } catch (...) {
    const std::string message = CurrentErrorMessage();
    LogLine("Nelze zapsat do cílového souboru. " + message);
    DebugLog("Error FTP.ActionComplete: " + message);
    throw ETargetNotWritten(message);
  }
}

// ---------------------------------------------------------------------------------------------
// Remote delete

TTransferOutcome TFtpTransfers::DeleteRemoteFile(const std::string& target) {
  Status("Vymazání souboru " + ExtractFileName(target));

  const TFtpAddress address = FtpAddressOf(target, Site(), TRemoteNameUse::Delete);
  const std::string proxy = ProxyString();
  try {
    ApplyAddress(address);
    ftp_.Request.URI = address.Path;
    ftp_.Account.Passive = soubor_.Passive;
    LogLine("FTP odstranění souboru");
    LogAddress(address, proxy);
    ftp_.Account.Proxy = proxy;
    Client().Delete(address.Path);
    DebugLog("Po action");
    LogLine("Úspěšně odstranil soubor.");
    const std::string reply = Client().LastReplyText();
    if (!reply.empty()) LogLine(reply);
    TTransferOutcome done;
    done.File = target;
    done.Text = reply;
    return done;
  } catch (...) {
    const std::string message = CurrentErrorMessage();
    TTransferOutcome outcome = FailedOutcome(Client(), context_.AbortRequested(), target);
    Status("Chyba při mazání souboru");
    Publish(TRunLogHtml{"Chyba při mazání souboru<br>\r\n"});
    try {
      throw;
    } catch (const EProtocolError& e) {
      LogLine(" Neúspěšně. " + e.Message() + " Číslo chyby: " + IntToStr(e.Code));
    } catch (...) {
      LogLine("Neúspěšně. " + message);
    }
    return outcome;
  }
}

// ---------------------------------------------------------------------------------------------
// Upload

TTransferOutcome TFtpTransfers::UploadFile(const std::string& source, const std::string& target,
                                           bool deleteAfter, bool encrypt, bool& retry) {
  retry = false;
  bool loaded = false;
  Status("UploadSouboru " + ExtractFileName(source));
  LogLine("FTP upload");

  std::string local = source;
  std::string remote = target;
  if (Encrypting(encrypt)) {
    int code = 0;
    try {
      code = Crypto->EncryptFile(Resolve(source), Resolve(source + ".zie"), target);
    } catch (...) {
      code = 1;
    }
    if (code != 0) {
      if (code == 1) {
        const std::string text = "Chyba při otevírání lokálního souboru " + source;
        LogLine(text);
        return LocalFileOutcome(source, text);
      }
      return LocalFileOutcome(source, ShowCryptoError(true, source, code));
    }
    local = source + ".zie";
    LogLine("Soubor " + source + " byl zašifrován do souboru " + local + ".");
    remote = target + ".zie";
  }

  std::string errorText = "Chyba při odesílání souboru";
  bool opening = false;  // the local file is being read
  long long moved = 0;   // what crossed, also when something after the transfer fails
  try {
    const TFtpAddress address = FtpAddressOf(remote, Site(), TRemoteNameUse::Upload);
    ApplyAddress(address);
    ftp_.Account.Passive = soubor_.Passive;
    const std::string proxy = ProxyString();
    LogAddress(address, proxy);
    ftp_.Account.Proxy = proxy;

    errorText = "Chyba při otevírání lokálního souboru " + source;
    opening = true;
    // "<workspace>" in the source is the shop's folder, as for downloads and batches.
    const std::string localPath = Resolve(local);
    TMemoryStream file;
    file.LoadFromFile(localPath);
    opening = false;
    loaded = true;
    errorText = "Chyba při odesílání souboru";
    TTransferMeter meter(*this, TTransferMeter::Direction::Upload, address.Path, local, true);
    Client().CheckConnectionOrLogin();
    // An encrypted copy is made anew for each command, so only a plain file is continued.
    const bool continues = !Encrypting(encrypt) && brokenUpload_ == address.Path;
    brokenUpload_.clear();
    TFtpTransferResult result;
    try {
      result = Client().Upload(file, address.Path, &meter,
                               continues ? TRemoteClient::TUploadStart::ContinueBroken
                                         : TRemoteClient::TUploadStart::FromStart,
                               TRemoteClient::TUploadCheck::StoredSize);
      meter.Finished(result);
      moved = result.Bytes;
    } catch (const EConnectionError&) {
      brokenUpload_ = address.Path;
      throw;
    }
    meter.LogCompleted();
    DebugLog("Po action");
    LogLine("Úspěšně dokončil odesílání souboru.");
    retry = false;
    if (deleteAfter) {
      file.Clear();  // the file is closed before it is moved away
      BackupFile(localPath);
      if (FileExists(localPath)) DeleteFile(localPath);
    }
    return MovedOutcome(result, source);
  } catch (...) {
    const std::string message = CurrentErrorMessage();
    TTransferOutcome outcome = opening ? LocalFileOutcome(source, errorText + ": " + message)
                                       : FailedOutcome(Client(), context_.AbortRequested(), source);
    outcome.Bytes = moved;
    // A refused login is not asked again: the server would take that for an attack.
    if (loaded && !context_.AbortRequested() && !CurrentErrorIs<ELoginRefused>()) retry = true;
    // An attempt that is to be made again is no failure yet: the status line (standard error on
    // a console) says nothing of it; the command's end reports the failure that stays.
    if (!retry) Status(errorText);
    Publish(TRunLogHtml{EscapeHtml(errorText) + "<br>\r\n"});
    try {
      throw;
    } catch (const EProtocolError& e) {
      LogLine(" Neúspěšně. " + message + " Číslo chyby: " + IntToStr(e.Code));
    } catch (...) {
      LogLine("Neúspěšně. " + message);
    }
    return outcome;
  }
}

// ---------------------------------------------------------------------------------------------
// Batches

TCommandResult TFtpTransfers::UploadByList(const std::string& listFile, const std::string& doneFile,
                                           bool rewriteList, bool encrypt) {
  return TBatchTransfer(*this, true).Run(listFile, doneFile, rewriteList, encrypt);
}

TCommandResult TFtpTransfers::DownloadByList(const std::string& listFile,
                                             const std::string& doneFile, bool rewriteList,
                                             bool encrypt) {
  return TBatchTransfer(*this, false).Run(listFile, doneFile, rewriteList, encrypt);
}

namespace {

TCommandResult ResultOf(const TTransferOutcome& outcome) {
  return {OutcomeOf(outcome.Done()), outcome};
}

}  // namespace

void RegisterTransferCommands(TCommandHandlers& handlers, TFtpTransfers& transfers) {
  TFtpTransfers* t = &transfers;
  handlers.Register(pk_Download, [t](const TPrikaz& c, TCommandContext&) {
    const TFileParams p = TFileParams::From(c);
    return ResultOf(t->DownloadFile(p.Source, p.Target, p.Flag, true));
  });
  handlers.Register(pk_Upload, [t](const TPrikaz& c, TCommandContext&) {
    const TFileParams p = TFileParams::From(c);
    bool retry = false;
    const TTransferOutcome outcome = t->UploadFile(p.Source, p.Target, p.Flag, true, retry);
    if (!retry) return ResultOf(outcome);
    return TCommandResult(TCommandOutcome::Retry, outcome);
  });
  handlers.Register(pk_BatchUpload, [t](const TPrikaz& c, TCommandContext&) {
    const TListParams p = TListParams::From(c);
    return t->UploadByList(p.ListFile, p.DoneFile, p.RewriteList, p.Encrypt);
  });
  handlers.Register(pk_RemoteDelete, [t](const TPrikaz& c, TCommandContext&) {
    return ResultOf(t->DeleteRemoteFile(TRemoteDeleteParams::From(c).Target));
  });
  handlers.Register(pk_BatchDownload, [t](const TPrikaz& c, TCommandContext&) {
    const TListParams p = TListParams::From(c);
    return t->DownloadByList(p.ListFile, p.DoneFile, p.RewriteList, p.Encrypt);
  });
}
