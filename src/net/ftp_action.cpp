// What the owner that drives T_FTP by its published properties uses: Action (one request on
// URI, Mode and Stream, reported through the events), GetDir with Listing, and the socket
// notifications of Async. The program's own commands call Download and Upload directly.
#include <sys/socket.h>

#include "net/ftp.h"
#include "util/cp1250.h"

namespace {

// The published events, for the owner that drives the client through Action.
class TEventRelay : public TFtpProgress {
 public:
  explicit TEventRelay(T_FTP& ftp) : ftp_(ftp) {}
  void TransferStarting(long long) override {
    if (ftp_.Transfer.CurrentMode == tftp_upload && ftp_.ActionEvents.OnBeforeSend)
      ftp_.ActionEvents.OnBeforeSend(ftp_);
  }
  void BlockMoved(int bytes) override {
    const TDataTransferProc& event = ftp_.Transfer.CurrentMode == tftp_upload
                                         ? ftp_.ActionEvents.OnDataSent
                                         : ftp_.ActionEvents.OnDataReceived;
    if (event) event(ftp_, ftp_.Transfer.CurrentMode, bytes);
  }

 private:
  T_FTP& ftp_;
};

}  // namespace

void T_FTP::Action() {
  Transfer.ForcedAbort = false;
  try {
    CheckConnectionOrLogin();
    if (Request.Mode != tftp_upload) Stream.Clear();
    TEventRelay relay(*this);
    switch (Request.Mode) {
      case tftp_download:
        Download(Request.URI, Stream, &relay);
        break;
      case tftp_upload:
        Upload(Stream, Request.URI, &relay);
        break;
      case tftp_getdir:
        GetDir(".");
        break;
    }
  } catch (...) {
    Transfer.ForcedAbort = false;
    Konec = false;
    throw;
  }
  Transfer.ForcedAbort = false;
  Konec = false;
  if (ActionEvents.OnActionComplete && (Request.Mode == tftp_getdir || !Request.URI.empty()))
    ActionEvents.OnActionComplete(*this, Request.Mode);
}

void T_FTP::GetDir(const std::string& path) {
  CheckNotBusy();
  Transfer.ForcedAbort = false;
  Konec = false;
  LoginIfNeeded();
  if (path.empty()) return;
  // A listing is no request: it goes into ListingStream and reports through the events.
  TEventRelay relay(*this);
  TFtpBlocks blocks;
  blocks.Data = &Last.ListingStream;
  blocks.Progress = &relay;
  TFtpDataConnection data(*this);
  TFtpRunning running(*this, data, blocks);
  if (Account.Passive) {
    data.ConnectPassive(control_.Command(data.PassiveCommand()));
  } else {
    const std::string line = data.Listen();
    Command(line);
  }
  Command("TYPE A");
  try {
    running.Command = control_.Send("LIST " + path);
    Refuse(control_.Await(*running.Command));
    if (data.Refused()) {
      control_.GiveUp();
      data.RethrowRefusal();
    }
    data.Establish();
  } catch (const EProtocolError&) {
    // Back to image mode, or the next file would travel as text and arrive changed.
    if (Connection.Connected) Take(control_.Command("TYPE I"));
    throw;
  }
  Transfer.CurrentMode = tftp_getdir;
  Transfer.Busy = true;
  Last.ListingStream.Clear();
  // The final reply ends the listing on both sides, whatever it says.
  const auto finished = [&] {
    const TFtpReply reply = control_.Await(*running.Command);
    Transfer.Busy = false;
    Refuse(reply);
  };
  if (!AsyncData()) {
    while (data.ReadChunk(blocks)) ProcessMessages();
    Connection.AtEnd = false;
    finished();
  } else {
    AwaitNotified(finished);
  }
  finish_getDir(data, blocks);
}

void T_FTP::finish_getDir(TFtpDataConnection& data, TFtpBlocks& blocks) {
  Connection.AtEnd = false;
  while (!data.Ended() && data.ReadChunk(blocks)) {
    ProcessMessages();
    if (Konec) {
      Trace("tcpip.finish_getDir -> ukonceno cteni prikazem Konec", 3);
      break;
    }
  }
  Connection.AtEnd = false;
  if (Transfer.DataSocket != -1) shutdown(Transfer.DataSocket, SHUT_WR);
  data.Close();
  Command("TYPE I");
  Last.Listing.clear();
  const std::string text = Cp1250ToUtf8(Last.ListingStream.Bytes());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Last.Listing.push_back(line);
    start = end + 1;
  }
  Last.ListingStream.Clear();
  Transfer.Busy = false;
}

void T_FTP::AwaitNotified(const std::function<void()>& read) {
  AsyncSelect(Connection.Socket, WM_SOCKET_CONTROL, FD_READ);
  Connection.AtEnd = false;
  Reading.WaitForNotify = true;
  try {
    read();
  } catch (...) {
    Reading.WaitForNotify = false;
    AsyncSelect(Connection.Socket, WM_SOCKET_CONTROL, 0);
    throw;
  }
  Reading.WaitForNotify = false;
  AsyncSelect(Connection.Socket, WM_SOCKET_CONTROL, 0);
  AsyncSelect(Transfer.DataSocket, WM_SOCKET_DATA, 0);
}

// While an active data connection is awaited, the server may refuse the transfer: its reply
// ends the wait.
void T_FTP::AcceptWaitPass() {
  if (running_ == nullptr || !running_->Command || !ReplyWaiting(Limits.PollMicroseconds)) return;
  const TFtpReply reply = control_.Await(*running_->Command);
  if (reply.Code >= 400) Refuse(reply);
  control_.PutBack(*running_->Command, reply);
}

void T_FTP::WndProc(TMessage& message) {
  if (message.Msg != WM_SOCKET_DATA) {
    T_TcpIp::WndProc(message);
    return;
  }
  if (message.Socket != Transfer.DataSocket || running_ == nullptr) return;
  TFtpDataConnection& data = running_->Data;
  switch (message.Event) {
    case FD_READ:
      // Blocks move only while a transfer runs, and one at a time; the notification comes
      // again while data waits.
      if (Transfer.Busy && !inChunk_ &&
          (Transfer.CurrentMode == tftp_download || Transfer.CurrentMode == tftp_getdir))
        data.ReadChunk(running_->Blocks);
      break;
    case FD_WRITE:
      if (Transfer.Busy && !inChunk_ && Transfer.CurrentMode == tftp_upload) {
        int n = 0;
        data.SendChunk(running_->Blocks, n);
      }
      break;
    case FD_ACCEPT:
      data.AcceptNotified();
      break;
    default:
      break;
  }
}
