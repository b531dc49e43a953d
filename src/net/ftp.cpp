#include "net/ftp.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "net/ftp_reply.h"
#include "net/ip_misc.h"
#include "net/socket_error.h"
#include "platform/files.h"
#include "platform/tick.h"
#include "util/cp1250.h"

namespace {

using Clock = std::chrono::steady_clock;

// The largest block of a file received or sent in one call. The data go in place, not
// through Buffer, so a block can be larger: a transfer then takes a few hundred calls per
// hundred megabytes instead of thousands.
constexpr int kBlockSize = 1 << 20;
// A block read from a file being sent: one loopback packet, and small enough to stay in the
// processor's cache between the read and the send.
constexpr std::size_t kFileBlockSize = 64 << 10;
// The most memory a download into memory takes ahead on the strength of an announced size.
constexpr long long kMaxReserve = 16 << 20;

// Holds a flag set for as long as a block is being moved, whatever way the move ends.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
};

// The same error, type and fields kept, with a message in front of its own, for "Error
// creating directory".
[[noreturn]] void RethrowPrefixed(const std::string& prefix) {
  try {
    throw;
  } catch (EProtocolBusy&) {
    throw;
  } catch (Exception& e) {
    e.Prefix(prefix);
    throw;
  } catch (const std::exception& e) {
    throw Exception(prefix + e.what());
  }
}

// A transfer broken off by the owner (Konec) or by the component itself (ForcedAbort).
EProtocolError ForcedAbortError() {
  return EProtocolError("FTP", 0, "Násilně přerušeno");
}

}  // namespace

TFtpSecurity TakeFtpScheme(std::string& address) {
  const std::size_t sep = address.find("://");
  if (sep == std::string::npos) return TFtpSecurity::None;
  std::string scheme = address.substr(0, sep);
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  TFtpSecurity security = TFtpSecurity::None;
  if (scheme == "ftpes")
    security = TFtpSecurity::Explicit;
  else if (scheme == "ftps")
    security = TFtpSecurity::Implicit;
  else if (scheme != "ftp")
    throw ETcpIpError("Neznámý protokol FTP serveru '" + scheme + "://' (povoleno ftp://, " +
                      "ftpes:// a ftps://)");
  address.erase(0, sep + 3);
  // A path or a user written after the host is not part of the server's address.
  if (const std::size_t at = address.rfind('@', address.find('/')); at != std::string::npos)
    address.erase(0, at + 1);
  if (const std::size_t slash = address.find('/'); slash != std::string::npos) address.erase(slash);
  return security;
}

// Binds a request's stream and observer to the client for as long as the request runs.
class T_FTP::TTransferScope {
 public:
  TTransferScope(T_FTP& ftp, TMemoryStream& data, TFtpProgress* progress) : ftp_(ftp) {
    ftp_.data_ = &data;
    ftp_.progress_ = progress;
    ftp_.moved_ = 0;
    ftp_.resumedAt_ = 0;
  }
  // However the request ends, it leaves no abort flag behind for the commands after it.
  ~TTransferScope() {
    ftp_.data_ = nullptr;
    ftp_.progress_ = nullptr;
    ftp_.bound_ = kNoBound;
    ftp_.passiveReply_.reset();
    ftp_.sizeAtEnd_.clear();
    ftp_.ForcedAbort = false;
    ftp_.Konec = false;
  }
  TTransferScope(const TTransferScope&) = delete;
  TTransferScope& operator=(const TTransferScope&) = delete;

 private:
  T_FTP& ftp_;
};

// The published events, for the owner that drives the client through Action.
class T_FTP::TEventRelay : public TFtpProgress {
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

T_FTP::T_FTP() = default;

T_FTP::~T_FTP() {
  OnTrace = nullptr;
  try {
    if (ControlSocket != -1 || DataSocket != -1) Logout();
  } catch (...) {
    // Nothing can be reported from here; the handles are closed either way.
  }
  CloseAll();
}

void T_FTP::SetHostname(const std::string& name) {
  if (name == Hostname) return;
  Logout();
  Hostname = name;
}

void T_FTP::CheckNotBusy() const {
  if (Busy) throw EProtocolBusy();
}

void T_FTP::LoginIfNeeded() {
  if (!Connected) Login();
}

void T_FTP::SendCommand(const std::string& line) {
  toldSize_.reset();
  SendString(ControlSocket, Utf8ToCp1250(line) + "\r\n");
  Trace(line, 0);
}

void T_FTP::Command(const std::string& line) {
  SendCommand(line);
  ReadReply();
}

void T_FTP::ReadReply() {
  try {
    ReadWholeReply();
  } catch (const ELimitExceeded&) {
    // The rest of the reply is still on its way; nothing more can be read in step with it.
    CloseAll();
    throw;
  }
  if (ReplyCode >= 400) throw EProtocolError("FTP", ReplyCode, ReplyText);
}

// Over a distance every reply waited for costs a round trip: commands whose replies do not
// decide what is sent next travel in one write. The passive reply must name an IPv4 address;
// EPSV and the active data connection go one by one. So does everything through an FTP proxy:
// one answers PASV itself, ahead of the replies it is still relaying for the commands before.
bool T_FTP::GroupsCommands() const {
  TIPv6Address peer6{};
  return Passive && Proxy.empty() && !PeerAddressV6Of(ControlSocket, peer6);
}

// Sends the lines in one write and reads every reply, in order, whatever each says: a refusal
// of one leaves the next in step. A reply that cannot be read leaves those behind it unread at
// an unknown time, so the connection is given up then.
std::vector<T_FTP::TReply> T_FTP::CommandGroup(const std::vector<std::string>& lines) {
  SendGroup(lines);
  std::vector<TReply> replies;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    try {
      replies.push_back(ReadGroupedReply());
    } catch (...) {
      if (i + 1 < lines.size()) CloseAll();
      throw;
    }
  }
  return replies;
}

