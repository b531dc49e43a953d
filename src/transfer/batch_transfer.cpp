#include "transfer/batch_transfer.h"

#include <algorithm>
#include <filesystem>

#include "log/log_writers.h"
#include "net/login_refused.h"
#include "net/tcpip_errors.h"
#include "platform/files.h"
#include "platform/pending_file.h"
#include "transfer/batch_list.h"
#include "transfer/batch_pool.h"
#include "transfer/download_file.h"
#include "transfer/ftp_address.h"
#include "transfer/transfer_meter.h"
#include "transfer/transfer_outcomes.h"
#include "transfer/transfer_session.h"
#include "util/exception.h"
#include "util/text.h"

namespace {

constexpr int kAttempts = 3;

// A refused login ends the line, and the batch, at its first attempt: the server would refuse
// every other line too, and asking it again and again gets the shop's address banned. The line
// logs what a failed attempt logs.
void LogRefusedLine(TTransferSession& s, const std::string& errorText,
                    const ELoginRefused& refusal) {
  s.Status(errorText);
  s.LogAdd(errorText);
  s.LogLine("Neúspěšně. " + refusal.Message());
}

}  // namespace

TCommandResult TBatchTransfer::Run(const std::string& listFile, const std::string& doneFile,
                                   bool rewriteList, bool encrypt) {
  result_ = false;
  tally_ = {};
  batchCause_.clear();
  if (!FinishInterruptedBatch(session_.Resolve(listFile))) return Result();
  if (!doneFile.empty() && FileExists(session_.Resolve(doneFile)))
    BackupFile(session_.Resolve(doneFile));
  const TSoubor& soubor = session_.Soubor();
  session_.Ftp().Account.Passive = soubor.Passive;
  proxy_ = session_.ProxyString();
  session_.Ftp().Account.Proxy = proxy_;

  const std::string list = session_.Resolve(listFile);
  session_.LogLine("FTP upload podle souboru: " + list);
  if (!FileExists(list)) {
    session_.Status("Nenalezen soubor s popisem uploadu " + listFile);
    session_.LogAdd("Nenalezen soubor s popisem uploadu " + listFile);
    batchCause_ = "Nenalezen soubor s popisem uploadu " + listFile;
    Finish(listFile, doneFile, rewriteList);
    return Result();
  }
  session_.LogLine("Oteviram batch soubor " + list);
  lines_ = ReadListFile(list);
  done_.assign(lines_.size(), false);
  if (!lines_.empty()) {
    journal_ = std::make_unique<TBatchJournal>(list);
    try {
      journal_->Start(upload_, rewriteList, doneFile.empty() ? "" : session_.Resolve(doneFile),
                      lines_);
    } catch (const EJournalError& e) {
      // Without the record a crash could send lines twice: the batch does not start.
      session_.LogLine("Neúspěšně. " + e.Message());
      batchCause_ = e.Message();
      journal_.reset();
      lines_.clear();
      done_.clear();
      return Result();
    }
  }
  reconnectedAt_ = 0;
  session_.LogLine("Počet souborů k odeslání: " + IntToStr(static_cast<long long>(lines_.size())));
  if (lines_.empty()) result_ = true;
  batchCount_ = static_cast<long long>(lines_.size());

  // Encrypted lines stay on the one connection: the encryption component serves one caller.
  const int connections = session_.Encrypting(encrypt) ? 1 : session_.Connections();
  if (connections > 1 && lines_.size() > 1)
    RunOverConnections(connections, encrypt);
  else
    RunOneByOne(encrypt);
  Finish(listFile, doneFile, rewriteList);
  return Result();
}

TCommandResult TBatchTransfer::Result() {
  TCommandResult result(OutcomeOf(result_));
  result.Transfers = std::move(tally_);
  result.Transfers.SortByLine();
  tally_ = {};
  if (result_) return result;
  std::string cause = batchCause_;
  const std::string lines = result.Transfers.Cause();
  if (!lines.empty()) cause += (cause.empty() ? "" : " ") + lines;
  if (cause.empty() && session_.Context().AbortRequested()) cause = "Přerušeno uživatelem.";
  if (cause.empty()) cause = "Žádný soubor seznamu nebyl přenesen.";
  result.Cause = std::move(cause);
  return result;
}

