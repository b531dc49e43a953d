#include "net/http.h"

#include <algorithm>
#include <chrono>

#include "net/ip_misc.h"
#include "platform/tick.h"
#include "util/cp1250.h"
#include "util/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// A port of an address: empty (and "0") means none, anything else must be a port number.
// Told apart from a host that cannot be found: the operator mistyped the port. Only the host is
// named: the rest of an address may carry a password.
std::uint16_t PortNumber(const std::string& port, const std::string& host) {
  // The default of -1 sends text that is no number into the same error as a number out of range.
  const int value = StrToIntDef(port, -1);
  if (value < 0 || value > 65535)
    throw ETcpIpError("Chybné číslo portu '" + port + "' v adrese " + host + ":" + port +
                      " (povoleno 1 až 65535)");
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::vector<std::string> AnswerLinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  return lines;
}

T_HTTP::T_HTTP() = default;

void T_HTTP::SetTarget() {
  std::string protocol, user, password, host, port, path;
  if (ThroughProxy()) {
    ParseURL(Request.Proxy, protocol, user, password, host, port, path);
    // A proxy without a port is no proxy: the request goes straight to the server.
    if (port.empty() || port == "0") Request.Proxy.clear();
  }
  std::string urlProtocol, urlHost, urlPort;
  ParseURL(Request.URL, urlProtocol, user, password, urlHost, urlPort, path);
  secure_ = SameText(urlProtocol, "https");
  // A bracketed IPv6 literal is checked against the certificate without its brackets.
  tlsHost_ = urlHost.size() > 2 && urlHost.front() == '[' && urlHost.back() == ']'
                 ? urlHost.substr(1, urlHost.size() - 2)
                 : urlHost;
  const std::uint16_t serverPort =
      urlPort.empty() || urlPort == "0" ? (secure_ ? 443 : 80) : PortNumber(urlPort, urlHost);
  tunnelTarget_ = urlHost + ":" + std::to_string(serverPort);
  // The Host header names the port the URL names (RFC 7230, 5.4): a server that hosts its pages
  // on another port (lighttpd) refuses a request whose Host lacks it.
  const std::string hostHeader =
      urlPort.empty() || urlPort == "0" ? urlHost : urlHost + ":" + std::to_string(serverPort);
  if (ThroughProxy()) {
    Peer.Hostname = host;
    Peer.ConnectPort = PortNumber(port, host);
    Path = Request.URL.find("://") == std::string::npos ? "http://" + Request.URL : Request.URL;
    HostHeader = hostHeader;
  } else {
    Peer.Hostname = urlHost;
    HostHeader = hostHeader;
    Peer.ConnectPort = serverPort;
    Path = path;
  }
  if (Path.empty()) Path.push_back('/');
}

void T_HTTP::ResetAnswer() {
  lengthAnnounced_ = false;
  location_.clear();
  Answer.Authenticate.clear();
  Answer.AnswerHeaders.clear();
  Answer.ContentType.clear();
  Answer.ContentLength = 0;
  Answer.StatusCode = 0;
  Answer.StatusText.clear();
}

void T_HTTP::Action() {
  // A request that fails before its answer must not leave the previous answer's status and
  // header lines (with their cookie) for the caller to take as its own.
  ResetAnswer();
  SetTarget();
  Trace("http.action: ctu telo", 3);
  GetBody();
  // The repeat happens at most once, and a redirect in the second answer is only recorded. URL
  // keeps the new address afterwards. SetTarget has to run again because the scheme, port and path
  // may all have changed.
  if (FollowTlsRedirect()) {
    ResetAnswer();
    SetTarget();
    GetBody();
  }
  Trace("http.action: telo precteno", 3);
}

void T_HTTP::Connect() {
  Login();
  if (!secure_) return;
  try {
    if (ThroughProxy()) OpenTunnel();
    StartTls(Connection.Socket, tlsHost_);
  } catch (...) {
    Logout();
    throw;
  }
}

