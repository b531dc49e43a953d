#include "net/ftp_download.h"

#include <algorithm>

#include "net/ftp.h"
#include "net/ftp_reply.h"
#include "platform/files.h"

namespace {

// The most memory a download into memory takes ahead on the strength of an announced size.
constexpr long long kMaxReserve = 16 << 20;

EProtocolError ForcedAbortError() {
  return EProtocolError("FTP", 0, "Násilně přerušeno");
}

void DropHeldQuietly(TFtpResumable& resumable) {
  try {
    resumable.DropHeld();
  } catch (const std::exception&) {
    // The file is removed all the same when its download gives up on it.
  }
}

}  // namespace

TFtpDownload::TFtpDownload(T_FTP& ftp, const std::string& remotePath, TMemoryStream& sink,
                           TFtpProgress* progress, long long maxBytes, TFtpResumable* resumable)
    : ftp_(ftp), path_(remotePath), maxBytes_(maxBytes), resumable_(resumable) {
  blocks_.Data = &sink;
  blocks_.Progress = progress;
}

TFtpTransferResult TFtpDownload::Run(const TNextTransferQuery& next) {
  const bool ahead = ftp_.SendsAhead();
  try {
    return RunOnce(ahead, ahead ? next : TNextTransferQuery{});
  } catch (const ESendAheadFailed& e) {
    // A stop ends the wait as a silent server would, but tells nothing of the server.
    if (ftp_.Konec) throw ForcedAbortError();
    ftp_.SendAheadMemory()->Remember(ftp_.ServerKey());
    ftp_.Trace("     " + e.Message() + "; prikazy se posilaji po jednom", 3);
  }
  blocks_.Moved = blocks_.Before = 0;
  ftp_.LoginIfNeeded();
  return RunOnce(false, {});
}

TFtpTransferResult TFtpDownload::RunOnce(bool ahead, const TNextTransferQuery& next) {
  TFtpControl& control = ftp_.control_;
  TFtpDataConnection data(ftp_);
  TFtpRunning running(ftp_, data, blocks_);
  std::optional<TFtpControl::TAhead> sent;
  if (ahead) sent = control.TakeAhead(false, path_);
  const std::optional<TFtpControl::TTicket> retrSent = TakeRetr(data, sent);
  TFacts facts;
  try {
    facts = ahead ? AskAhead(data, sent) : AskOneByOne(data);
    Bound(facts);
    if (resumable_) blocks_.Before = HeldOf(facts);
  } catch (...) {
    // The RETR sent ahead is answered all the same (refused, with no listener left).
    if (retrSent) control.Forget(*retrSent);
    throw;
  }
  if (blocks_.Before > 0 && retrSent) {
    // RETR went for the file from its start: what an earlier attempt left is not continued.
    blocks_.Before = 0;
    resumable_->DropHeld();
  }
  if (blocks_.Before > 0) AskToContinue();
  TMemoryStream& sink = *blocks_.Data;
  if (blocks_.Before == 0) sink.Clear();
  try {
    // One byte more than announced lets the end of the data be seen without growing; an
    // announced size is only the server's word, so the room it gets is capped.
    sink.Reserve(static_cast<std::size_t>(std::min(facts.Size, kMaxReserve)) + 1);
  } catch (const std::exception&) {
    // Room the machine cannot give at once: the stream grows as the data comes.
  }
  const TFtpControl::TTicket retr = retrSent ? *retrSent : control.Send("RETR " + path_);
  const TFtpReply reply = control.Await(retr);
  if (data.Refused()) {
    // The server waits for a data connection that cannot come.
    ftp_.Take(reply);
    control.GiveUp();
    data.RethrowRefusal();
  }
  // A server that cannot take a RETR before its data connection is there says so.
  if (retrSent && (reply.Code == 425 || reply.Code == 426 || reply.Code == 503)) {
    ftp_.Take(reply);
    throw ESendAheadFailed("Server odmítl RETR poslaný předem (" + std::to_string(reply.Code) +
                           ")");
  }
  const TFtpReply started = ftp_.Refuse(reply);
  long long announced = -1;
  if (started.Code < 200 && !ParseAnnouncedSize(started.Text, announced)) announced = -1;
  running.Command = retr;
  Receive(data, retr, next);
  const TFtpTransferResult result{blocks_.Moved, blocks_.Before, ftp_.Last.ReplyCode,
                                  ftp_.Last.ReplyText};
  sink.SetPosition(0);
  CheckWhole(facts, announced);
  return result;
}