void TBatchTransfer::RunOneByOne(bool encrypt) {
  TCommandContext& context = session_.Context();
  for (size_t i = 0; i < lines_.size(); ++i) {
    session_.LogLine(IntToStr(static_cast<long long>(i) + 1) + ". soubor");
    if (context.AbortRequested()) {
      session_.LogLine("Přerušeno uživatelem.");
      break;
    }
    const TLineAfter after = [this, i](std::size_t& next) {
      next = i + 1;
      return next < lines_.size();
    };
    if (TransferLine(session_, i, encrypt, after) == LineEnd::StopBatch) break;
  }
}

void TBatchTransfer::RunOverConnections(int connections, bool encrypt) {
  parallel_ = true;
  reconnectAnswer_ = 0;
  TBatchPool::TLines lines;
  lines.Count = lines_.size();
  lines.Transfer = [this, encrypt](TTransferSession& s, std::size_t i,
                                   const TBatchPool::TReserve& after) {
    s.LogLine(IntToStr(static_cast<long long>(i) + 1) + ". soubor");
    return TransferLine(s, i, encrypt, after) == LineEnd::Next;
  };
  lines.Address = [this](std::size_t i) {
    const TBatchLine fields = FieldsOf(i);
    return FtpAddressOf(upload_ ? fields.Target : fields.Source, session_.Site(),
                        TRemoteNameUse::Batch);
  };
  // An upload's target is on the server, a download's on the disk: either way one file,
  // however the line writes it ("in/x.bin" and "/in/x.bin" are one file on the server).
  lines.Key = [this](std::size_t i) { return TargetKey(FieldsOf(i)); };
  lines.Name = [this](std::size_t i) { return FieldsOf(i).Source; };
  TBatchPool pool(session_, std::move(lines));
  const std::size_t notStarted = pool.Run(connections, batchCount_);
  parallel_ = false;
  if (notStarted < lines_.size() && session_.Context().AbortRequested()) {
    session_.LogLine(IntToStr(static_cast<long long>(notStarted) + 1) + ". soubor");
    session_.LogLine("Přerušeno uživatelem.");
  }
}

std::string TBatchTransfer::TargetKey(const TBatchLine& fields) const {
  if (!upload_)
    return std::filesystem::path(session_.Resolve(fields.Target)).lexically_normal().string();
  const TFtpAddress address = FtpAddressOf(fields.Target, session_.Site(), TRemoteNameUse::Batch);
  // The client works from "/" after its login: a relative path starts there.
  std::string path = "/" + address.Path;
  path = std::filesystem::path(path).lexically_normal().generic_string();
  return address.Host + "\n" + path;
}

TBatchLine TBatchTransfer::FieldsOf(std::size_t i) const {
  return upload_ ? ParseUploadLine(lines_[i]) : ParseDownloadLine(lines_[i]);
}

TBatchTransfer::LineEnd TBatchTransfer::TransferLine(TTransferSession& s, std::size_t i,
                                                     bool encrypt, const TLineAfter& after) {
  const int n = static_cast<int>(i) + 1;
  // A NUL byte would cut the name short where it meets the file system, and the shortened
  // name is not the file the line means: the line is left in the list for a person to mend.
  TTransferOutcome outcome;
  LineEnd end = LineEnd::Next;
  if (lines_[i].find('\0') != std::string::npos) {
    const std::string text =
        "Řádek " + IntToStr(n) + " seznamu obsahuje nulový bajt a zůstává v seznamu.";
    s.LogLine("Neúspěšně. " + text);
    outcome = LocalFileOutcome("", text);
  } else {
    const TBatchLine fields = FieldsOf(i);
    s.LogLine("Zdroj : " + fields.Source);
    s.LogLine("Cil   : " + fields.Target);
    end = upload_ ? UploadLine(s, n, fields, encrypt, outcome)
                  : DownloadLine(s, n, fields, encrypt, outcome,
                                 NextDownload(s, fields, encrypt, after));
  }
  outcome.Line = n;
  const std::lock_guard<std::mutex> hold(tallyLock_);
  tally_.Add(std::move(outcome));
  return end;
}

