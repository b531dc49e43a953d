#include "net/ftp_upload.h"

#include <algorithm>
#include <chrono>

#include "net/ftp.h"
#include "net/ftp_reply.h"
#include "platform/files.h"
#include "platform/tick.h"

namespace {

bool RefusedAsMissing(int code) {
  return code == 550 || code == 553;
}

}  // namespace

TFtpUpload::TFtpUpload(T_FTP& ftp, TMemoryStream& source, const std::string& remotePath,
                       TFtpProgress* progress)
    : ftp_(ftp), path_(remotePath) {
  blocks_.Data = &source;
  blocks_.Progress = progress;
}

TFtpUpload::TOutcome TFtpUpload::Run(long long from, bool sizeAtEnd) {
  const bool ahead = from == 0 && ftp_.SendsAhead();
  try {
    return RunOnce(from, ahead, sizeAtEnd && ahead);
  } catch (const ESendAheadFailed& e) {
    // A stop ends the wait as a silent server would, but tells nothing of the server.
    if (ftp_.Konec) throw EProtocolError("FTP", 0, "Přerušeno uživatelem");
    ftp_.SendAheadMemory()->Remember(ftp_.ServerKey());
    ftp_.Trace("     " + e.Message() + "; prikazy se posilaji po jednom", 3);
  }
  blocks_.Moved = blocks_.Before = 0;
  ftp_.LoginIfNeeded();
  return RunOnce(from, false, false);
}

TFtpUpload::TOutcome TFtpUpload::RunOnce(long long from, bool ahead, bool sizeAtEnd) {
  TFtpDataConnection data(ftp_);
  TFtpRunning running(ftp_, data, blocks_);
  const TFtpControl::TTicket stor = ahead ? StoreAhead(data) : StoreOneByOne(data, from);
  running.Command = stor;
  TOutcome outcome;
  SendFile(data, stor, sizeAtEnd, outcome);
  outcome.Result = {blocks_.Moved, blocks_.Before, ftp_.Last.ReplyCode, ftp_.Last.ReplyText};
  return outcome;
}

TFtpControl::TTicket TFtpUpload::StoreAhead(TFtpDataConnection& data) {
  TFtpControl& control = ftp_.control_;
  const std::vector<TFtpControl::TTicket> tickets =
      control.Send({data.PassiveCommand(), "STOR " + path_});
  const TFtpControl::TTicket stor = tickets[1];
  try {
    data.ConnectPassive(control.Await(tickets[0]));
  } catch (const EProtocolError&) {
    // STOR's reply is owed all the same; without it the connection is out of step.
    if (!Owed(stor)) control.GiveUp();
    throw;
  }
  if (data.Refused()) {
    // A server that refuses the file may close its listener before the connection comes: its
    // reply says so, and a missing folder is then created as for any refusal.
    const std::optional<TFtpReply> owed = Owed(stor);
    if (!owed) {
      control.GiveUp();
      throw ESendAheadFailed("Datové spojení odmítnuto a STOR bez odpovědi");
    }
    ftp_.Take(*owed);
    if (RefusedAsMissing(owed->Code)) ftp_.Refuse(*owed);
    if (owed->Code < 400) control.GiveUp();
    throw ESendAheadFailed("Datové spojení odmítnuto (" + std::to_string(owed->Code) + ")");
  }
  const std::optional<TFtpReply> reply = control.AwaitWithin(stor, ftp_.Limits.SendAheadReplyMs);
  if (!reply) {
    control.GiveUp();
    throw ESendAheadFailed("Server neodpověděl na STOR poslaný předem");
  }
  ftp_.Take(*reply);
  // Refused although the data connection is there: the server cannot take a STOR that came
  // before its data connection.
  if (reply->Code == 425 || reply->Code == 426)
    throw ESendAheadFailed("Server odmítl STOR poslaný předem (" + std::to_string(reply->Code) +
                           ")");
  ftp_.Refuse(*reply);
  return stor;
}

std::optional<TFtpReply> TFtpUpload::Owed(TFtpControl::TTicket ticket) {
  const int idleMs =
      ftp_.Reading.ReadTimeout > 0 ? ftp_.Reading.ReadTimeout * 1000 : ftp_.Limits.DefaultIdleMs;
  return ftp_.control_.AwaitWithin(ticket, std::min(ftp_.Limits.LateReplyMs, idleMs));
}

