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

TFtpTransferResult TFtpDownload::Run() {
  const bool ahead = ftp_.SendsAhead();
  try {
    return RunOnce(ahead);
  } catch (const ESendAheadFailed& e) {
    ftp_.SendAheadMemory()->Remember(ftp_.ServerKey());
    ftp_.Trace("     " + e.Message() + "; prikazy se posilaji po jednom", 3);
  }
  blocks_.Moved = blocks_.Before = 0;
  ftp_.LoginIfNeeded();
  return RunOnce(false);
}

TFtpTransferResult TFtpDownload::RunOnce(bool ahead) {
  TFtpControl& control = ftp_.control_;
  TFtpDataConnection data(ftp_);
  TFtpRunning running(ftp_, data, blocks_);
  const TFacts facts = ahead ? AskAhead(data) : AskOneByOne(data);
  Bound(facts);
  if (resumable_) blocks_.Before = HeldOf(facts);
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
  const TFtpControl::TTicket retr = control.Send("RETR " + path_);
  const TFtpReply started = ftp_.Refuse(control.Await(retr));
  if (data.Refused()) {
    // The server waits for a data connection that cannot come.
    control.GiveUp();
    data.RethrowRefusal();
  }
  long long announced = -1;
  if (started.Code < 200 && !ParseAnnouncedSize(started.Text, announced)) announced = -1;
  running.Command = retr;
  Receive(data, retr);
  const TFtpTransferResult result{blocks_.Moved, blocks_.Before, ftp_.Last.ReplyCode,
                                  ftp_.Last.ReplyText};
  sink.SetPosition(0);
  CheckWhole(facts, announced);
  return result;
}

TFtpDownload::TFacts TFtpDownload::AskAhead(TFtpDataConnection& data) {
  TFtpControl& control = ftp_.control_;
  std::vector<std::string> lines{data.PassiveCommand(), "SIZE " + path_};
  if (resumable_) lines.push_back("MDTM " + path_);
  const std::vector<TFtpControl::TTicket> tickets = control.Send(lines);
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

void TFtpDownload::Receive(TFtpDataConnection& data, TFtpControl::TTicket retr) {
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