// Asked by the client while this line's download waits for its final reply; the next line
// then takes what was sent for it, or the client drops it when anything else comes first.
TNextTransferQuery TBatchTransfer::NextDownload(TTransferSession& s, const TBatchLine& fields,
                                                bool encrypt, const TLineAfter& after) const {
  if (s.Encrypting(encrypt)) return {};
  return [this, &s, source = fields.Source, after]() -> std::optional<TNextTransfer> {
    std::size_t j = 0;
    if (!after || !after(j) || j >= lines_.size() || lines_[j].find('\0') != std::string::npos)
      return std::nullopt;
    try {
      const TFtpAddress address = FtpAddressOf(source, s.Site(), TRemoteNameUse::Batch);
      const TFtpAddress following =
          FtpAddressOf(FieldsOf(j).Source, s.Site(), TRemoteNameUse::Batch);
      if (following.Host != address.Host || following.UserName != address.UserName ||
          following.Password != address.Password)
        return std::nullopt;
      const bool fresh = !TPendingFile::HasLeftover(s.Resolve(FieldsOf(j).Target));
      return TNextTransfer{false, following.Path, true, fresh};
    } catch (const std::exception&) {
      return std::nullopt;  // a line the batch will refuse in its own turn
    }
  };
}

TBatchTransfer::LineEnd TBatchTransfer::UploadLine(TTransferSession& s, int n,
                                                   const TBatchLine& fields, bool encrypt,
                                                   TTransferOutcome& outcome) {
  const std::string source = s.Resolve(fields.Source);
  std::string local = source;
  const bool encrypted = s.Encrypting(encrypt);
  if (encrypted) {
    int code = 0;
    try {
      code = session_.Crypto->EncryptFile(source, source + ".ief", fields.Target);
    } catch (...) {
      code = 1;
    }
    if (code != 0) {
      outcome =
          LocalFileOutcome(fields.Source, session_.ShowCryptoError(true, fields.Source, code));
      return LineEnd::Next;
    }
    local = source + ".ief";
    s.LogLine("Soubor " + fields.Source + " byl zašifrován do souboru " + fields.Source + ".ief.");
  }

  const TFtpAddress address = FtpAddressOf(fields.Target, s.Site(), TRemoteNameUse::Batch);
  s.LogServer(address.Host, proxy_);
  s.Progress(TProgressKind::BatchLine, n, batchCount_, fields.Source, false);

  bool sent = false;
  bool recorded = true;
  bool refused = false;
  bool retry = true;
  int attempt = 0;
  // The status line of the attempt that failed last: shown only when the line stays unsent, so
  // that a line sent at a later attempt shows no failure.
  std::string failedText;
  // An attempt that lost the connection mid-file is continued where the server can.
  TRemoteClient::TUploadStart start = TRemoteClient::TUploadStart::FromStart;
  while (retry) {
    retry = false;
    if (!NextAttempt(s, attempt, "Nelze dokončit odeslání souboru " + local)) break;
    std::string errorText = "Chyba při otevírání lokálního souboru " + local;
    bool loaded = false;
    try {
      s.ApplyAddress(address);
      TMemoryStream file;
      file.LoadFromFile(local);
      loaded = true;
      errorText = "Chyba při odesílání souboru " + local;
      TTransferMeter meter(s, TTransferMeter::Direction::Upload, address.Path, fields.Source, true);
      const TFtpTransferResult result = s.Client().Upload(file, address.Path, &meter, start,
                                                          TRemoteClient::TUploadCheck::StoredSize);
      meter.Finished(result);
      meter.LogCompleted();
      file.Clear();
      sent = true;
      outcome = MovedOutcome(result, fields.Source);
      recorded = RecordDone(s, static_cast<std::size_t>(n - 1), source, fields.DeleteSource);
      if (encrypted) DeleteFile(local);
      s.LogLine("Úspěšně dokončil odesílání souboru " + local);
      // Only a line recorded as done may lose its source: the next run must not look for it.
      if (fields.DeleteSource && recorded) DeleteFile(source);
    } catch (const ELoginRefused& e) {
      outcome = FailedOutcome(s.Client(), s.StopRequested(), fields.Source);
      LogRefusedLine(s, errorText, e);
      refused = true;
    } catch (const EConnectionError& e) {
      outcome = FailedOutcome(s.Client(), s.StopRequested(), fields.Source);
      start = TRemoteClient::TUploadStart::ContinueBroken;
      bool stopBatch = false;
      std::string why;
      retry = Reconnect(s, e.Message(), stopBatch, why);
      if (!why.empty()) outcome.Text += " " + why;
      if (stopBatch) return LineEnd::StopBatch;
    } catch (...) {
      const std::string message = CurrentErrorMessage();
      outcome = FailedOutcome(s.Client(), s.StopRequested(), fields.Source);
      if (!loaded && outcome.End == TTransferEnd::LocalFile)
        outcome =
            LocalFileOutcome(fields.Source, "Chyba při otevírání lokálního souboru: " + message);
      failedText = errorText;
      s.LogAdd(errorText);
      s.LogLine("Neúspěšně. " + message);
      if (loaded && !s.StopRequested()) {
        retry = true;
        if (s.Client().RefusedAsMissing()) {
          // The target's folder may be missing: create it and try again. One connection at a time:
          // another one creating the same folder would make MKD fail.
          const std::string dir = ExtractFilePath(Replace(address.Path, "/", "\\"));
          try {
            const std::lock_guard<std::mutex> hold(makeDirLock_);
            s.Client().MakeDirPath(dir);
            s.LogAdd("Adresar " + dir + " byl vytvoren.");
          } catch (...) {
            s.LogAdd("Adresar " + dir + " nelze vytvorit. " + CurrentErrorMessage());
            outcome.Text += " Adresář " + dir + " nelze vytvořit: " + CurrentErrorMessage();
            retry = false;
          }
        }
      }
    }
  }
  if (!sent && !failedText.empty()) s.Status(failedText);
  s.Progress(TProgressKind::BatchLine, n, batchCount_, fields.Source, sent);
  return recorded && !refused ? LineEnd::Next : LineEnd::StopBatch;
}

