#include "net/sftp_client.h"

#include <fcntl.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "net/memory_stream.h"
#include "net/sftp_status.h"
#include "net/ssh_key_file.h"
#include "net/ssh_known_hosts.h"
#include "platform/files.h"
#include "platform/pending_file.h"
#include "platform/tick.h"

namespace {

using Clock = std::chrono::steady_clock;

// One read or write call of the library moves at most this much; it keeps that much in flight
// (pipelined requests), which is what makes SFTP fast over a distant link. Memory stays flat.
constexpr std::size_t kBlockBytes = 1 << 20;
// An orderly goodbye is a courtesy; a server that does not answer it is simply left.
constexpr int kLogoutMs = 5000;

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

bool IsConnectionLoss(int error) {
  switch (error) {
    case LIBSSH2_ERROR_SOCKET_SEND:
    case LIBSSH2_ERROR_SOCKET_RECV:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
    case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
    case LIBSSH2_ERROR_BANNER_RECV:
    case LIBSSH2_ERROR_KEX_FAILURE:
      return true;
    default:
      return false;
  }
}

std::string KeyTypeName(int type) {
  switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
      return "ssh-rsa";
    case LIBSSH2_HOSTKEY_TYPE_DSS:
      return "ssh-dss";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
      return "ecdsa-sha2-nistp256";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
      return "ecdsa-sha2-nistp384";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
      return "ecdsa-sha2-nistp521";
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
      return "ssh-ed25519";
    default:
      return "unknown";
  }
}

bool Offered(const std::string& methods, const char* method) {
  return ("," + methods + ",").find(std::string(",") + method + ",") != std::string::npos;
}

// keyboard-interactive as password logins on PAM servers use it: every prompt gets the password.
void AnswerWithPassword(const char*, int, const char*, int, int count,
                        const LIBSSH2_USERAUTH_KBDINT_PROMPT*,
                        LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
  const auto* password = static_cast<const std::string*>(*abstract);
  for (int i = 0; i < count; ++i) {
    responses[i].text = strdup(password->c_str());
    responses[i].length = static_cast<unsigned>(password->size());
  }
}

}  // namespace

struct TSftpClient::TSession {
  LIBSSH2_SESSION* session = nullptr;
  LIBSSH2_SFTP* sftp = nullptr;
  std::string kbdPassword;  // what AnswerWithPassword reads through the session's abstract
  ~TSession() {
    if (session) libssh2_session_free(session);
  }
};

TSftpClient::TSftpClient() {
  ConnectPort = 22;
  InitLibrary();
}

TSftpClient::~TSftpClient() {
  Drop();
}

// ---------------------------------------------------------------------------------------------
// Waiting

template <class Call>
auto TSftpClient::Await(Call call, const char* what) {
  const long long idleMs = ReadTimeout > 0 ? ReadTimeout * 1000LL : Limits.DefaultIdleMs;
  const long long callMs = logoutWait_ ? kLogoutMs : Limits.ReadCallMs;
  const auto start = Clock::now();
  auto idleStart = start;
  for (;;) {
    auto result = call();
    bool blocked;
    if constexpr (std::is_pointer_v<decltype(result)>)
      blocked = result == nullptr && WouldBlock();
    else
      blocked = result == LIBSSH2_ERROR_EAGAIN;
    if (!blocked) return result;
    if (Konec) {
      Drop();
      throw EProtocolError("SFTP", 0, "Přerušeno uživatelem");
    }
    const int directions = libssh2_session_block_directions(ssh_->session);
    pollfd p{Socket, 0, 0};
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) p.events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) p.events |= POLLOUT;
    if (poll(&p, 1, Limits.PollMicroseconds / 1000 + 1) > 0) idleStart = Clock::now();
    ProcessMessages();
    const bool idle = MsSince(idleStart) > (logoutWait_ ? kLogoutMs : idleMs);
    if (idle || MsSince(start) > callMs) {
      Drop();
      throw ETCPIPTimeout(
          "Server " + server_ + " neodpověděl včas (" + what + ": " +
          (idle ? "nic nepřišlo " + std::to_string(idleMs / 1000) + " s, limit IdleSeconds"
                : "operace trvá přes " + std::to_string(callMs / 1000) + " s") +
          "); spojení se ukončuje.");
    }
  }
}