void T_FTP::SendGroup(const std::vector<std::string>& lines) {
  toldSize_.reset();
  std::string bytes;
  for (const std::string& line : lines) bytes += Utf8ToCp1250(line) + "\r\n";
  SendString(ControlSocket, bytes);
  for (const std::string& line : lines) Trace(line, 0);
}

// One reply of a group, refusals included (they are for its step to judge).
T_FTP::TReply T_FTP::ReadGroupedReply() {
  try {
    ReadWholeReply();
  } catch (const ELimitExceeded&) {
    CloseAll();
    throw;
  }
  return {ReplyCode, ReplyText};
}

// An error reply is read to its end too, or its remaining lines would be taken for the answer
// to the next command.
void T_FTP::ReadWholeReply() {
  TFtpReplyReader reader;
  std::string line;
  replyLines_.clear();
  int lines = 0;
  std::size_t bytes = 0;
  for (bool complete = false; !complete;) {
    if (lines > 0) ProcessMessages();
    read_line(ControlSocket, line);
    if (++lines > Limits.ReplyLines || (bytes += line.size()) > Limits.ReplyBytes)
      throw ELimitExceeded("Odpověď FTP serveru je delší než " + std::to_string(Limits.ReplyLines) +
                           " řádků nebo " + std::to_string(Limits.ReplyBytes) +
                           " bajtů (limit odpovědi); spojení se ukončuje.");
    line = Cp1250ToUtf8(line);
    Trace(line, 1);
    complete = reader.Add(line);
    replyLines_ += line + "\n";
    if (lines == 1) {
      ReplyCode = reader.Code();
      ReplyText = reader.Text();
    }
  }
}

void T_FTP::Login() {
  restStream_ = TAnswer::Unknown;
  // A connection lost earlier may still hold its handles.
  if (!Connected && (ControlSocket != -1 || DataSocket != -1)) CloseAll();

  std::string address = Hostname;
  const TFtpSecurity security = TakeFtpScheme(address);
  std::string host;
  std::uint16_t hostPort;
  SplitHostPort(address, host, hostPort);
  const std::uint16_t defaultPort = security == TFtpSecurity::Implicit && Port == 21 ? 990 : Port;
  const std::uint16_t serverPort = hostPort ? hostPort : defaultPort;
  // The proxy is told the real server, with its port unless it is the standard one.
  // An IPv6 address keeps its brackets, or its colons would read as the port's.
  const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const std::string realServer =
      serverPort == 21 ? shownHost : shownHost + ":" + std::to_string(serverPort);

  std::string proxyHost;
  std::uint16_t proxyPort = 0;
  if (!Proxy.empty()) {
    std::string protocol, user, password, port, path;
    ParseURL(Proxy, protocol, user, password, proxyHost, port, path);
    if (!port.empty() && port != "0") {
      long value = -1;
      try {
        std::size_t used = 0;
        value = std::stol(port, &used);
        if (used != port.size()) value = -1;
      } catch (const std::exception&) {
      }
      if (value < 1 || value > 65535) throw ETcpIpError("Chybný port FTP proxy: " + port);
      proxyPort = static_cast<std::uint16_t>(value);
    } else {
      Proxy.clear();
    }
  }
  const std::string user = FtpLoginName(Username);
  const std::string password = FtpLoginName(Password);

  // The proxy stands in for the server only for this connection: Hostname keeps the real
  // server (and its scheme), so that logging in again (after a lost connection) still names it.
  const std::string savedHostname = Hostname;
  const bool substituted = proxyPort || address != Hostname;
  if (proxyPort) {
    Hostname = proxyHost;
    ConnectPort = proxyPort;
  } else {
    Hostname = address;
    ConnectPort = defaultPort;
  }
  try {
    T_TcpIp::Login();
  } catch (...) {
    if (substituted) Hostname = savedHostname;
    throw;
  }
  if (substituted) Hostname = savedHostname;

  dataTls_ = security != TFtpSecurity::None;
  tlsHost_ = host;
  try {
    if (security == TFtpSecurity::Implicit) StartTls(ControlSocket, host);
    ReadReply();
    if (security == TFtpSecurity::Explicit) AskForTls(host);
    // Data connections are protected as the control connection is (RFC 4217).
    if (dataTls_) {
      Command("PBSZ 0");
      Command("PROT P");
    }
    Command("USER " + user + (proxyPort ? "@" + realServer : std::string()));
    SendString(ControlSocket, "PASS " + Utf8ToCp1250(password) + "\r\n");
    Trace("PASS ******", 0);
    ReadReply();
    Command("CWD /");
    Command("TYPE I");
    if (OnLoggedIn) OnLoggedIn(*this, Hostname);
  } catch (...) {
    CloseAll();
    throw;
  }
}

// Where TLS was asked for, the password never travels in the clear: a server (or a proxy) that
// cannot protect the connection fails the login before the user name is sent.
void T_FTP::AskForTls(const std::string& host) {
  const auto refused = [](int code, const std::string& reply) {
    return EProtocolError("FTP", code,
                          "Server odmítl zabezpečení spojení (AUTH TLS): " + reply +
                              ". Přihlášení se nezabezpečeným spojením se neprovádí.");
  };
  try {
    Command("AUTH TLS");
  } catch (const EProtocolError& e) {
    throw refused(e.Code, e.what());
  }
  if (ReplyCode != 234) throw refused(ReplyCode, ReplyText);
  StartTls(ControlSocket, host);
}