bool TBatchTransfer::NextAttempt(TTransferSession& s, int& attempt, const std::string& giveUp) {
  ++attempt;
  if (attempt > kAttempts) {
    s.LogLine(giveUp);
    return false;
  }
  if (attempt > 1) s.LogLine(IntToStr(attempt) + ". pokus");
  return true;
}

TBatchTransfer::LineEnd TBatchTransfer::DownloadLine(TTransferSession& s, int n,
                                                     const TBatchLine& fields, bool encrypt,
                                                     TTransferOutcome& outcome,
                                                     const TNextTransferQuery& next) {
  const bool encrypted = s.Encrypting(encrypt);
  const std::string remote = encrypted ? fields.Source + ".ief" : fields.Source;
  const TFtpAddress address = FtpAddressOf(remote, s.Site(), TRemoteNameUse::Batch);
  s.LogServer(address.Host, proxy_);

  bool retry = true;
  int attempt = 0;
  std::string failedText;  // as in UploadLine
  while (retry) {
    retry = false;
    if (!NextAttempt(s, attempt, "Nelze dokončit stažení souboru " + remote)) break;
    const std::string errorText = "Chyba při stahování souboru " + remote;
    try {
      s.ApplyAddress(address);
      // The data go to disk as they come, under a temporary name until the file is whole.
      const std::string local = s.Resolve(fields.Target);
      TDownloadFile received(encrypted ? local + ".ief" : local);
      TTransferMeter meter(s, TTransferMeter::Direction::Download, address.Path, fields.Target,
                           false);
      const TFtpTransferResult result = s.Client().Download(
          address.Path, received.Sink(), &meter, TRemoteClient::kNoBound, &received, next);
      meter.Finished(result);
      meter.LogCompleted();
      received.Save();
      outcome = MovedOutcome(result, remote);
      if (encrypted) {
        const int code = session_.Crypto->DecryptFile(received.Path(), local, fields.Source);
        if (code != 0) {
          outcome =
              LocalFileOutcome(fields.Target, session_.ShowCryptoError(false, fields.Target, code));
          outcome.Bytes = result.Bytes;  // they crossed, though the file is not usable
          return LineEnd::Next;          // neither done nor failed: the message box told the user
        }
        s.LogLine("Soubor " + fields.Target + ".ief byl dešifrován do souboru " + fields.Target +
                  ".");
      }
      // Only a file that reached the disk counts as downloaded.
      const bool recorded = RecordDone(s, static_cast<std::size_t>(n - 1), local, false);
      s.LogLine("Úspěšně dokončil stahování souboru " + fields.Source);
      if (!recorded) return LineEnd::StopBatch;
    } catch (const ELoginRefused& e) {
      outcome = FailedOutcome(s.Client(), s.StopRequested(), remote);
      LogRefusedLine(s, errorText, e);
      return LineEnd::StopBatch;
    } catch (...) {
      const std::string message = CurrentErrorMessage();
      outcome = FailedOutcome(s.Client(), s.StopRequested(), remote);
      failedText = errorText;
      s.LogAdd(errorText);
      s.LogLine("Neúspěšně. " + message);
      retry = !s.StopRequested();
    }
  }
  if (!outcome.Done() && !failedText.empty()) s.Status(failedText);
  return LineEnd::Next;
}