bool TSftpClient::WouldBlock() const {
  return libssh2_session_last_errno(ssh_->session) == LIBSSH2_ERROR_EAGAIN;
}

// ---------------------------------------------------------------------------------------------
// Login

void TSftpClient::Login() {
  Drop();
  T_TcpIp::Login();
  std::string host;
  std::uint16_t port = 0;
  SplitHostPort(Hostname, host, port);
  if (port == 0) port = ConnectPort;
  server_ = KnownHostsName(PeerName, port);
  try {
    const int on = 1;
    setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fcntl(Socket, F_SETFL, fcntl(Socket, F_GETFL, 0) | O_NONBLOCK);
    Handshake();
    CheckHostKey();
    Authenticate();
    OpenSftp();
  } catch (...) {
    Drop();
    throw;
  }
  if (OnLoggedIn) OnLoggedIn(*this, PeerName);
}

void TSftpClient::Handshake() {
  ssh_ = std::make_unique<TSession>();
  ssh_->session = libssh2_session_init_ex(nullptr, nullptr, nullptr, &ssh_->kbdPassword);
  if (!ssh_->session) throw ETcpIpError("Knihovnu SSH (libssh2) nelze připravit");
  libssh2_session_set_blocking(ssh_->session, 0);
  const int r = Await([&] { return libssh2_session_handshake(ssh_->session, Socket); },
                      "navázání spojení SSH");
  if (r != 0) RaiseSessionError("Spojení SSH se serverem " + server_ + " nelze navázat");
  if (OnSecured) OnSecured(*this, SecuredDescription());
}

// As the TLS connections are logged: what protects the connection.
std::string TSftpClient::SecuredDescription() const {
  const auto method = [&](int which) {
    const char* name = libssh2_session_methods(ssh_->session, which);
    return std::string(name ? name : "?");
  };
  return "SSH, " + method(LIBSSH2_METHOD_KEX) + ", " + method(LIBSSH2_METHOD_CRYPT_CS) + ", " +
         method(LIBSSH2_METHOD_MAC_CS);
}

void TSftpClient::CheckHostKey() {
  std::size_t length = 0;
  int type = 0;
  const char* blob = libssh2_session_hostkey(ssh_->session, &length, &type);
  if (blob == nullptr) RaiseSessionError("Server " + server_ + " nepředložil klíč SSH");
  TSshHostKey key;
  key.Type = KeyTypeName(type);
  key.Blob.assign(blob, length);
  key.Host = server_;
  SHA256(reinterpret_cast<const unsigned char*>(blob), length, key.Fingerprint.data());
  presented_ = key;
  Trace("Klíč serveru " + key.Type + " " + key.FingerprintTexts(), 2);
  const TKnownHost known = CheckKnownHosts(Credentials.KnownHostsFile, key);
  try {
    JudgeHostKey(key, ParseSshHostKeyPins(Credentials.HostKeyPins), known);
  } catch (const ESshHostKeyRefused& refusal) {
    if (refusal.Changed || !OnUnknownHostKey || Credentials.KnownHostsFile.empty() ||
        !OnUnknownHostKey(refusal))
      throw;
    StoreKnownHost(Credentials.KnownHostsFile, key);
    Trace("Klíč serveru uložen do " + Credentials.KnownHostsFile, 3);
  }
}

void TSftpClient::Authenticate() {
  const std::string& user = Credentials.Username;
  if (!Credentials.KeyFile.empty() && Credentials.KeyPassphrase.empty() &&
      SshKeyNeedsPassphrase(Credentials.KeyFile))
    throw ETcpIpError("Soukromý klíč " + Credentials.KeyFile +
                      " je chráněn heslem, ale heslo ke klíči (SFTP_KeyPassphrase) není zadáno; "
                      "přihlášení se neprovádí.");
  const char* list = Await(
      [&] {
        return libssh2_userauth_list(ssh_->session, user.c_str(),
                                     static_cast<unsigned>(user.size()));
      },
      "přihlášení");
  if (list == nullptr) {
    if (libssh2_userauth_authenticated(ssh_->session)) return;
    RaiseSessionError("Přihlášení k serveru " + server_ + " se nezdařilo");
  }
  const std::string methods = list;
  bool done = false;
  AuthenticateWithAgent(methods, done);
  if (!done && Offered(methods, "publickey")) AuthenticateWithKey(done);
  if (!done) AuthenticateWithPassword(methods, done);
  if (!done)
    throw ETcpIpError("Server " + server_ + " odmítl přihlášení uživatele " + user +
                      " (nabízené způsoby: " + methods + ")");
}