void T_FTP::SecureDataConnection() {
  if (!dataTls_ || DataSocket == -1) return;
  StartTls(DataSocket, tlsHost_, ControlSocket);
}

void T_FTP::CloseAll() {
  passiveReply_.reset();
  toldSize_.reset();
  Close_Socket(DataSocket);
  T_TcpIp::Logout();
  // Without connections no transfer can still be running; a transfer broken off by a lost
  // connection must not leave the component refusing every later command.
  Busy = false;
}

void T_FTP::Logout() {
  try {
    if (Busy) Abort();
    if (Connected && ControlSocket != -1) {
      SendCommand("QUIT");
      try {
        ReadReply();
      } catch (const EProtocolError&) {
      }
    }
  } catch (...) {
    CloseAll();
    throw;
  }
  CloseAll();
}

void T_FTP::CheckConnectionOrLogin() {
  if (Connected && !CheckConnection()) CloseAll();
  if (!Connected) Login();
}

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

void T_FTP::RegisterDataSocket() {
  if (AsyncData() && DataSocket != -1)
    AsyncSelect(DataSocket, WM_SOCKET_DATA, FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
}

void T_FTP::OpenDataConnection() {
  Close_Socket(DataSocket);
  dataEnded_ = false;
  if (Passive)
    OpenPassiveDataConnection();
  else
    OpenActiveDataConnection();
}

void T_FTP::OpenPassiveDataConnection() {
  TIPv6Address peer6{};
  if (PeerAddressV6Of(ControlSocket, peer6)) {
    // Over IPv6: EPSV names only a port, and the data connection goes to the control peer.
    Command("EPSV");
    std::uint16_t port = 0;
    if (ReplyCode != 229 || !ParseEpsvReply(ReplyText, port))
      throw EProtocolError("FTP", ReplyCode, ReplyText);
    DataSocket = CreateSocketV6();
    if (DataSocket == -1) RaiseSocketError("EPSV");
    RegisterDataSocket();
    connect_SocketV6(DataSocket, port, peer6);
    return;
  }
  if (passiveReply_)
    TakePassiveReply();
  else
    Command("PASV");
  if (ReplyCode != 227) throw EProtocolError("FTP", ReplyCode, ReplyText);
  TIPAddress address;
  std::uint16_t port;
  if (!ParsePasvReply(ReplyText, address, port)) throw EProtocolError("FTP", ReplyCode, ReplyText);
  // The reply may name any machine; a data connection is only ever opened to the server
  // this control connection talks to.
  const TIPAddress peer = PeerAddressOf(ControlSocket);
  if (peer != kNoAddress && address != peer) {
    Trace("     PASV odpoved uvadi adresu " + AddressToText(address) +
              ", datove spojeni jde na adresu serveru " + AddressToText(peer),
          3);
    address = peer;
  }
  IPAddress = address;
  DataSocket = CreateSocket();
  if (DataSocket == -1) RaiseSocketError("PASV");
  RegisterDataSocket();
  connect_Socket(DataSocket, port, address);
}

void T_FTP::TakePassiveReply() {
  ReplyCode = passiveReply_->code;
  ReplyText = passiveReply_->text;
  passiveReply_.reset();
  if (ReplyCode >= 400) throw EProtocolError("FTP", ReplyCode, ReplyText);
}

void T_FTP::OpenActiveDataConnection() {
  TIPv6Address local6{};
  if (LocalAddressV6Of(ControlSocket, local6)) {
    DataPort = 0;
    ListenSocketV6(DataSocket, DataPort, local6);
    if (DataSocket == -1) RaiseSocketError("listening on socket");
    Command("EPRT " + EprtArgument(local6, DataPort));
    RegisterDataSocket();
    return;
  }
  TIPAddress local = LocalAddressOf(ControlSocket);
  if (local == kNoAddress) local = LocalAddress();
  DataPort = 0;
  ListenSocket(DataSocket, DataPort, local);
  if (DataSocket == -1) RaiseSocketError("listening on socket");
  Command("PORT " + PortArgument(local, DataPort));
  RegisterDataSocket();
}

// A data connection that is not there closes the listening socket too: no caller has a use
// for it any more.
void T_FTP::AcceptDataConnection() {
  if (AsyncData()) return;
  try {
    TakeAcceptedConnection();
    SecureDataConnection();
  } catch (...) {
    Close_Socket(DataSocket);
    throw;
  }
}

// In active mode the server's connection replaces the listening socket; passive mode has
// nothing to accept. False when no connection came.
bool T_FTP::TakeAcceptedConnection() {
  const int accepted = AcceptConnection(DataSocket);
  if (accepted == -1) return false;
  Close_Socket(DataSocket);
  DataSocket = accepted;
  return true;
}

void T_FTP::AcceptWaitPass() {
  if (ControlSocket != -1 && ReadableWithin(ControlSocket, Limits.PollMicroseconds)) ReadReply();
}

TFtpTransferResult T_FTP::Download(const std::string& remotePath, TMemoryStream& sink,
                                   TFtpProgress* progress, long long maxBytes,
                                   TFtpResumable* resumable) {
  // A call refused as busy must not clear the running transfer's flags.
  CheckNotBusy();
  TTransferScope scope(*this, sink, progress);
  Konec = false;
  ForcedAbort = false;
  LoginIfNeeded();
  if (remotePath.empty()) return {};
  RunDownload(remotePath, maxBytes, resumable);
  TFtpTransferResult result{moved_, resumedAt_, ReplyCode, ReplyText};
  finish_download();
  CheckContinuedWhole();
  return result;
}

void T_FTP::RunDownload(const std::string& remotePath, long long maxBytes,
                        TFtpResumable* resumable) {
  const bool sized = AskAboutFile(remotePath, resumable != nullptr);
  BoundDownload(sized, maxBytes);
  if (resumable) resumedAt_ = HeldOf(remotePath, *resumable);
  OpenDataConnection();
  try {
    if (resumedAt_ > 0) AskToContinue(*resumable);
    if (resumedAt_ == 0) data_->Clear();
    try {
      // One byte more than announced lets the end of the data be seen without growing; an
      // announced size is only the server's word, so the room it gets is capped.
      data_->Reserve(static_cast<std::size_t>(std::min(Size, kMaxReserve)) + 1);
    } catch (const std::exception&) {
      // Room the machine cannot give at once: the stream grows as the data comes.
    }
    Command("RETR " + remotePath);
    AcceptDataConnection();
  } catch (...) {
    Close_Socket(DataSocket);
    throw;
  }
  CurrentMode = tftp_download;
  Busy = true;
  if (progress_) progress_->TransferStarting(Size);
  try {
    GivingUpOnALostPeer([this] { ReceiveFile(); });
  } catch (const EFileError&) {
    // The file does not take the data (a full disk): the transfer cannot go on, and where
    // the server stands in it is unknown, so the connection is given up; the next command
    // logs in afresh. What the disk did take is not kept for later: it needs the room.
    GiveUpConnection();
    if (resumable) DropHeldQuietly(*resumable);
    throw;
  } catch (const ELimitExceeded&) {
    // The server goes on sending: it would not answer in step any more.
    GiveUpConnection();
    throw;
  }
}

// SIZE, and for a download that may continue MDTM (into modified_) once the size is known.
// Where commands are grouped, both go with PASV in one write, MDTM whatever SIZE will answer;
// the passive reply waits in passiveReply_ for the data connection.
bool T_FTP::AskAboutFile(const std::string& remotePath, bool resumable) {
  modified_.clear();
  if (!GroupsCommands()) {
    const bool sized = AskForSize(remotePath);
    if (sized && resumable) modified_ = AskForModified(remotePath);
    return sized;
  }
  std::vector<std::string> lines{"SIZE " + remotePath};
  if (resumable) lines.push_back("MDTM " + remotePath);
  lines.push_back("PASV");
  const std::vector<TReply> replies = CommandGroup(lines);
  passiveReply_ = replies.back();
  const bool sized = TakeSize(replies.front());
  if (sized && resumable && replies[1].code == 213) modified_ = replies[1].text;
  return sized;
}

// False, with Size 0, when the server gives no size.
bool T_FTP::AskForSize(const std::string& remotePath) {
  Size = 0;
  try {
    Command("SIZE " + remotePath);
  } catch (const EProtocolError&) {
    return false;
  }
  return TakeSize({ReplyCode, ReplyText});
}

bool T_FTP::TakeSize(const TReply& reply) {
  Size = 0;
  long long size = 0;
  if (reply.code >= 400 || !ParseSizeReply(reply.text, size)) return false;
  Size = size;
  return true;
}

// "" when the server does not tell.
std::string T_FTP::AskForModified(const std::string& remotePath) {
  try {
    Command("MDTM " + remotePath);
    return ReplyCode == 213 ? ReplyText : std::string();
  } catch (const EProtocolError&) {
    return {};
  }
}

// Held bytes count only for the same file on the same server, unchanged since: its size and
// modification time as the server tells them now. A server that does not tell both, or a
// bound below the held bytes, starts the file afresh.
long long T_FTP::HeldOf(const std::string& remotePath, TFtpResumable& resumable) {
  std::string stamp;
  if (!modified_.empty())
    stamp = Hostname + ":" + std::to_string(Port) + "\n" + FtpLoginName(Username) + "\n" +
            remotePath + "\n" + std::to_string(Size) + "\n" + modified_;
  const long long held = resumable.HeldOf(stamp, Size);
  if (held <= 0 || held >= Size || (bound_ != kNoBound && held > bound_)) {
    if (held > 0) resumable.DropHeld();
    return 0;
  }
  return held;
}

void T_FTP::DropHeldQuietly(TFtpResumable& resumable) {
  try {
    resumable.DropHeld();
  } catch (const std::exception&) {
    // The file is removed all the same when its download gives up on it.
  }
}

// A server that refuses REST sends the file from its start.
void T_FTP::AskToContinue(TFtpResumable& resumable) {
  try {
    Command("REST " + std::to_string(resumedAt_));
    if (ReplyCode == 350) {
      Trace("     Stahování navazuje od bajtu " + std::to_string(resumedAt_), 3);
      return;
    }
  } catch (const EProtocolError&) {
  }
  Trace("     Server nenavazuje přerušené stahování; soubor se stahuje od začátku", 3);
  resumedAt_ = 0;
  resumable.DropHeld();
}

// Bytes held from an earlier attempt joined to the rest make the file only when they add up
// to the size the server announced for it.
void T_FTP::CheckContinuedWhole() const {
  if (resumedAt_ == 0 || resumedAt_ + moved_ == Size) return;
  throw EProtocolError("FTP", 0,
                       "Navázané stahování skončilo po " + std::to_string(resumedAt_ + moved_) +
                           " z " + std::to_string(Size) + " bajtů");
}

void T_FTP::BoundDownload(bool sizeKnown, long long maxBytes) {
  if (sizeKnown) {
    bound_ = Size;
    boundReason_ = "ohlášených odpovědí na SIZE";
  } else {
    bound_ = Limits.DownloadBytes;
    boundReason_ = "(limit stahování bez ohlášené velikosti)";
  }
  if (maxBytes != kNoBound && maxBytes < bound_) {
    bound_ = maxBytes;
    boundReason_ = "(nejvíc, co tento soubor smí mít)";
  }
}

void T_FTP::CheckDownloadBound(int received) const {
  if (bound_ == kNoBound || Received() + received <= bound_) return;
  throw ELimitExceeded("Server poslal víc než " + std::to_string(bound_) + " bajtů " +
                       boundReason_ + "; stahování se ruší.");
}

void T_FTP::ReceiveFile() {
  if (!AsyncData()) {
    while (ReadChunk()) {
      ProcessMessages();
      if (ForcedAbort || Konec) throw ForcedAbortError();
    }
    // A stop request ends a read quietly; the file is incomplete all the same.
    if (ForcedAbort || Konec) throw ForcedAbortError();
    AtEnd = false;
    ReadReply();
  } else {
    ReadFinalReplyNotified();
    // The final reply can overtake the last blocks: take them before the socket is closed.
    while (!dataEnded_ && ReadChunk()) {
    }
    if (Konec) throw ForcedAbortError();
  }
}

// A server that stopped sending, or a connection that broke, will not answer ABOR or QUIT
// either: waiting for those replies would hold the run for another full limit. The connection
// is closed instead; the next command logs in afresh.
void T_FTP::GivingUpOnALostPeer(const std::function<void()>& dataPhase) {
  try {
    dataPhase();
  } catch (const ETCPIPTimeout&) {
    GiveUpConnection();
    throw;
  } catch (const EConnectionError&) {
    GiveUpConnection();
    throw;
  }
}

void T_FTP::GiveUpConnection() {
  Trace("     Spojení se serverem se uzavírá bez čekání na další odpovědi", 3);
  CloseAll();
}

// The final reply of a transfer whose blocks move on notifications: they keep arriving while
// the reply is awaited; afterwards the data socket is left to the caller.
void T_FTP::ReadFinalReplyNotified() {
  AsyncSelect(ControlSocket, WM_SOCKET_CONTROL, FD_READ);
  AtEnd = false;
  WaitForNotify = true;
  try {
    ReadReply();
  } catch (...) {
    WaitForNotify = false;
    AsyncSelect(ControlSocket, WM_SOCKET_CONTROL, 0);
    throw;
  }
  WaitForNotify = false;
  AsyncSelect(ControlSocket, WM_SOCKET_CONTROL, 0);
  AsyncSelect(DataSocket, WM_SOCKET_DATA, 0);
}

// The final reply has come: the transfer is over on both sides and needs no ABOR (a server may
// refuse one that has nothing to abort).
void T_FTP::finish_download() {
  Busy = false;
  AtEnd = false;
  Close_Socket(DataSocket);
  data_->SetPosition(0);
  Busy = false;
}

TFtpTransferResult T_FTP::Upload(TMemoryStream& source, const std::string& remotePath,
                                 TFtpProgress* progress, TUploadStart start, TUploadCheck check) {
  CheckNotBusy();
  TTransferScope scope(*this, source, progress);
  ForcedAbort = false;
  Konec = false;
  // An upload waits for the server's replies for its own, shorter time; a shorter idle limit
  // still holds for it.
  ReadTimeout = std::max(1, std::min(Limits.UploadIdleSeconds, Limits.DefaultIdleMs / 1000));
  LoginIfNeeded();
  if (remotePath.empty()) return {};
  const auto size = static_cast<long long>(source.ExpectedSize());
  const long long from = start == TUploadStart::ContinueBroken ? StoredPart(remotePath) : 0;
  // The size check costs no round trip of its own where commands go grouped: SIZE goes with
  // the end of the data.
  if (check == TUploadCheck::StoredSize && GroupsCommands() && !AsyncData())
    sizeAtEnd_ = remotePath;
  RunUpload(remotePath, from);
  const TFtpTransferResult result{moved_, resumedAt_, ReplyCode, ReplyText};
  if (check == TUploadCheck::StoredSize) CheckStoredSize(remotePath, size);
  return result;
}

// What the server kept of a broken upload, where it can continue one (REST STREAM in FEAT):
// a part shorter than the file; 0 otherwise.
long long T_FTP::StoredPart(const std::string& remotePath) {
  if (!ContinuesUploads()) return 0;
  const long long local = static_cast<long long>(data_->ExpectedSize());
  if (!AskForSize(remotePath) || Size <= 0 || Size >= local) return 0;
  return Size;
}

bool T_FTP::ContinuesUploads() {
  if (restStream_ == TAnswer::Unknown) {
    restStream_ = TAnswer::No;
    try {
      Command("FEAT");
      std::string features = replyLines_;
      for (char& c : features)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (ReplyCode == 211 && features.find(" REST STREAM") != std::string::npos)
        restStream_ = TAnswer::Yes;
    } catch (const EProtocolError&) {
    }
  }
  return restStream_ == TAnswer::Yes;
}

// A server that answers SIZE must hold as many bytes as were sent: anything else is a file
// cut short or joined wrongly, never a success.
void T_FTP::CheckStoredSize(const std::string& remotePath, long long size) {
  CheckNotBusy();
  bool sized = false;
  if (!TakeToldSize(remotePath, sized)) sized = AskForSize(remotePath);
  if (!sized || Size == size) return;
  throw EProtocolError("FTP", 0,
                       "Soubor na serveru má po odeslání " + std::to_string(Size) +
                           " bajtů místo " + std::to_string(size));
}

// What the server told of remotePath's size right after the upload that stored it, when no
// command came between.
bool T_FTP::TakeToldSize(const std::string& remotePath, bool& sized) {
  if (!toldSize_ || toldSize_->path != remotePath) return false;
  sized = TakeSize(toldSize_->reply);
  toldSize_.reset();
  return true;
}

void T_FTP::RunUpload(const std::string& remotePath, long long from) {
  if (from == 0 && GroupsCommands()) {
    StoreGrouped(remotePath);
  } else {
    OpenDataConnection();
    try {
      if (from > 0 && AskToContinueUpload(from)) resumedAt_ = from;
      Store(remotePath);
    } catch (...) {
      finish_upload(false);
      throw;
    }
  }
  AcceptDataConnection();
  CurrentMode = tftp_upload;
  Busy = true;
  Size = static_cast<long long>(data_->ExpectedSize());
  if (progress_) progress_->TransferStarting(Size);
  data_->SetPosition(static_cast<std::size_t>(resumedAt_));
  if (!AsyncData()) {
    try {
      GivingUpOnALostPeer([this] {
        int n = 0;
        while (SendChunk(n)) {
          ProcessMessages();
          if (Konec) throw EProtocolError("FTP", 0, "Přerušeno uživatelem");
          if (ForcedAbort) throw ForcedAbortError();
        }
      });
    } catch (...) {
      // A connection given up has no upload left to finish.
      if (Connected) finish_upload(true);
      throw;
    }
    finish_upload(true);
  } else {
    AsyncSelect(ControlSocket, WM_SOCKET_CONTROL, FD_READ);
    try {
      finish_upload(true);
    } catch (...) {
      AsyncSelect(ControlSocket, WM_SOCKET_CONTROL, 0);
      throw;
    }
    AsyncSelect(ControlSocket, WM_SOCKET_CONTROL, 0);
  }
}

// PASV and STOR in one write. The server answers STOR once the data connection is there, so
// its reply is read after connecting. Without a data connection that reply is owed at a time
// nobody knows (some servers wait for the connection a minute): the control connection is
// given up then, and the next command logs in afresh.
void T_FTP::StoreGrouped(const std::string& remotePath) {
  SendGroup({"PASV", "STOR " + remotePath});
  try {
    passiveReply_ = ReadGroupedReply();
    OpenDataConnection();
  } catch (...) {
    if (Connected) GiveUpConnection();
    throw;
  }
  try {
    ReadReply();
  } catch (...) {
    finish_upload(false);
    throw;
  }
}

// A server that announced REST STREAM may still refuse to store from an offset (proftpd
// without AllowStoreRestart): the file is then sent whole, over a new data connection.
void T_FTP::Store(const std::string& remotePath) {
  try {
    Command("STOR " + remotePath);
  } catch (const EProtocolError&) {
    if (resumedAt_ == 0) throw;
    Trace("     Server nenavazuje přerušené odesílání; soubor se odesílá celý", 3);
    restStream_ = TAnswer::No;
    resumedAt_ = 0;
    Close_Socket(DataSocket);
    OpenDataConnection();
    Command("STOR " + remotePath);
  }
}

bool T_FTP::AskToContinueUpload(long long from) {
  try {
    Command("REST " + std::to_string(from));
    if (ReplyCode == 350) {
      Trace("     Odesílání navazuje od bajtu " + std::to_string(from), 3);
      return true;
    }
  } catch (const EProtocolError&) {
  }
  return false;
}

void T_FTP::finish_upload(bool wait) {
  try {
    if (wait && !Konec) {
      int n = 0;
      while (SendChunk(n)) {
      }
    }
    AtEnd = false;
    // The end of the data connection tells the server that the file is complete; the linger
    // lets the data reach it before the final reply is awaited. A stopped upload is not
    // complete and is not held up waiting for a peer that may not read any more.
    const std::string sizeOf = wait && !Konec ? std::exchange(sizeAtEnd_, {}) : std::string();
    if (Konec) {
      Close_Socket(DataSocket);
    } else {
      EndSending(DataSocket);
      // SIZE follows the end of the data at once: the linger below waits for the data
      // connection's end to be acknowledged, which over a distance takes as long again.
      if (!sizeOf.empty()) {
        ::shutdown(DataSocket, SHUT_WR);
        SendGroup({"SIZE " + sizeOf});
      }
      Close_Socket_Linger(DataSocket);
    }
    WaitForNotify = true;
    ForcedAbort = false;
    if (wait && !Konec) {
      if (sizeOf.empty())
        WaitForFinalReply();
      else
        WaitForFinalReplyAndSize(sizeOf);
      WaitForNotify = false;
    }
  } catch (const EFileError&) {
    // A file cut short while it was sent: the data connection is reset, not closed, so that
    // the server does not take what it got for the whole file; its reply is read and dropped.
    Close_Socket_Linger(DataSocket, 0);
    Busy = false;
    try {
      WaitForFinalReply();
    } catch (const Exception&) {
    }
    throw;
  } catch (...) {
    Busy = false;
    throw;
  }
  Busy = false;
}

// The server answers once it has stored the file, which may take a while after the data
// connection closed: an unreadable or missing reply is read again for a limited time.
// A server silent past the idle limit is given up like one silent during the data.
void T_FTP::WaitForFinalReply() {
  const TReply reply = AwaitLateReply();
  if (reply.code >= 400) throw EProtocolError("FTP", reply.code, reply.text);
}

T_FTP::TReply T_FTP::AwaitLateReply() {
  const auto closed = Clock::now();
  for (;;) {
    ProcessMessages();
    try {
      const TReply reply = ReadGroupedReply();
      if (reply.code != kUnreadableReply || Konec || MsSince(closed) > Limits.LateReplyMs)
        return reply;
    } catch (const ETCPIPTimeout&) {
      GiveUpConnection();
      throw;
    }
    ReadableWithin(ControlSocket, Limits.PollMicroseconds);
  }
}

// SIZE went with the end of the data: two replies come, the transfer's and SIZE's. A server
// that answers commands while it still receives (pyftpdlib) may answer SIZE first, with the
// size of a file not yet complete; that answer is not kept, and the check asks again. 213
// only ever answers SIZE, and 226 or 250 only the transfer.
void T_FTP::WaitForFinalReplyAndSize(const std::string& remotePath) {
  const TReply first = AwaitLateReply();
  // A reply missing leaves the other at an unknown time: the connection is given up.
  if (first.code == kUnreadableReply) {
    GiveUpConnection();
    throw EProtocolError("FTP", first.code, first.text);
  }
  const TReply second = AwaitLateReply();
  if (second.code == kUnreadableReply) GiveUpConnection();
  const auto endsTransfer = [](const TReply& r) { return r.code == 226 || r.code == 250; };
  const bool sizeFirst = first.code == 213 || (!endsTransfer(first) && endsTransfer(second));
  const TReply& end = sizeFirst ? second : first;
  ReplyCode = end.code;
  ReplyText = end.text;
  if (end.code >= 400) throw EProtocolError("FTP", end.code, end.text);
  if (!sizeFirst && second.code != kUnreadableReply) toldSize_ = TToldSize{remotePath, second};
}

void T_FTP::GetDir(const std::string& path) {
  CheckNotBusy();
  // A listing is no request: it goes into ListingStream and reports through the events.
  TEventRelay relay(*this);
  TTransferScope scope(*this, ListingStream, &relay);
  ForcedAbort = false;
  Konec = false;
  LoginIfNeeded();
  if (path.empty()) return;
  OpenDataConnection();
  try {
    Command("TYPE A");
    try {
      Command("LIST " + path);
      AcceptDataConnection();
    } catch (const EProtocolError&) {
      // Back to image mode, or the next file would travel as text and arrive changed.
      SendCommand("TYPE I");
      try {
        ReadReply();
      } catch (const EProtocolError&) {
      }
      throw;
    }
  } catch (...) {
    Close_Socket(DataSocket);
    throw;
  }
  CurrentMode = tftp_getdir;
  Busy = true;
  ListingStream.Clear();
  if (!AsyncData()) {
    while (ReadChunk()) ProcessMessages();
    AtEnd = false;
    ReadReply();
  } else {
    ReadFinalReplyNotified();
  }
  finish_getDir();
}

void T_FTP::finish_getDir() {
  AtEnd = false;
  while (!dataEnded_ && ReadChunk()) {
    ProcessMessages();
    if (Konec) {
      Trace("tcpip.finish_getDir -> ukonceno cteni prikazem Konec", 3);
      break;
    }
  }
  AtEnd = false;
  if (DataSocket != -1) shutdown(DataSocket, SHUT_WR);
  Close_Socket(DataSocket);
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

bool T_FTP::ReadChunk() {
  if (DataSocket == -1) return false;
  TFlagGuard guard(inChunk_);
  if (data_ == nullptr) return false;  // a late notification after the request ended
  TMemoryStream& into = *data_;
  int n = 0;
  // A file is received in place at the end of the stream: a copy through Buffer would cost
  // as much as the receive itself.
  const bool inPlace = into.Position() == into.Size();
  // Within the room already there (a download reserves the announced size) while it lasts.
  const auto most = RateBlock(kBlockSize);
  int room =
      static_cast<int>(into.SpareCapacity() > 0 ? std::min(into.SpareCapacity(), most) : most);
  // Past a bound, one byte is enough to tell that the server sent too much.
  if (bound_ != kNoBound)
    room = static_cast<int>(std::min<long long>(room, bound_ - Received() + 1));
  char* const block = inPlace ? into.AppendSpace(room) : Buffer.data();
  read_var(DataSocket, block, n, inPlace ? room : std::min(room, kBufferSize));
  if (n > 0) {
    CheckDownloadBound(n);
    if (inPlace)
      into.Append(static_cast<std::size_t>(n));
    else
      into.Write(Buffer.data(), n);
    ProcessMessages();
    if (ForcedAbort) throw ForcedAbortError();
  } else {
    dataEnded_ = true;
    // Without the peer's end of TLS the data may have been cut off on the way.
    if (n == 0 && EndedUncleanly(DataSocket))
      throw EConnectionError("Zabezpečené datové spojení skončilo bez řádného ukončení TLS; " +
                             std::string("přenos mohl být přerušen."));
    if (n == 0) AnswerTlsEnd(DataSocket);
    // The server reports the transfer only once its end of the data connection is closed on
    // both sides: proftpd waits for the client's close (up to its linger time, 10 s) before
    // it sends the final reply. The connection has nothing more to give; it is closed here.
    Close_Socket(DataSocket);
  }
  Moved(n);
  return n > 0;
}

void T_FTP::Moved(int bytes) {
  if (bytes > 0) moved_ += bytes;
  if (progress_) progress_->BlockMoved(bytes);
  KeepToTheRate(bytes);
}

bool T_FTP::SendChunk(int& n) {
  n = 0;
  if (DataSocket == -1 || data_ == nullptr) return false;
  TFlagGuard guard(inChunk_);
  TMemoryStream& source = *data_;
  if (const int fd = source.FileDescriptor(); fd >= 0) {
    n = SendFileBlock(fd);
    Moved(n);
    return n > 0;
  }
  // Sent in place from the stream, without a copy through Buffer.
  const auto block = RateBlock(kBlockSize);
  n = static_cast<int>(std::min(source.Size() - source.Position(), block));
  if (n > 0) {
    SendBuffer(DataSocket, source.Current(), n);
    source.SetPosition(source.Position() + n);
  }
  Moved(n);
  return n > 0;
}

// A file kept on disk is sent through a small block that stays in the processor's cache
// between the read and the send, which keeps pace with the receiving side better than handing
// the socket the file's cached pages. A file that ends before the size it had when opened was
// cut short meanwhile: what the server got is not the file, and the upload fails
// (finish_upload breaks the data connection off).
int T_FTP::SendFileBlock(int fd) {
  if (fileBlock_.empty()) fileBlock_.resize(kFileBlockSize);
  TMemoryStream& source = *data_;
  const std::size_t from = source.Position();
  ssize_t n;
  do {
    n = ::pread(fd, fileBlock_.data(), fileBlock_.size(), static_cast<off_t>(from));
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw EFileError("Read error on file " + source.FilePath());
  if (n == 0) {
    if (from < source.ExpectedSize())
      throw EFileError("Soubor " + source.FilePath() + " se během odesílání zkrátil z " +
                       std::to_string(source.ExpectedSize()) + " na " + std::to_string(from) +
                       " bajtů");
    return 0;
  }
  SendBuffer(DataSocket, fileBlock_.data(), static_cast<int>(n));
  source.SetPosition(from + static_cast<std::size_t>(n));
  return static_cast<int>(n);
}

void T_FTP::WndProc(TMessage& message) {
  if (message.Msg != WM_SOCKET_DATA) {
    T_TcpIp::WndProc(message);
    return;
  }
  if (message.Socket != DataSocket) return;
  switch (message.Event) {
    case FD_READ:
      // Blocks move only while a transfer runs, and one at a time; the notification comes
      // again while data waits.
      if (Busy && !inChunk_ && (CurrentMode == tftp_download || CurrentMode == tftp_getdir))
        ReadChunk();
      break;
    case FD_WRITE:
      if (Busy && !inChunk_ && CurrentMode == tftp_upload) {
        int n = 0;
        SendChunk(n);
      }
      break;
    case FD_ACCEPT:
      if (TakeAcceptedConnection()) RegisterDataSocket();
      break;
    default:
      break;
  }
}

// Whatever the server answers, or if it answers nothing, the transfer is over for this side:
// a refused ABOR must not leave the client refusing every later command.
void T_FTP::Abort() {
  if (!Busy) return;
  ForcedAbort = true;
  Busy = false;
  SendCommand("ABOR");
  try {
    ReadReply();
  } catch (const EProtocolError&) {
    if (ReplyCode != 426) throw EProtocolError("FTP", ReplyCode, ReplyText);
    // 426 says the transfer was broken off; the answer to ABOR itself follows.
    ReadReply();
  }
}

bool T_FTP::CheckConnection() {
  try {
    if (Busy) Abort();
    Noop();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A command that needs no data connection; refused while a transfer runs.
void T_FTP::SingleCommand(const std::string& line) {
  CheckNotBusy();
  LoginIfNeeded();
  Command(line);
}

void T_FTP::Noop() {
  SingleCommand("NOOP");
}

long long T_FTP::RemoteSize(const std::string& remotePath) {
  SingleCommand("SIZE " + remotePath);
  long long size = 0;
  if (!ParseSizeReply(ReplyText, size))
    throw EProtocolError("FTP", ReplyCode, "Server neuvedl velikost souboru " + remotePath);
  return size;
}

void T_FTP::Delete(const std::string& name) {
  SingleCommand("DELE " + name);
}

void T_FTP::ChangeDir(const std::string& path) {
  SingleCommand("CWD " + path);
}

void T_FTP::MakeDir(const std::string& path) {
  SingleCommand("MKD " + path);
}

// A folder made meanwhile by someone else is refused by MKD (550 "File exists" on most
// servers), yet it is there to be entered: only a folder that cannot be entered is an error.
void T_FTP::MakeFolderAndEnter(const std::string& component) {
  try {
    MakeDir(component);
  } catch (const EProtocolError&) {
    const int code = ReplyCode;
    const std::string text = ReplyText;
    try {
      ChangeDir(component);
      return;
    } catch (const EProtocolError&) {
      ReplyCode = code;
      ReplyText = text;
    }
    throw;
  }
  ChangeDir(component);
}

void T_FTP::MakeDirPath(const std::string& path) {
  CheckNotBusy();
  LoginIfNeeded();
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (!p.empty() && p.front() == '/') {
    ChangeDir("/");
    p.erase(0, 1);
  }
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    const std::string component = p.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    try {
      ChangeDir(component);
    } catch (const EProtocolError& e) {
      if (e.Code != 550) continue;
      Busy = false;
      try {
        MakeFolderAndEnter(component);
      } catch (...) {
        RethrowPrefixed("Error creating directory " + component + ". ");
      }
    }
  }
  ChangeDir("/");
}