// The proxy only relays the bytes: what goes through the tunnel it cannot read.
void T_HTTP::OpenTunnel() {
  SendLine("CONNECT " + tunnelTarget_ + " HTTP/1.0");
  SendLine("Host: " + tunnelTarget_);
  SendString(Connection.Socket, "\r\n");
  std::string status;
  read_line(Connection.Socket, status);
  status = Cp1250ToUtf8(status);
  Trace(status, 1);
  std::size_t headerBytes = status.size();
  for (std::string line = status; !line.empty();) {
    read_line(Connection.Socket, line);
    if ((headerBytes += line.size() + 2) > Limits.HeaderBytes)
      throw ELimitExceeded("Hlavička odpovědi proxy serveru je delší než " +
                           std::to_string(Limits.HeaderBytes) + " bajtů (limit hlavičky).");
    if (!line.empty()) Trace(Cp1250ToUtf8(line), 1);
  }
  const int code =
      status.starts_with("HTTP/1.") && status.size() > 9 ? StrToInt(status.substr(9, 3)) : 0;
  if (code < 200 || code > 299)
    throw EProtocolError("HTTP", code,
                         "Proxy server nepropojil spojení se serverem " + tunnelTarget_ + ": " +
                             (status.empty() ? std::string("bez odpovědi") : status));
}

bool T_HTTP::FollowTlsRedirect() {
  if (secure_ || Answer.StatusCode < 301 || Answer.StatusCode > 308 || location_.empty())
    return false;
  std::string protocol, user, password, host, port, path;
  ParseURL(location_, protocol, user, password, host, port, path);
  if (!SameText(protocol, "https") || !SameText(host, tlsHost_)) return false;
  Trace("http: server presmerovava na zabezpecenou adresu " + MaskSecrets(location_), 3);
  Request.URL = location_;
  return true;
}

