#include "net/ftp.h"

#include <algorithm>
#include <utility>

#include "net/ftp_download.h"
#include "net/ftp_reply.h"
#include "net/ftp_upload.h"
#include "net/ip_misc.h"
#include "net/login_refused.h"

namespace {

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

T_FTP::T_FTP() : control_(*this, [this] { CloseAll(); }) {
  control_.OnDropTransfer = [this](const TFtpControl::TAhead& group) {
    TFtpDownload::DropAhead(*this, group);
  };
}

T_FTP::~T_FTP() {
  Events.OnTrace = nullptr;
  try {
    if (Connection.Socket != -1 || Transfer.DataSocket != -1) Logout();
  } catch (...) {
    // Nothing can be reported from here; the handles are closed either way.
  }
  CloseAll();
}

void T_FTP::SetHostname(const std::string& name) {
  if (name == Peer.Hostname) return;
  Logout();
  Peer.Hostname = name;
}

void T_FTP::CheckNotBusy() const {
  if (Transfer.Busy) throw EProtocolBusy();
}

void T_FTP::LoginIfNeeded() {
  if (!Connection.Connected) Login();
}

TFtpReply T_FTP::Take(TFtpReply reply) {
  Last.ReplyCode = reply.Code;
  Last.ReplyText = reply.Text;
  return reply;
}

TFtpReply T_FTP::Refuse(TFtpReply reply) {
  Take(reply);
  if (reply.Code >= 400) throw EProtocolError("FTP", reply.Code, reply.Text);
  return reply;
}

void T_FTP::SendCommand(const std::string& line) {
  control_.Send(line);
}

// The oldest reply owed (that of the last command sent, when the others were read).
void T_FTP::ReadReply() {
  Refuse(control_.AwaitNext());
}

void T_FTP::Command(const std::string& line) {
  Refuse(control_.Command(line));
}

bool T_FTP::SendsAhead() {
  TIPv6Address peer6{};
  return Limits.SendAhead && Account.Passive && Account.Proxy.empty() &&
         !PeerAddressV6Of(Connection.Socket, peer6) && !SendAheadMemory()->Refuses(ServerKey());
}

std::shared_ptr<TSendAheadMemory> T_FTP::SendAheadMemory() {
  if (!sendAhead_ || sendAhead_->File() != Limits.SendAheadFile)
    sendAhead_ = std::make_shared<TSendAheadMemory>(Limits.SendAheadFile);
  return sendAhead_;
}

std::string T_FTP::ServerKey() const {
  std::string key = Peer.Hostname;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key.find(':') == std::string::npos ? key + ":" + std::to_string(Account.Port) : key;
}

void T_FTP::Login() {
  login_.restStream = TAnswer::Unknown;
  control_.Restart();
  // A connection lost earlier may still hold its handles.
  if (!Connection.Connected && (Connection.Socket != -1 || Transfer.DataSocket != -1)) CloseAll();

  std::string address = Peer.Hostname;
  const TFtpSecurity security = TakeFtpScheme(address);
  std::string host;
  std::uint16_t hostPort;
  SplitHostPort(address, host, hostPort);
  const std::uint16_t defaultPort =
      security == TFtpSecurity::Implicit && Account.Port == 21 ? 990 : Account.Port;
  const std::uint16_t serverPort = hostPort ? hostPort : defaultPort;
  // The proxy is told the real server, with its port unless it is the standard one.
  // An IPv6 address keeps its brackets, or its colons would read as the port's.
  const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const std::string realServer =
      serverPort == 21 ? shownHost : shownHost + ":" + std::to_string(serverPort);

  std::string proxyHost;
  std::uint16_t proxyPort = 0;
  if (!Account.Proxy.empty()) {
    std::string protocol, user, password, port, path;
    ParseURL(Account.Proxy, protocol, user, password, proxyHost, port, path);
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
      Account.Proxy.clear();
    }
  }
  const std::string user = FtpLoginName(Account.Username);
  const std::string password = FtpLoginName(Account.Password);

  // The proxy stands in for the server only for this connection: Hostname keeps the real
  // server (and its scheme), so that logging in again (after a lost connection) still names it.
  const std::string savedHostname = Peer.Hostname;
  const bool substituted = proxyPort || address != Peer.Hostname;
  if (proxyPort) {
    Peer.Hostname = proxyHost;
    Peer.ConnectPort = proxyPort;
  } else {
    Peer.Hostname = address;
    Peer.ConnectPort = defaultPort;
  }
  try {
    T_TcpIp::Login();
  } catch (...) {
    if (substituted) Peer.Hostname = savedHostname;
    throw;
  }
  if (substituted) Peer.Hostname = savedHostname;