void TSftpClient::AuthenticateWithAgent(const std::string& methods, bool& done) {
  const char* socketPath = std::getenv("SSH_AUTH_SOCK");
  if (!Credentials.UseAgent || !socketPath || !*socketPath || !Offered(methods, "publickey"))
    return;
  LIBSSH2_AGENT* agent = libssh2_agent_init(ssh_->session);
  if (!agent) return;
  if (libssh2_agent_connect(agent) == 0 && libssh2_agent_list_identities(agent) == 0) {
    libssh2_agent_publickey* identity = nullptr;
    while (!done && libssh2_agent_get_identity(agent, &identity, identity) == 0) {
      const int r = Await(
          [&] { return libssh2_agent_userauth(agent, Credentials.Username.c_str(), identity); },
          "přihlášení klíčem z agenta SSH");
      done = r == 0;
      if (!done && IsConnectionLoss(libssh2_session_last_errno(ssh_->session)))
        RaiseSessionError("Přihlášení k serveru " + server_ + " se nezdařilo");
    }
    libssh2_agent_disconnect(agent);
  } else {
    Trace("Agent SSH (" + std::string(socketPath) + ") není dostupný", 3);
  }
  libssh2_agent_free(agent);
  if (done) Trace("Přihlášen klíčem z agenta SSH", 3);
}

void TSftpClient::AuthenticateWithKey(bool& done) {
  if (Credentials.KeyFile.empty()) return;
  const std::string& user = Credentials.Username;
  const int r = Await(
      [&] {
        return libssh2_userauth_publickey_fromfile_ex(
            ssh_->session, user.c_str(), static_cast<unsigned>(user.size()), nullptr,
            Credentials.KeyFile.c_str(),
            Credentials.KeyPassphrase.empty() ? nullptr : Credentials.KeyPassphrase.c_str());
      },
      "přihlášení klíčem");
  done = r == 0;
  if (r == LIBSSH2_ERROR_FILE)
    throw ETcpIpError("Soukromý klíč " + Credentials.KeyFile +
                      " nelze použít: chybné heslo ke klíči (SFTP_KeyPassphrase), nebo soubor "
                      "není klíčem ve formátu OpenSSH či PEM.");
  if (!done && IsConnectionLoss(r))
    RaiseSessionError("Přihlášení k serveru " + server_ + " se nezdařilo");
  if (done) Trace("Přihlášen klíčem " + Credentials.KeyFile, 3);
}

void TSftpClient::AuthenticateWithPassword(const std::string& methods, bool& done) {
  const std::string& user = Credentials.Username;
  const std::string& password = Credentials.Password;
  if (password.empty()) return;
  const unsigned userLength = static_cast<unsigned>(user.size());
  int r = LIBSSH2_ERROR_METHOD_NOT_SUPPORTED;
  if (Offered(methods, "password")) {
    r = Await(
        [&] {
          return libssh2_userauth_password_ex(ssh_->session, user.c_str(), userLength,
                                              password.c_str(),
                                              static_cast<unsigned>(password.size()), nullptr);
        },
        "přihlášení heslem");
  } else if (Offered(methods, "keyboard-interactive")) {
    ssh_->kbdPassword = password;
    r = Await(
        [&] {
          return libssh2_userauth_keyboard_interactive_ex(ssh_->session, user.c_str(), userLength,
                                                          AnswerWithPassword);
        },
        "přihlášení heslem");
    ssh_->kbdPassword.assign(ssh_->kbdPassword.size(), '\0');
    ssh_->kbdPassword.clear();
  }
  done = r == 0;
  if (!done && IsConnectionLoss(r))
    RaiseSessionError("Přihlášení k serveru " + server_ + " se nezdařilo");
  if (done) Trace("Přihlášen heslem", 3);
}

void TSftpClient::OpenSftp() {
  ssh_->sftp = Await([&] { return libssh2_sftp_init(ssh_->session); }, "otevření kanálu SFTP");
  if (!ssh_->sftp) RaiseSessionError("Server " + server_ + " neotevřel kanál SFTP");
}

