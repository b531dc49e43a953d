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
    if (ftp_.CurrentMode == tftp_upload && ftp_.OnBeforeSend) ftp_.OnBeforeSend(ftp_);
  }
  void BlockMoved(int bytes) override {
    const TDataTransferProc& event =
        ftp_.CurrentMode == tftp_upload ? ftp_.OnDataSent : ftp_.OnDataReceived;
    if (event) event(ftp_, ftp_.CurrentMode, bytes);
  }

 private:
  T_FTP& ftp_;
};

}  // namespace

void T_FTP::Action() {
  ForcedAbort = false;
  try {
    CheckConnectionOrLogin();
    if (Mode != tftp_upload) Stream.Clear();
    TEventRelay relay(*this);
    switch (Mode) {
      case tftp_download:
        Download(URI, Stream, &relay);
        break;
      case tftp_upload:
        Upload(Stream, URI, &relay);
        break;
      case tftp_getdir:
        GetDir(".");
        break;
    }
  } catch (...) {
    ForcedAbort = false;
    Konec = false;
    throw;
  }
  ForcedAbort = false;
  Konec = false;
  if (OnActionComplete && (Mode == tftp_getdir || !URI.empty())) OnActionComplete(*this, Mode);
}

void T_FTP::GetDir(const std::string& path) {
  CheckNotBusy();
  ForcedAbort = false;
  Konec = false;
  LoginIfNeeded();
  if (path.empty()) return;
  // A listing is no request: it goes into ListingStream and reports through the events.
  TEventRelay relay(*this);
  TFtpBlocks blocks;
  blocks.Data = &ListingStream;
  blocks.Progress = &relay;
  TFtpDataConnection data(*this);
  TFtpRunning running(*this, data, blocks);
  if (Passive) {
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
    if (Connected) Take(control_.Command("TYPE I"));
    throw;
  }
  CurrentMode = tftp_getdir;
  Busy = true;
  ListingStream.Clear();
  // The final reply ends the listing on both sides, whatever it says.
  const auto finished = [&] {
    const TFtpReply reply = control_.Await(*running.Command);
    Busy = false;
    Refuse(reply);
  };
  if (!AsyncData()) {
    while (data.ReadChunk(blocks)) ProcessMessages();
    AtEnd = false;
    finished();
  } else {
    AwaitNotified(finished);
  }
  finish_getDir(data, blocks);
}

void T_FTP::finish_getDir(TFtpDataConnection& data, TFtpBlocks& blocks) {
  AtEnd = false;
  while (!data.Ended() && data.ReadChunk(blocks)) {
    ProcessMessages();
    if (Konec) {
      Trace("tcpip.finish_getDir -> ukonceno cteni prikazem Konec", 3);
      break;
    }
  }
  AtEnd = false;
  if (DataSocket != -1) shutdown(DataSocket, SHUT_WR);
  data.Close();
  Command("TYPE I");
  Listing.clear();
  const std::string text = Cp1250ToUtf8(ListingStream.Bytes());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Listing.push_back(line);
    start = end + 1;
  }
  ListingStream.Clear();
  Busy = false;
}

void T_FTP::AwaitNotified(const std::function<void()>& read) {
  AsyncSelect(ControlSocket, WM_SOCKET_CONTROL, FD_READ);
  AtEnd = false;
  WaitForNotify = true;
  try {
    read();
  } catch (...) {
    WaitForNotify = false;
    AsyncSelect(ControlSocket, WM_SOCKET_CONTROL, 0);
    throw;
  }
  WaitForNotify = false;
  AsyncSelect(ControlSocket, WM_SOCKET_CONTROL, 0);
  AsyncSelect(DataSocket, WM_SOCKET_DATA, 0);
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
  if (message.Socket != DataSocket || running_ == nullptr) return;
  TFtpDataConnection& data = running_->Data;
  switch (message.Event) {
    case FD_READ:
      // Blocks move only while a transfer runs, and one at a time; the notification comes
      // again while data waits.
      if (Busy && !inChunk_ && (CurrentMode == tftp_download || CurrentMode == tftp_getdir))
        data.ReadChunk(running_->Blocks);
      break;
    case FD_WRITE:
      if (Busy && !inChunk_ && CurrentMode == tftp_upload) {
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