// A server that announced REST STREAM may still refuse to store from an offset (proftpd
// without AllowStoreRestart): the file is then sent whole, over a new data connection.
TFtpControl::TTicket TFtpUpload::StoreOneByOne(TFtpDataConnection& data, long long from) {
  TFtpControl& control = ftp_.control_;
  if (ftp_.Account.Passive) {
    data.ConnectPassive(control.Command(data.PassiveCommand()));
  } else {
    const std::string line = data.Listen();
    ftp_.Refuse(control.Command(line));
  }
  if (from > 0 && AskToContinue(from)) blocks_.Before = from;
  const TFtpControl::TTicket stor = control.Send("STOR " + path_);
  const TFtpReply reply = ftp_.Take(control.Await(stor));
  if (reply.Code >= 400 && blocks_.Before > 0) {
    ftp_.Trace("     Server nenavazuje přerušené odesílání; soubor se odesílá celý", 3);
    ftp_.login_.restStream = T_FTP::TAnswer::No;
    blocks_.Before = 0;
    data.Close();
    return StoreOneByOne(data, 0);
  }
  ftp_.Refuse(reply);
  if (data.Refused()) {
    // The server waits for a data connection that cannot come.
    control.GiveUp();
    data.RethrowRefusal();
  }
  return stor;
}

bool TFtpUpload::AskToContinue(long long from) {
  const TFtpReply reply = ftp_.Take(ftp_.control_.Command("REST " + std::to_string(from)));
  if (reply.Code != 350) return false;
  ftp_.Trace("     Odesílání navazuje od bajtu " + std::to_string(from), 3);
  return true;
}

void TFtpUpload::SendFile(TFtpDataConnection& data, TFtpControl::TTicket stor, bool sizeAtEnd,
                          TOutcome& outcome) {
  try {
    data.Establish();
  } catch (...) {
    Finish(data, stor, false, false, outcome);
    throw;
  }
  TMemoryStream& source = *blocks_.Data;
  ftp_.Transfer.CurrentMode = tftp_upload;
  ftp_.Transfer.Busy = true;
  ftp_.Last.Size = static_cast<long long>(source.ExpectedSize());
  if (blocks_.Progress) blocks_.Progress->TransferStarting(ftp_.Last.Size);
  source.SetPosition(static_cast<std::size_t>(blocks_.Before));
  if (ftp_.AsyncData()) {
    ftp_.AwaitNotified([&] { Finish(data, stor, true, sizeAtEnd, outcome); });
    return;
  }
  try {
    int n = 0;
    while (data.SendChunk(blocks_, n)) {
      ftp_.ProcessMessages();
      if (ftp_.Konec) throw EProtocolError("FTP", 0, "Přerušeno uživatelem");
      if (ftp_.Transfer.ForcedAbort) throw EProtocolError("FTP", 0, "Násilně přerušeno");
    }
  } catch (const ETCPIPTimeout&) {
    // A server that stopped taking data, or a connection that broke, will not answer either.
    ftp_.control_.GiveUp(std::current_exception());
    throw;
  } catch (const EConnectionError&) {
    ftp_.control_.GiveUp(std::current_exception());
    throw;
  } catch (...) {
    Finish(data, stor, true, false, outcome);
    throw;
  }
  Finish(data, stor, true, sizeAtEnd, outcome);
}

void TFtpUpload::Finish(TFtpDataConnection& data, TFtpControl::TTicket stor, bool wait,
                        bool sizeAtEnd, TOutcome& outcome) {
  try {
    const bool complete = wait && !ftp_.Konec;
    if (complete) {
      int n = 0;
      while (data.SendChunk(blocks_, n)) {
      }
    }
    ftp_.Connection.AtEnd = false;
    // A stopped upload is not complete and is not held up waiting for a peer that may not
    // read any more.
    std::optional<TFtpControl::TTicket> size;
    if (ftp_.Konec) {
      data.Close();
    } else {
      data.EndSending();
      // SIZE follows the end of the data at once: the linger below waits for the data
      // connection's end to be acknowledged, which over a distance takes as long again.
      if (complete && sizeAtEnd) size = ftp_.control_.Send("SIZE " + path_);
      data.CloseLingering();
    }
    ftp_.Reading.WaitForNotify = true;
    ftp_.Transfer.ForcedAbort = false;
    if (complete) {
      if (size)
        AwaitTransferAndSize(stor, *size, outcome);
      else
        ftp_.Refuse(AwaitLate(stor));
      ftp_.Reading.WaitForNotify = false;
    }
  } catch (const EFileError&) {
    // A file cut short while it was sent: the data connection is reset, not closed, so that
    // the server does not take what it got for the whole file; its reply is read and dropped.
    data.Reset();
    ftp_.Transfer.Busy = false;
    try {
      ftp_.Refuse(AwaitLate(stor));
    } catch (const Exception&) {
    }
    throw;
  } catch (...) {
    ftp_.Transfer.Busy = false;
    throw;
  }
  ftp_.Transfer.Busy = false;
}