void TSftpClient::EnsureLoggedIn() {
  lastStatus_ = 0;
  if (!Connected || !ssh_ || !ssh_->sftp) Login();
}

// ---------------------------------------------------------------------------------------------
// Logout and failures

void TSftpClient::Logout() {
  if (ssh_ && ssh_->session && Connected) {
    logoutWait_ = true;
    try {
      if (ssh_->sftp) Await([&] { return libssh2_sftp_shutdown(ssh_->sftp); }, "ukončení SFTP");
      ssh_->sftp = nullptr;
      Await([&] { return libssh2_session_disconnect(ssh_->session, "Tranzo"); }, "odhlášení");
    } catch (const ETcpIpError&) {
      // Leaving is what was asked; a server that does not take the goodbye is left anyway.
    }
    logoutWait_ = false;
  }
  Drop();
}

void TSftpClient::Drop() {
  logoutWait_ = false;
  ssh_.reset();
  T_TcpIp::Logout();
}

void TSftpClient::RaiseSftpError(const std::string& doing) {
  const int error = ssh_ ? libssh2_session_last_errno(ssh_->session) : 0;
  if (error == LIBSSH2_ERROR_SFTP_PROTOCOL && ssh_->sftp) {
    const int status = static_cast<int>(libssh2_sftp_last_error(ssh_->sftp));
    lastStatus_ = status;
    throw EProtocolError("SFTP", status, doing + ": " + SftpStatusText(status));
  }
  RaiseSessionError(doing);
}

void TSftpClient::RaiseSessionError(const std::string& doing) {
  char* text = nullptr;
  const int error = ssh_ ? libssh2_session_last_error(ssh_->session, &text, nullptr, 0) : 0;
  const std::string reason = text && *text ? text : "chyba " + std::to_string(error);
  Drop();
  if (IsConnectionLoss(error))
    throw EConnectionError(doing + ": spojení se serverem " + server_ + " bylo přerušeno (" +
                           reason + ")");
  throw ETcpIpError(doing + ": " + reason);
}

// ---------------------------------------------------------------------------------------------
// Files

LIBSSH2_SFTP_HANDLE* TSftpClient::Open(const std::string& path, unsigned long flags, long mode,
                                       const std::string& doing) {
  Trace("OPEN " + path, 0);
  LIBSSH2_SFTP_HANDLE* handle = Await(
      [&] {
        return libssh2_sftp_open_ex(ssh_->sftp, path.c_str(), static_cast<unsigned>(path.size()),
                                    flags, mode, LIBSSH2_SFTP_OPENFILE);
      },
      "otevření souboru");
  if (!handle) RaiseSftpError(doing);
  return handle;
}

void TSftpClient::Close(LIBSSH2_SFTP_HANDLE* handle, const std::string& doing) {
  // The server answers the close of a written file with the outcome of its last writes.
  if (Await([&] { return libssh2_sftp_close_handle(handle); }, "zavření souboru") != 0)
    RaiseSftpError(doing);
}

void TSftpClient::ReportProgress(TSftpProgress* progress, std::uint64_t block,
                                 std::uint64_t total) {
  if (progress) progress->Moved(block, total);
  ProcessMessages();
  if (Konec) {
    Drop();
    throw EProtocolError("SFTP", 0, "Přerušeno uživatelem");
  }
}

namespace {

// The transfer commands count with TFtpProgress; the figures are the same.
class TFtpProgressRelay : public TSftpProgress {
 public:
  explicit TFtpProgressRelay(TFtpProgress* progress) : progress_(progress) {}
  void Starting(std::uint64_t size) override {
    if (progress_) progress_->TransferStarting(static_cast<long long>(size));
  }
  void Moved(std::uint64_t block, std::uint64_t) override {
    if (progress_) progress_->BlockMoved(static_cast<int>(block));
  }

 private:
  TFtpProgress* progress_;
};

}  // namespace

// Where an upload's bytes come from: an open file read from its position on, or bytes in memory.
struct TSftpClient::TSource {
  std::string Name;
  std::uint64_t Size = 0;
  std::function<ssize_t(char*, std::size_t)> Read;
};