// On the main thread: the record and the batch's outcome are the batch's, not a connection's.
bool TBatchTransfer::RecordDone(TTransferSession& s, std::size_t i, const std::string& localFile,
                                bool durable) {
  bool recorded = true;
  s.OnMain([&] {
    result_ = true;
    done_[i] = true;
    if (!journal_) return;
    try {
      journal_->LineDone(lines_[i], localFile, durable);
    } catch (const EJournalError& e) {
      // The batch stops here and its end records what was done so far.
      s.LogLine("Neúspěšně. " + e.Message());
      batchCause_ = e.Message();
      recorded = false;
    }
  });
  return recorded;
}

void TBatchTransfer::WriteOutcome(const std::string& list, const std::string& doneFile,
                                  bool rewriteList, bool upload, bool result,
                                  const std::vector<std::string>& lines,
                                  const std::vector<bool>& done) {
  const bool anyDone = std::find(done.begin(), done.end(), true) != done.end();
  const bool anyLeft = std::find(done.begin(), done.end(), false) != done.end();
  // The done lines are safe on disk before the list forgets them, and no more readable there.
  if (anyDone && !doneFile.empty())
    WriteListFile(
        doneFile, lines, [&done](std::size_t i) { return done[i]; }, PermissionBitsOf(list));
  // A download list keeps every line that did not arrive: failed, not decrypted, or not tried
  // after a stop, so none of them is left only in the backup.
  const bool writeList = rewriteList && (upload || anyLeft);
  if (rewriteList && result) {
    // A list about to be rewritten is copied to its backup, not moved: it stays in place
    // until its new contents replace it.
    if (writeList) {
      if (!FileCopy(list, BackupFileName(list))) throw EFileError("Cannot copy file " + list);
    } else {
      BackupFile(list);
    }
  }
  if (writeList) WriteListFile(list, lines, [&done](std::size_t i) { return !done[i]; });
}

void TBatchTransfer::Finish(const std::string& listFile, const std::string& doneFile,
                            bool rewriteList) {
  TCommandContext& context = session_.Context();
  const bool allDone = std::find(done_.begin(), done_.end(), false) == done_.end();
  if (upload_ && (context.AbortRequested() || !allDone)) result_ = false;
  try {
    WriteOutcome(session_.Resolve(listFile), doneFile.empty() ? "" : session_.Resolve(doneFile),
                 rewriteList, upload_, result_, lines_, done_);
  } catch (const std::exception& e) {
    // A full disk, say: the record keeps what was done, and the next batch on the list
    // finishes it; until then the batch has failed, and says why.
    result_ = false;
    batchCause_ = "Seznam a soubor hotových řádků nelze zapsat: " + std::string(e.what()) +
                  (journal_ ? " Záznam dávky " + journal_->Name() + " zůstává pro příští běh."
                            : std::string());
    session_.LogLine("Neúspěšně. " + batchCause_);
    journal_.reset();
    lines_.clear();
    done_.clear();
    return;
  }
  // Only now is the record superfluous; a failure above keeps it for the next batch.
  if (journal_) journal_->Remove();
  journal_.reset();
  lines_.clear();
  done_.clear();
}