// The RETR that went with the questions sent ahead, where it did: it is owed after them.
std::optional<TFtpControl::TTicket> TFtpDownload::TakeRetr(
    TFtpDataConnection& data, std::optional<TFtpControl::TAhead>& sent) const {
  if (!sent || !sent->Transfers) return std::nullopt;
  std::vector<std::string> questions = sent->Lines;
  questions.pop_back();
  if (sent->Lines.back() != "RETR " + path_ ||
      questions != FirstCommandsOf({false, path_, resumable_ != nullptr}, data.PassiveCommand())) {
    // Sent for another kind of download of the file: ended as any group not taken.
    if (ftp_.control_.OnDropTransfer) ftp_.control_.OnDropTransfer(*sent);
    sent.reset();
    return std::nullopt;
  }
  const TFtpControl::TTicket retr = sent->Tickets.back();
  sent->Lines.pop_back();
  sent->Tickets.pop_back();
  sent->Transfers = false;
  return retr;
}

// A download whose RETR went ahead and that does not come after all: the server waits for its
// data connection. It gets one that is reset at once, so that it ends the transfer (426, or 226
// for a file small enough to have gone out already); every reply of the group is read in its
// turn and dropped. A connection that cannot be made leaves the server waiting: the control
// connection is given up.
void TFtpDownload::DropAhead(T_FTP& ftp, const TFtpControl::TAhead& group) {
  TFtpControl& control = ftp.control_;
  for (std::size_t i = 1; i + 1 < group.Tickets.size(); ++i) control.Forget(group.Tickets[i]);
  const TFtpControl::TTicket retr = group.Tickets.back();
  TFtpDataConnection data(ftp);
  try {
    data.ConnectPassive(control.Await(group.Tickets.front()));
  } catch (const EProtocolError&) {
    control.Forget(retr);  // no listener: RETR is refused
    return;
  }
  if (data.Refused()) {
    control.GiveUp();
    return;
  }
  data.Reset();
  ftp.Trace("     Stahování " + group.RemotePath + " poslané předem se nekoná", 3);
  if (control.Await(retr).Code < 200) control.Await(retr);
}

TFtpDownload::TFacts TFtpDownload::AskAhead(TFtpDataConnection& data,
                                            const std::optional<TFtpControl::TAhead>& sent) {
  TFtpControl& control = ftp_.control_;
  const std::vector<std::string> lines =
      FirstCommandsOf({false, path_, resumable_ != nullptr}, data.PassiveCommand());
  const bool taken = sent && sent->Lines == lines;
  // Questions sent for another kind of download of the file are answered and dropped.
  if (sent && !taken)
    for (const TFtpControl::TTicket ticket : sent->Tickets) control.Forget(ticket);
  const std::vector<TFtpControl::TTicket> tickets = taken ? sent->Tickets : control.Send(lines);
  const auto answer = [&](std::size_t i) {
    const std::optional<TFtpReply> reply =
        control.AwaitWithin(tickets[i], ftp_.Limits.SendAheadReplyMs);
    if (reply) return *reply;
    control.GiveUp();
    throw ESendAheadFailed("Server neodpověděl na příkaz poslaný předem (" + lines[i] + ")");
  };
  const TFtpReply passive = control.Await(tickets[0]);
  try {
    data.ConnectPassive(passive);
  } catch (const EProtocolError&) {
    // The questions after it are answered all the same: their replies are read in their turn.
    for (std::size_t i = 1; i < tickets.size(); ++i) answer(i);
    throw;
  }
  const TFtpReply size = answer(1);
  const TFtpReply modified = resumable_ ? answer(2) : TFtpReply{};
  return FactsOf(size, resumable_ ? &modified : nullptr);
}