std::uint64_t TSftpClient::Download(const std::string& remotePath, TPendingFile& sink,
                                    TSftpProgress* progress, std::uint64_t from) {
  return Receive(
      remotePath, [&](const char* data, std::size_t n) { sink.Append(data, n); }, progress, from,
      kNoBound);
}

TFtpTransferResult TSftpClient::Download(const std::string& remotePath, TMemoryStream& sink,
                                         TFtpProgress* progress, long long maxBytes,
                                         TFtpResumable* resumable) {
  if (remotePath.empty()) return {};
  if (!resumable) sink.Clear();
  TFtpProgressRelay relay(progress);
  const std::uint64_t got = Receive(
      remotePath, [&](const char* data, std::size_t n) { sink.Write(data, n); }, &relay, 0,
      maxBytes, resumable);
  TFtpTransferResult result;
  result.Bytes = static_cast<long long>(got);
  result.ContinuedFrom = static_cast<long long>(sink.Size()) - result.Bytes;
  return result;
}

std::string TSftpClient::FileStamp(const std::string& remotePath, bool described,
                                   std::uint64_t size, unsigned long mtime) const {
  if (!described) return {};
  return "sftp " + Hostname + ":" + std::to_string(ConnectPort) + " " + Credentials.Username + " " +
         remotePath + " " + std::to_string(size) + " " + std::to_string(mtime);
}

std::uint64_t TSftpClient::Receive(const std::string& remotePath,
                                   const std::function<void(const char*, std::size_t)>& write,
                                   TSftpProgress* progress, std::uint64_t from, long long maxBytes,
                                   TFtpResumable* resumable) {
  const std::string doing = "Soubor " + remotePath + " nelze stáhnout";
  Konec = false;
  EnsureLoggedIn();
  LIBSSH2_SFTP_HANDLE* handle = Open(remotePath, LIBSSH2_FXF_READ, 0, doing);
  std::uint64_t got = 0;
  try {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    if (Await([&] { return libssh2_sftp_fstat_ex(handle, &attrs, 0); }, "zjištění velikosti"))
      RaiseSftpError(doing);
    const bool announced = attrs.flags & LIBSSH2_SFTP_ATTR_SIZE;
    const std::uint64_t size =
        announced ? attrs.filesize : static_cast<std::uint64_t>(Limits.DownloadBytes);
    std::uint64_t bound = size;
    std::string boundReason = announced ? "kolik ohlásil" : "limit DownloadMiB";
    if (maxBytes != kNoBound && static_cast<std::uint64_t>(maxBytes) < bound) {
      bound = static_cast<std::uint64_t>(maxBytes);
      boundReason = "kolik smí mít tento soubor";
    }
    if (resumable)
      from = static_cast<std::uint64_t>(resumable->HeldOf(
          FileStamp(remotePath, announced && (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME), size,
                    attrs.mtime),
          static_cast<long long>(size)));
    if (from > size)
      throw ETcpIpError(doing + ": na serveru má " + std::to_string(size) +
                        " bajtů, méně než již stažená část (" + std::to_string(from) + " bajtů)");
    libssh2_sftp_seek64(handle, from);
    if (progress) progress->Starting(announced ? size : 0);
    std::vector<char> buffer(kBlockBytes);
    for (;;) {
      const ssize_t n =
          Await([&] { return libssh2_sftp_read(handle, buffer.data(), RateBlock(buffer.size())); },
                "čtení dat");
      if (n < 0) RaiseSftpError(doing);
      if (n == 0) break;
      if (from + got + static_cast<std::uint64_t>(n) > bound)
        throw ELimitExceeded(doing + ": server posílá víc než " + std::to_string(bound) +
                             " bajtů, " + boundReason + "; přenos se ukončuje.");
      write(buffer.data(), static_cast<std::size_t>(n));
      got += static_cast<std::uint64_t>(n);
      KeepToTheRate(n);
      ReportProgress(progress, static_cast<std::uint64_t>(n), from + got);
    }
    if (announced && got != size - from)
      throw ETcpIpError(doing + ": server poslal jen " + std::to_string(from + got) + " z " +
                        std::to_string(size) + " ohlášených bajtů");
  } catch (...) {
    // Read requests may still be on their way: this channel cannot be trusted any more.
    Drop();
    throw;
  }
  Close(handle, doing);
  return got;
}