  login_.dataTls = security != TFtpSecurity::None;
  login_.tlsHost = host;
  try {
    if (security == TFtpSecurity::Implicit) StartTls(Connection.Socket, host);
    ReadReply();
    if (security == TFtpSecurity::Explicit) AskForTls(host);
    // Data connections are protected as the control connection is (RFC 4217).
    if (login_.dataTls) {
      Command("PBSZ 0");
      Command("PROT P");
    }
    try {
      Command("USER " + user + (proxyPort ? "@" + realServer : std::string()));
      Refuse(control_.Await(control_.Send("PASS " + password, "PASS ******")));
    } catch (const EProtocolError& e) {
      // The reply as the server gave it, so that the log names the refusal in its own words.
      if (e.Code == 530)
        throw ELoginRefused(e.Protocol, e.Code, std::to_string(e.Code) + " " + e.Message());
      throw;
    }
    Command("CWD /");
    Command("TYPE I");
    if (Events.OnLoggedIn) Events.OnLoggedIn(*this, Peer.Hostname);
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
  if (Last.ReplyCode != 234) throw refused(Last.ReplyCode, Last.ReplyText);
  StartTls(Connection.Socket, host);
}

void T_FTP::CloseAll() {
  Close_Socket(Transfer.DataSocket);
  T_TcpIp::Logout();
  // Without connections no transfer can still be running; a transfer broken off by a lost
  // connection must not leave the component refusing every later command.
  Transfer.Busy = false;
}

void T_FTP::Logout() {
  try {
    if (Transfer.Busy) Abort();
    if (Connection.Connected && Connection.Socket != -1) {
      const TFtpReply reply = control_.Command("QUIT");
      Take(reply);
    }
  } catch (...) {
    CloseAll();
    throw;
  }
  CloseAll();
}

void T_FTP::CheckConnectionOrLogin() {
  if (Connection.Connected && !CheckConnection()) CloseAll();
  if (!Connection.Connected) Login();
}

// False, with Size 0, when the server gives no size.
bool T_FTP::AskForSize(const std::string& remotePath) {
  Last.Size = 0;
  const TFtpReply reply = Take(control_.Command("SIZE " + remotePath));
  long long size = 0;
  if (reply.Code >= 400 || !ParseSizeReply(reply.Text, size)) return false;
  Last.Size = size;
  return true;
}

// A server that answers SIZE must hold as many bytes as were sent: anything else is a file
// cut short or joined wrongly, never a success.
void T_FTP::CheckStoredSize(const std::string& remotePath, long long size) {
  CheckNotBusy();
  if (!AskForSize(remotePath) || Last.Size == size) return;
  throw EProtocolError("FTP", 0,
                       "Soubor na serveru má po odeslání " + std::to_string(Last.Size) +
                           " bajtů místo " + std::to_string(size));
}

// Whatever the server answers, or if it answers nothing, the transfer is over for this side:
// a refused ABOR must not leave the client refusing every later command.
void T_FTP::Abort() {
  if (!Transfer.Busy) return;
  Transfer.ForcedAbort = true;
  Transfer.Busy = false;
  // The transfer's own final reply comes first where the server has sent it: it saw this side
  // close the data connection (426), or had handed on all its data already (226, pyftpdlib,
  // which then answers ABOR with 225). Taken for the answer to ABOR, it would leave every later
  // reply answering the command before. A server still silent after a short while answers
  // for the transfer together with ABOR.
  while (control_.AwaitOldestWithin(Limits.SendAheadReplyMs)) {
  }
  control_.Abandon();
  const TFtpControl::TTicket abor = control_.Send("ABOR");
  const TFtpReply reply = Take(control_.Await(abor));
  if (reply.Code < 400) return;
  if (reply.Code != 426) throw EProtocolError("FTP", reply.Code, reply.Text);
  // 426 says the transfer was broken off; the answer to ABOR itself follows.
  control_.StillOwed(abor);
  Refuse(control_.Await(abor));
}

bool T_FTP::CheckConnection() {
  try {
    if (Transfer.Busy) Abort();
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
  if (!ParseSizeReply(Last.ReplyText, size))
    throw EProtocolError("FTP", Last.ReplyCode, "Server neuvedl velikost souboru " + remotePath);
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
    const int code = Last.ReplyCode;
    const std::string text = Last.ReplyText;
    try {
      ChangeDir(component);
      return;
    } catch (const EProtocolError&) {
      Last.ReplyCode = code;
      Last.ReplyText = text;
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
      Transfer.Busy = false;
      try {
        MakeFolderAndEnter(component);
      } catch (...) {
        RethrowPrefixed("Error creating directory " + component + ". ");
      }
    }
  }
  ChangeDir("/");
}