TFtpDownload::TFacts TFtpDownload::AskOneByOne(TFtpDataConnection& data) {
  TFtpControl& control = ftp_.control_;
  const TFtpReply size = control.Command("SIZE " + path_);
  TFtpReply modified;
  TFacts facts = FactsOf(size, nullptr);
  if (facts.Sized && resumable_) {
    modified = control.Command("MDTM " + path_);
    facts = FactsOf(size, &modified);
  }
  ftp_.Take(modified.Code ? modified : size);
  if (ftp_.Account.Passive) {
    data.ConnectPassive(control.Command(data.PassiveCommand()));
  } else {
    const std::string line = data.Listen();
    ftp_.Refuse(control.Command(line));
  }
  return facts;
}

TFtpDownload::TFacts TFtpDownload::FactsOf(const TFtpReply& size, const TFtpReply* modified) {
  TFacts facts;
  if (size.Code < 400 && ParseSizeReply(size.Text, facts.Size)) facts.Sized = true;
  if (!facts.Sized) facts.Size = 0;
  if (facts.Sized && modified && modified->Code == 213) facts.Modified = modified->Text;
  return facts;
}

void TFtpDownload::Bound(const TFacts& facts) {
  ftp_.Last.Size = facts.Size;
  if (facts.Sized) {
    blocks_.Bound = facts.Size;
    blocks_.BoundReason = "ohlášených odpovědí na SIZE";
  } else {
    blocks_.Bound = ftp_.Limits.DownloadBytes;
    blocks_.BoundReason = "(limit stahování bez ohlášené velikosti)";
  }
  if (maxBytes_ != TRemoteClient::kNoBound && maxBytes_ < blocks_.Bound) {
    blocks_.Bound = maxBytes_;
    blocks_.BoundReason = "(nejvíc, co tento soubor smí mít)";
  }
}

// Held bytes count only for the same file on the same server, unchanged since: its size and
// modification time as the server tells them now. A server that does not tell both, or a
// bound below the held bytes, starts the file afresh.
long long TFtpDownload::HeldOf(const TFacts& facts) {
  std::string stamp;
  if (!facts.Modified.empty())
    stamp = ftp_.Peer.Hostname + ":" + std::to_string(ftp_.Account.Port) + "\n" +
            FtpLoginName(ftp_.Account.Username) + "\n" + path_ + "\n" + std::to_string(facts.Size) +
            "\n" + facts.Modified;
  const long long held = resumable_->HeldOf(stamp, facts.Size);
  if (held <= 0 || held >= facts.Size ||
      (blocks_.Bound != TRemoteClient::kNoBound && held > blocks_.Bound)) {
    if (held > 0) resumable_->DropHeld();
    return 0;
  }
  return held;
}

// A server that refuses REST sends the file from its start.
void TFtpDownload::AskToContinue() {
  const TFtpReply reply =
      ftp_.Take(ftp_.control_.Command("REST " + std::to_string(blocks_.Before)));
  if (reply.Code == 350) {
    ftp_.Trace("     Stahování navazuje od bajtu " + std::to_string(blocks_.Before), 3);
    return;
  }
  ftp_.Trace("     Server nenavazuje přerušené stahování; soubor se stahuje od začátku", 3);
  blocks_.Before = 0;
  resumable_->DropHeld();
}