std::uint64_t TSftpClient::Upload(const std::string& localPath, const std::string& remotePath,
                                  TSftpProgress* progress, std::uint64_t from) {
  const int fd = open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFileError("Cannot open file " + localPath);
  struct stat info {};
  fstat(fd, &info);
  TSource source{localPath, static_cast<std::uint64_t>(info.st_size),
                 [fd](char* buffer, std::size_t size) { return read(fd, buffer, size); }};
  try {
    if (from > source.Size || lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0)
      throw EFileError("Soubor " + localPath + " je kratší než již odeslaná část");
    const std::uint64_t sent = Send(source, remotePath, progress, from);
    close(fd);
    return sent;
  } catch (...) {
    close(fd);
    throw;
  }
}

TFtpTransferResult TSftpClient::Upload(TMemoryStream& source, const std::string& remotePath,
                                       TFtpProgress* progress, TUploadStart start,
                                       TUploadCheck check) {
  const auto size = static_cast<std::uint64_t>(source.FileDescriptor() >= 0 ? source.ExpectedSize()
                                                                            : source.Size());
  // After a broken attempt the server may hold the beginning of the file: the rest follows it.
  std::uint64_t offset = 0;
  if (start == TUploadStart::ContinueBroken && Exists(remotePath)) {
    const std::uint64_t held = Size(remotePath);
    if (held < size) offset = held;
  }
  TSource from;
  const int fd = source.FileDescriptor();
  if (fd >= 0) {
    // A loaded file is sent from its open file, never read in whole.
    from.Name = source.FilePath();
    from.Size = source.ExpectedSize();
    if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
      throw EFileError("Cannot read file " + from.Name);
    from.Read = [fd](char* buffer, std::size_t size) { return read(fd, buffer, size); };
  } else {
    from.Name = remotePath;
    from.Size = source.Size();
    source.SetPosition(static_cast<std::size_t>(offset));
    from.Read = [&source](char* buffer, std::size_t size) {
      return static_cast<ssize_t>(source.Read(buffer, size));
    };
  }
  TFtpProgressRelay relay(progress);
  const std::uint64_t sent = Send(from, remotePath, &relay, offset);
  TFtpTransferResult result;
  result.Bytes = static_cast<long long>(sent);
  result.ContinuedFrom = static_cast<long long>(offset);
  if (check == TUploadCheck::StoredSize) CheckStoredSize(remotePath, static_cast<long long>(size));
  return result;
}

void TSftpClient::CheckStoredSize(const std::string& remotePath, long long size) {
  std::uint64_t stored = 0;
  try {
    stored = Size(remotePath);
  } catch (const EProtocolError&) {
    return;  // a server that tells no size is believed
  }
  if (static_cast<long long>(stored) != size)
    throw EProtocolError("SFTP", 0,
                         "Soubor na serveru má po odeslání " + std::to_string(stored) +
                             " bajtů místo " + std::to_string(size));
}

std::uint64_t TSftpClient::Send(TSource& source, const std::string& remotePath,
                                TSftpProgress* progress, std::uint64_t from) {
  const std::string doing = "Soubor " + remotePath + " nelze odeslat";
  Konec = false;
  std::uint64_t sent = 0;
  EnsureLoggedIn();
  const unsigned long flags =
      LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | (from == 0 ? LIBSSH2_FXF_TRUNC : 0);
  LIBSSH2_SFTP_HANDLE* handle = Open(remotePath, flags, 0644, doing);
  try {
    libssh2_sftp_seek64(handle, from);
    if (progress) progress->Starting(source.Size);
    // The library is handed the unacknowledged bytes first and then more, as it asks: they
    // lie at buffer[start, start + have). Each call returns once the first of them are
    // acknowledged, a packet at a time, so they are moved to the front only once they have
    // drifted past the first half: every byte is moved at most once.
    std::vector<char> buffer(2 * kBlockBytes);
    std::size_t start = 0;
    std::size_t have = 0;
    bool atEnd = false;
    while (!atEnd || have > 0) {
      if (start >= kBlockBytes) {
        std::memmove(buffer.data(), buffer.data() + start, have);
        start = 0;
      }
      while (!atEnd && start + have < buffer.size()) {
        const ssize_t r = source.Read(buffer.data() + start + have, buffer.size() - start - have);
        if (r < 0) throw EFileError("Cannot read file " + source.Name);
        atEnd = r == 0;
        have += static_cast<std::size_t>(r);
      }
      if (have == 0) break;
      const std::size_t offered = std::min(have, RateBlock(kBlockBytes));
      const ssize_t n = Await(
          [&] { return libssh2_sftp_write(handle, buffer.data() + start, offered); }, "zápis dat");
      if (n < 0) RaiseSftpError(doing);
      start += static_cast<std::size_t>(n);
      have -= static_cast<std::size_t>(n);
      sent += static_cast<std::uint64_t>(n);
      KeepToTheRate(n);
      if (n > 0) ReportProgress(progress, static_cast<std::uint64_t>(n), from + sent);
    }
  } catch (...) {
    Drop();
    throw;
  }
  Close(handle, doing);
  if (from + sent != source.Size)
    throw EFileError("Soubor " + source.Name + " se během odesílání změnil z " +
                     std::to_string(source.Size) + " na " + std::to_string(from + sent) + " bajtů");
  return sent;
}