void T_HTTP::GetBody() {
  Trace("http.GetBody: oteviram", 3);
  if (!Connection.Connected) Connect();
  bool reading = false;
  auto finish = [&] {
    Stream.SetPosition(0);
    if (reading) Trace("http.GetBody: ukonceno cteni", 3);
    Close_Socket_Linger(Connection.Socket);
    Logout();
    Trace("http.GetBody: uzavreno", 3);
  };
  try {
    if (Events.OnLoggedIn) Events.OnLoggedIn(*this, Peer.Hostname);
    Trace("http.GetBody: odesilam prikaz", 3);
    SendRequest("GET", "1.0");
    Trace("http.GetBody: ctu odpoved", 3);
    GetAnswer();
    Trace("http.GetBody: ctu data", 3);
    Stream.Clear();
    reading = true;
    if (BodyEvents.OnBeforeRead) BodyEvents.OnBeforeRead(*this, Peer.Hostname, Path);
    ReadBodyToStream(true, "http.GetBody: ukoncuji cteni prikazem Konec");
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void T_HTTP::Post() {
  // PostOnce replaces the form in Stream with the answer, so a copy is needed to send it a second
  // time.
  const std::string form(Stream.Bytes());
  PostOnce();
  if (FollowTlsRedirect()) {
    Stream.SetBytes(form);
    PostOnce();
  }
}

void T_HTTP::PostOnce() {
  bool answerRead = false;
  ResetAnswer();
  try {
    SetTarget();
    if (!Connection.Connected) Connect();
    if (Events.OnLoggedIn) Events.OnLoggedIn(*this, Peer.Hostname);
    SendRequest("POST", "1.0");
    Stream.SetPosition(0);
    for (;;) {
      std::size_t n = Stream.Read(Buffer.data(), Buffer.size());
      SendBuffer(Connection.Socket, Buffer.data(), static_cast<int>(n));
      if (n > 0 && Events.OnTrace)
        Trace(MaskSecrets(Cp1250ToUtf8(std::string_view(Buffer.data(), n))), 0);
      ProcessMessages();
      if (Konec) {
        Trace("http.post: ukonceno odesilani prikazem Konec", 3);
        break;
      }
      if (n == 0) break;
    }
    GetAnswer();
    Stream.Clear();
    answerRead = true;
    ReadBodyToStream(false, "http.Post: ukonceno cteni prikazem Konec");
    Stream.SetPosition(0);
  } catch (...) {
    // The stream still holds the form data, which is no answer (and may carry the shop
    // password): the caller must not take it for the page.
    if (!answerRead) Stream.Clear();
    Logout();
    throw;
  }
  Logout();
}

void T_HTTP::ReadBodyToStream(bool reportBlocks, const char* abortTrace) {
  // A body longer than announced is not read: what follows belongs to no answer.
  const bool announced = lengthAnnounced_ && Answer.ContentLength >= 0 && Answer.StatusCode > 0 &&
                         Answer.StatusCode < 400;
  const std::size_t limit = BodyEvents.BodySink ? Limits.SavedBodyBytes : Limits.BodyBytes;
  std::size_t left = announced ? static_cast<std::size_t>(Answer.ContentLength) : limit + 1;
  std::size_t total = 0;
  Answer.BodyCut = false;
  while (left > 0 && !EndOfData(Connection.Socket)) {
    if (Konec) {
      Trace(abortTrace, 3);
      break;
    }
    int count = 0;
    read_var(Connection.Socket, Buffer.data(), count,
             static_cast<int>(std::min<std::size_t>(kBufferSize, left)));
    ProcessMessages();
    if (count > 0) {
      left -= static_cast<std::size_t>(count);
      total += static_cast<std::size_t>(count);
      if (BodyEvents.BodySink) {
        if (total > Limits.SavedBodyBytes)
          throw ELimitExceeded("Odpověď serveru ukládaná do souboru je delší než " +
                               std::to_string(Limits.SavedBodyBytes) +
                               " bajtů (limit ukládané odpovědi).");
        KeepBodyHead(count);
        BodyEvents.BodySink(Buffer.data(), static_cast<std::size_t>(count));
      } else {
        if (total > Limits.BodyBytes)
          throw ELimitExceeded("Odpověď serveru je delší než " + std::to_string(Limits.BodyBytes) +
                               " bajtů (limit odpovědi).");
        Stream.Write(Buffer.data(), count);
      }
      ProcessMessages();
    }
    if (reportBlocks && BodyEvents.OnGetData)
      BodyEvents.OnGetData(*this, count > 0 ? count : 0, Buffer.data());
    if (Konec) {
      Trace(abortTrace, 3);
      break;
    }
  }
  if (announced && left > 0 && !Konec) {
    // A page cut short may still end in a line "OK": none of it may be taken for the answer.
    Stream.Clear();
    throw EAnswerCutShort("Odpověď serveru skončila po " + std::to_string(total) + " z " +
                          std::to_string(Answer.ContentLength) +
                          " bajtů ohlášených v Content-Length.");
  }
  // The end of an announced body is reported as the end of the data is: with an empty block.
  if (announced && left == 0 && reportBlocks && BodyEvents.OnGetData)
    BodyEvents.OnGetData(*this, 0, Buffer.data());
}

void T_HTTP::KeepBodyHead(int count) {
  const std::size_t held = Stream.Size();
  const std::size_t room = held < Limits.BodyBytes ? Limits.BodyBytes - held : 0;
  const std::size_t kept = std::min(room, static_cast<std::size_t>(count));
  if (kept > 0) Stream.Write(Buffer.data(), static_cast<int>(kept));
  if (kept < static_cast<std::size_t>(count)) Answer.BodyCut = true;
}

void T_HTTP::SendLine(const std::string& line) {
  SendString(Connection.Socket, Utf8ToCp1250(line) + "\r\n");
  Trace(MaskSecrets(line), 0);
}

void T_HTTP::SendRequest(const std::string& method, const std::string& version) {
  Trace("\r\n--- Sending request", 3);
  SendLine(method + " " + (ThroughProxy() ? Path : Request.URL) + " HTTP/" + version);
  if (HostHeader.empty()) HostHeader = Peer.Hostname;
  SendLine("Host: " + HostHeader);
  SendLine("Connection: Close");
  if (ThroughProxy() && !secure_) SendLine("Proxy-Connection: Close");
  if (!Request.Sender.empty()) SendLine("From: " + Request.Sender);
  if (!Request.Reference.empty()) SendLine("Referer: " + Request.Reference);
  if (!Request.Agent.empty()) SendLine("User-Agent: " + Request.Agent);
  if (Request.NoCache) SendLine("Pragma: no-cache");
  if (method == "POST") {
    SendLine("Content-Length: " + std::to_string(Stream.Size()));
    if (!Request.ContentTypePost.empty()) SendLine("Content-Type: " + Request.ContentTypePost);
  }
  if (!Request.Authorization.empty()) {
    SendString(Connection.Socket, Utf8ToCp1250("Authorization: " + Request.Authorization) + "\r\n");
    Trace("Authorization: *****", 0);
  }
  if (!Request.ExtraHeaders.empty()) SendLine(Request.ExtraHeaders);
  SendString(Connection.Socket, "\r\n");
  Trace("--- Request sent.\r\n", 3);
}

void T_HTTP::GetAnswer() {
  GetAnswerFrom([this] {
    std::string line;
    read_line(Connection.Socket, line);
    return line;
  });
}

// Konec and the time limit end the reading without an exception. The members then hold whatever
// the lines so far gave, and StatusCode is 0 if no status line came. The time is checked only
// between lines, so a nextLine that blocks can overrun it.
void T_HTTP::GetAnswerFrom(const std::function<std::string()>& nextLine) {
  Trace("\r\n--- GetAnswer", 3);
  ResetAnswer();
  const Clock::time_point start = Clock::now();
  std::size_t headerBytes = 0;
  for (;;) {
    if (Konec) {
      Trace("konec cteni - prikazem Konec", 3);
      return;
    }
    if (MsSince(start) > Limits.AnswerHeaderMs) {
      Trace("konec cteni - vyprsel timeout", 3);
      return;
    }
    std::string line = Cp1250ToUtf8(nextLine());
    if ((headerBytes += line.size() + 2) > Limits.HeaderBytes)
      throw ELimitExceeded("Hlavička odpovědi serveru je delší než " +
                           std::to_string(Limits.HeaderBytes) + " bajtů (limit hlavičky).");
    ProcessMessages();
    if (!TakeAnswerLine(line)) return;
    ProcessMessages();
  }
}

bool T_HTTP::TakeAnswerLine(const std::string& line) {
  Answer.AnswerHeaders.push_back(line);
  // An answer's header carries secrets as a request does: a redirect's Location repeats the
  // query with the shop password.
  if (!line.empty()) Trace(MaskSecrets(line), 1);
  if (line.starts_with("HTTP/1.")) {
    Answer.StatusCode = StrToInt(line.size() > 9 ? line.substr(9, 3) : std::string());
    Answer.StatusText = line.size() > 13 ? line.substr(13) : std::string();
    if (Answer.StatusCode >= 400) {
      // The error page follows; the body reader takes it together with the rest of the header.
      Trace("--- konec cteni - http chyba " + std::to_string(Answer.StatusCode), 3);
      return false;
    }
  } else if (std::string::size_type colon = line.find(':'); colon != std::string::npos) {
    std::string name = LowerCase(line.substr(0, colon));
    std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
    if (name == "location") {
      location_ = value;
      // Recorded for the caller; the redirection is not followed.
      if (ThroughProxy()) {
        Path = value;
      } else {
        std::string protocol, user, password, host, port, path;
        ParseURL(value, protocol, user, password, host, port, path);
        Path = path;
        Peer.Hostname = host;
        if (!port.empty()) Peer.ConnectPort = PortNumber(port, host);
      }
    } else if (name == "content-length") {
      Answer.ContentLength = StrToInt(value);
      lengthAnnounced_ = true;
    } else if (name == "content-type") {
      Answer.ContentType = value;
    } else if (name == "www-authenticate") {
      Answer.Authenticate.push_back(value);
    }
  }
  if (line.empty()) {
    Trace("\r\n--- End of GetAnswer", 3);
    return false;
  }
  return true;
}