void TFtpDownload::Receive(TFtpDataConnection& data, TFtpControl::TTicket retr,
                           const TNextTransferQuery& next) {
  TFtpControl& control = ftp_.control_;
  data.Establish();
  ftp_.Transfer.CurrentMode = tftp_download;
  ftp_.Transfer.Busy = true;
  if (blocks_.Progress) blocks_.Progress->TransferStarting(ftp_.Last.Size);
  try {
    if (!ftp_.AsyncData()) {
      while (data.ReadChunk(blocks_)) {
        ftp_.ProcessMessages();
        if (ftp_.Transfer.ForcedAbort || ftp_.Konec) throw ForcedAbortError();
      }
      // A stop request ends a read quietly; the file is incomplete all the same.
      if (ftp_.Transfer.ForcedAbort || ftp_.Konec) throw ForcedAbortError();
      ftp_.Connection.AtEnd = false;
      // The server has sent the whole file and closed the data connection: the transfer is
      // over on its side, and the next one's questions can be on their way while its final
      // reply comes (most servers hold that reply a moment after the data's end).
      ftp_.running_->SendNextAhead(next);
      Finished(control.Await(retr));
    } else {
      ftp_.AwaitNotified([&] { Finished(control.Await(retr)); });
      // The final reply can overtake the last blocks: take them before the socket is closed.
      while (!data.Ended() && data.ReadChunk(blocks_)) {
      }
      if (ftp_.Konec) throw ForcedAbortError();
    }
  } catch (const EFileError&) {
    // The file does not take the data (a full disk): the transfer cannot go on, and where
    // the server stands in it is unknown, so the connection is given up; the next command
    // logs in afresh. What the disk did take is not kept for later: it needs the room.
    control.GiveUp(std::current_exception());
    if (resumable_) DropHeldQuietly(*resumable_);
    throw;
  } catch (const ELimitExceeded&) {
    // The server goes on sending: it would not answer in step any more.
    control.GiveUp(std::current_exception());
    throw;
  } catch (const ETCPIPTimeout&) {
    // A server that stopped sending, or a connection that broke, will not answer ABOR or QUIT
    // either: waiting for those replies would hold the run for another full limit.
    control.GiveUp(std::current_exception());
    throw;
  } catch (const EConnectionError&) {
    control.GiveUp(std::current_exception());
    throw;
  }
  // The final reply has come: the transfer is over on both sides and needs no ABOR.
  ftp_.Transfer.Busy = false;
  ftp_.Connection.AtEnd = false;
  data.Close();
}

// The final reply: the transfer is over on both sides, whatever it says, and needs no ABOR.
void TFtpDownload::Finished(const TFtpReply& reply) {
  ftp_.Transfer.Busy = false;
  ftp_.Refuse(reply);
}

// What came is the file only when it is as long as announced: a data connection cut off on
// the way ends early, and some servers still report the transfer as complete.
void TFtpDownload::CheckWhole(const TFacts& facts, long long announced) const {
  const long long received = blocks_.Received();
  if (blocks_.Before > 0 && received != facts.Size)
    throw EProtocolError("FTP", 0,
                         "Navázané stahování skončilo po " + std::to_string(received) + " z " +
                             std::to_string(facts.Size) + " bajtů");
  const long long expected = facts.Sized ? facts.Size : blocks_.Before == 0 ? announced : -1;
  if (expected >= 0 && received < expected)
    throw EProtocolError("FTP", 0,
                         "Stahování skončilo po " + std::to_string(received) + " z " +
                             std::to_string(expected) + " ohlášených bajtů; soubor není celý.");
}

TFtpTransferResult T_FTP::Download(const std::string& remotePath, TMemoryStream& sink,
                                   TFtpProgress* progress, long long maxBytes,
                                   TFtpResumable* resumable, const TNextTransferQuery& next) {
  // A call refused as busy must not clear the running transfer's flags.
  CheckNotBusy();
  TRequestScope scope(*this);
  LoginIfNeeded();
  if (remotePath.empty()) return {};
  return TFtpDownload(*this, remotePath, sink, progress, maxBytes, resumable).Run(next);
}