void TSftpClient::Noop() {
  Exists(".");
}

bool TSftpClient::RefusedAsMissing() const {
  return SftpStatusIsMissing(lastStatus_);
}

void TSftpClient::Delete(const std::string& remotePath) {
  EnsureLoggedIn();
  Trace("REMOVE " + remotePath, 0);
  const int r = Await(
      [&] {
        return libssh2_sftp_unlink_ex(ssh_->sftp, remotePath.c_str(),
                                      static_cast<unsigned>(remotePath.size()));
      },
      "smazání souboru");
  if (r != 0) RaiseSftpError("Soubor " + remotePath + " nelze smazat");
}

void TSftpClient::MakeDir(const std::string& remotePath) {
  EnsureLoggedIn();
  Trace("MKDIR " + remotePath, 0);
  const int r = Await(
      [&] {
        return libssh2_sftp_mkdir_ex(ssh_->sftp, remotePath.c_str(),
                                     static_cast<unsigned>(remotePath.size()), 0755);
      },
      "vytvoření složky");
  if (r != 0) RaiseSftpError("Složku " + remotePath + " nelze vytvořit");
}

void TSftpClient::MakeDirPath(const std::string& remotePath) {
  std::string path = remotePath;
  for (char& c : path)
    if (c == '\\') c = '/';
  std::size_t end = path.find('/', 1);
  for (;;) {
    const std::string folder = path.substr(0, end);
    if (!folder.empty() && folder != "/" && !Exists(folder)) MakeDir(folder);
    if (end == std::string::npos || end + 1 >= path.size()) break;
    end = path.find('/', end + 1);
  }
}

bool TSftpClient::Stat(const std::string& remotePath, std::uint64_t* size,
                       const std::string& doing) {
  EnsureLoggedIn();
  Trace("STAT " + remotePath, 0);
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  const int r = Await(
      [&] {
        return libssh2_sftp_stat_ex(ssh_->sftp, remotePath.c_str(),
                                    static_cast<unsigned>(remotePath.size()), LIBSSH2_SFTP_STAT,
                                    &attrs);
      },
      "zjištění velikosti");
  if (r != 0) {
    if (libssh2_session_last_errno(ssh_->session) == LIBSSH2_ERROR_SFTP_PROTOCOL &&
        SftpStatusIsMissing(static_cast<int>(libssh2_sftp_last_error(ssh_->sftp))))
      return false;
    RaiseSftpError(doing);
  }
  if (size) {
    if (!(attrs.flags & LIBSSH2_SFTP_ATTR_SIZE))
      throw EProtocolError("SFTP", kSftpFailure, doing + ": server ji neuvedl");
    *size = attrs.filesize;
  }
  return true;
}

std::uint64_t TSftpClient::Size(const std::string& remotePath) {
  const std::string doing = "Velikost souboru " + remotePath + " nelze zjistit";
  std::uint64_t size = 0;
  if (!Stat(remotePath, &size, doing))
    throw EProtocolError("SFTP", kSftpNoSuchFile, doing + ": " + SftpStatusText(kSftpNoSuchFile));
  return size;
}

bool TSftpClient::Exists(const std::string& remotePath) {
  return Stat(remotePath, nullptr, "Nelze zjistit, zda na serveru je " + remotePath);
}