// The server answers once it has stored the file, which may take a while after the data
// connection closed: an unreadable or missing reply is read again for a limited time.
TFtpReply TFtpUpload::AwaitLate(TFtpControl::TTicket ticket) {
  const auto closed = std::chrono::steady_clock::now();
  for (;;) {
    ftp_.ProcessMessages();
    const TFtpReply reply = ftp_.control_.Await(ticket);
    if (reply.Code != kUnreadableReply || ftp_.Konec || MsSince(closed) > ftp_.Limits.LateReplyMs)
      return reply;
    ftp_.control_.StillOwed(ticket);
    ftp_.ReplyWaiting(ftp_.Limits.PollMicroseconds);
  }
}

// SIZE went with the end of the data: two replies come, the transfer's and SIZE's. A server
// that answers commands while it still receives (pyftpdlib) may answer SIZE first, with the
// size of a file not yet complete; that answer is not kept, and the check asks again. 213
// only ever answers SIZE, and 226 or 250 only the transfer.
void TFtpUpload::AwaitTransferAndSize(TFtpControl::TTicket stor, TFtpControl::TTicket size,
                                      TOutcome& outcome) {
  TFtpControl& control = ftp_.control_;
  const TFtpReply first = AwaitLate(stor);
  // A reply missing leaves the other at an unknown time: the connection is given up.
  if (first.Code == kUnreadableReply) {
    control.GiveUp();
    ftp_.Refuse(first);
  }
  const TFtpReply second = AwaitLate(size);
  if (second.Code == kUnreadableReply) control.GiveUp();
  const auto endsTransfer = [](const TFtpReply& r) { return r.Code == 226 || r.Code == 250; };
  const bool sizeFirst = first.Code == 213 || (!endsTransfer(first) && endsTransfer(second));
  ftp_.Refuse(sizeFirst ? second : first);
  if (!sizeFirst && second.Code != kUnreadableReply) outcome.ToldSize = second;
}

TFtpTransferResult T_FTP::Upload(TMemoryStream& source, const std::string& remotePath,
                                 TFtpProgress* progress, TUploadStart start, TUploadCheck check) {
  CheckNotBusy();
  TRequestScope scope(*this);
  // An upload waits for the server's replies for its own, shorter time; a shorter idle limit
  // still holds for it.
  Reading.ReadTimeout =
      std::max(1, std::min(Limits.UploadIdleSeconds, Limits.DefaultIdleMs / 1000));
  LoginIfNeeded();
  if (remotePath.empty()) return {};
  const auto size = static_cast<long long>(source.ExpectedSize());
  long long from = 0;
  // What the server kept of a broken upload, where it can continue one (REST STREAM in
  // FEAT): a part shorter than the file.
  if (start == TUploadStart::ContinueBroken && ContinuesUploads() && AskForSize(remotePath) &&
      Last.Size > 0 && Last.Size < size)
    from = Last.Size;
  const bool checked = check == TUploadCheck::StoredSize;
  const TFtpUpload::TOutcome outcome =
      TFtpUpload(*this, source, remotePath, progress).Run(from, checked && !AsyncData());
  if (checked && outcome.ToldSize) {
    const TFtpReply told = *outcome.ToldSize;
    long long stored = 0;
    if (told.Code < 400 && ParseSizeReply(told.Text, stored) && stored != size)
      throw EProtocolError("FTP", 0,
                           "Soubor na serveru má po odeslání " + std::to_string(stored) +
                               " bajtů místo " + std::to_string(size));
  } else if (checked) {
    CheckStoredSize(remotePath, size);
  }
  return outcome.Result;
}

bool T_FTP::ContinuesUploads() {
  if (login_.restStream == TAnswer::Unknown) {
    login_.restStream = TAnswer::No;
    const TFtpReply reply = Take(control_.Command("FEAT"));
    std::string features = reply.Lines;
    for (char& c : features)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (reply.Code == 211 && features.find(" REST STREAM") != std::string::npos)
      login_.restStream = TAnswer::Yes;
  }
  return login_.restStream == TAnswer::Yes;
}
