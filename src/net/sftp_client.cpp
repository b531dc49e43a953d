/*
 * Logs in to an SFTP server through libssh on a non-blocking socket and carries SFTP packets over
 * one SSH channel. Login opens the TCP connection, then runs the handshake, the host key check,
 * the authentication and the opening of the channel in that order, all on the TSession that the
 * handshake creates. Library calls that may ask to be repeated go through Await and replies
 * through AwaitReply; both sleep in Pause, which applies the time limits and the user's abort.
 * Requests wait in the session's queue until Shuttle moves them. Session failures end in Drop,
 * which leaves ssh_ null, while a refusal by status keeps the connection.
 */
#include "net/sftp_client.h"

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "net/login_refused.h"
#include "net/sftp_status.h"
#include "net/ssh_key_file.h"
#include "net/ssh_known_hosts.h"
#include "platform/tick.h"

namespace {

using Clock = std::chrono::steady_clock;

// The largest block asked for even where the server takes more: a whole reply of it still
// fits under kSftpMaxPacket.
constexpr std::uint32_t kLargestBlock = 255 * 1024;
// A keyboard-interactive login that keeps asking is not one the password can answer.
constexpr int kMaxPromptRounds = 8;

// Ciphers whose whole packets the processor encrypts at once come first (AES-GCM where the
// processor has AES instructions, as any recent one does); the block modes remain for old servers.
constexpr const char* kCiphers =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-ctr,"
    "aes192-ctr,aes256-ctr,aes256-cbc,aes192-cbc,aes128-cbc";
// The host key types in the order servers were asked for them before, so that a fingerprint
// written in server.ini still names the key the server presents.
constexpr std::array<const char*, 7> kHostKeyTypes = {"ecdsa-sha2-nistp256",
                                                      "ecdsa-sha2-nistp384",
                                                      "ecdsa-sha2-nistp521",
                                                      "ssh-ed25519",
                                                      "rsa-sha2-512",
                                                      "rsa-sha2-256",
                                                      "ssh-rsa"};

// Every client's constructor comes here; a second thread arriving during the first call waits
// until the library is ready.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { ssh_init(); });
}

// Turns libssh's bit mask into text for the refusal message: password and keyboard-interactive
// together give "password,keyboard-interactive", and a mask with none of these bits gives an empty
// string.
std::string MethodNames(int methods) {
  std::string names;
  const auto add = [&](int bit, const char* name) {
    if (methods & bit) names += (names.empty() ? "" : ",") + std::string(name);
  };
  add(SSH_AUTH_METHOD_PUBLICKEY, "publickey");
  add(SSH_AUTH_METHOD_PASSWORD, "password");
  add(SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive");
  add(SSH_AUTH_METHOD_HOSTBASED, "hostbased");
  add(SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic");
  return names;
}

// The host key algorithms to ask for: first those of the types known_hosts vouches for, as
// OpenSSH's ssh does, then the rest in their usual order.
std::string HostKeyPreference(const std::vector<std::string>& knownTypes) {
  const std::vector<std::string> all(kHostKeyTypes.begin(), kHostKeyTypes.end());
  std::vector<std::string> order;
  // Adding skips what is listed already, so the closing pass over all types can only append those
  // not yet moved forward. With "ssh-ed25519" known, the list starts with it and the other six
  // follow in their usual order.
  const auto add = [&](const std::string& algorithm) {
    if (std::find(order.begin(), order.end(), algorithm) == order.end()) order.push_back(algorithm);
  };
  for (const std::string& type : knownTypes) {
    // One RSA key can sign by three algorithms, while its key type has the single name "ssh-rsa";
    // all three move forward, the SHA-2 ones first.
    if (type == "ssh-rsa") {
      for (const char* rsa : {"rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"}) add(rsa);
    } else if (std::find(all.begin(), all.end(), type) != all.end()) {
      add(type);
    }
  }
  for (const std::string& algorithm : all) add(algorithm);
  std::string list;
  for (const std::string& algorithm : order) list += (list.empty() ? "" : ",") + algorithm;
  return list;
}

// What the server writes to the channel's error stream is let go as it comes: unread, the library
// would keep all of it.
int DropErrorStream(ssh_session, ssh_channel, void*, std::uint32_t length, int isStderr, void*) {
  // The return value is the number of bytes consumed. Zero for ordinary data leaves them with the
  // library, where Shuttle reads them.
  return isStderr ? static_cast<int>(length) : 0;
}

}  // namespace

// All that belongs to one SSH connection. Drop destroys it as a whole, so no queued request or
// half-read packet reaches the next login. The library keeps a pointer to callbacks, which is why
// the structure lives here and not in OpenSftp; the destructor body frees the session before the
// members go.
struct TSftpClient::TSession {
  ssh_session session = nullptr;
  ssh_channel channel = nullptr;  // freed with the session
  ssh_channel_callbacks_struct callbacks{};
  std::deque<std::string> out;  // requests the channel has not taken yet; of the first,
  std::size_t outAt = 0;        // the bytes before outAt are gone
  // The server may send as much ahead of our reading as the requests in flight ask for.
  TSftpInbox inbox{kSftpInFlightBytes};
  // Set as the last step of OpenSftp; until then EnsureLoggedIn logs in anew.
  bool ready = false;
  ~TSession() {
    if (session) ssh_free(session);
  }
};

// Two clocks for one operation: Start stays put and bounds the whole of it, IdleStart moves with
// each event on the socket. Start must be declared first, because IdleStart is initialised from
// it.
struct TSftpClient::TWait {
  const char* What;
  Clock::time_point Start = Clock::now();
  Clock::time_point IdleStart = Start;
};

TSftpClient::TSftpClient() {
  // The port Login puts into server_ when Peer.Hostname names none.
  Peer.ConnectPort = 22;
  InitLibrary();
}

TSftpClient::~TSftpClient() {
  Drop();
}

// ---------------------------------------------------------------------------------------------
// Waiting

template <class Step>
int TSftpClient::Await(Step step, int again, const char* what) {
  // One TWait serves all the rounds, so the limits count the whole operation and not each try. The
  // step must repeat the same library call, which resumes where it stopped.
  TWait wait{what};
  for (;;) {
    const int result = step();
    if (result != again) return result;
    Pause(wait);
  }
}

// Sleeps until the socket has an event or a short interval passes, then checks the limits. When it
// throws, ssh_ is already gone, so a caller that catches must not touch the session.
void TSftpClient::Pause(TWait& wait) {
  if (Konec) {
    Drop();
    throw EProtocolError("SFTP", 0, "Přerušeno uživatelem");
  }
  // Seconds to milliseconds: a ReadTimeout of 30 gives 30000; zero or less takes the default.
  const long long idleMs =
      Reading.ReadTimeout > 0 ? Reading.ReadTimeout * 1000LL : Limits.DefaultIdleMs;
  const long long callMs = Limits.ReadCallMs;
  pollfd p{Connection.Socket, POLLIN, 0};
  // Writability is waited for only while the library holds unsent bytes. A socket is writable
  // nearly all the time, so asking always would make poll return at once and keep resetting the
  // idle clock.
  if (ssh_get_poll_flags(ssh_->session) & SSH_WRITE_PENDING) p.events |= POLLOUT;
  // The added millisecond keeps the wait above zero when the division rounds down: 500
  // microseconds give 1 ms, 20000 give 21 ms.
  if (poll(&p, 1, Limits.PollMicroseconds / 1000 + 1) > 0) wait.IdleStart = Clock::now();
  ProcessMessages();
  const auto since = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  // Reaching a limit exactly is still allowed. When both are exceeded, the message reports the
  // idle one.
  const bool idle = since(wait.IdleStart) > idleMs;
  if (idle || since(wait.Start) > callMs) {
    Drop();
    throw ETCPIPTimeout(
        "Server " + server_ + " neodpověděl včas (" + wait.What + ": " +
        (idle ? "nic nepřišlo " + std::to_string(idleMs / 1000) + " s, limit IdleSeconds"
              : "operace trvá přes " + std::to_string(callMs / 1000) + " s") +
        "); spojení se ukončuje.");
  }
}

// ---------------------------------------------------------------------------------------------
// Login

void TSftpClient::Login() {
  // A session left from before must go before a new connection is opened.
  Drop();
  T_TcpIp::Login();
  std::string host;
  std::uint16_t port = 0;
  SplitHostPort(Peer.Hostname, host, port);
  if (port == 0) port = Peer.ConnectPort;
  // The name under which known_hosts is searched and which the messages show. The handshake
  // already needs it to choose the host key types.
  server_ = KnownHostsName(Connection.PeerName, port);
  try {
    const int on = 1;
    // Requests are often small; without this the system could hold one back until earlier data are
    // acknowledged.
    setsockopt(Connection.Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The other flags are kept. The non-blocking mode belongs to the open socket itself, so the
    // duplicate descriptor given to the library in Handshake has it too.
    fcntl(Connection.Socket, F_SETFL, fcntl(Connection.Socket, F_GETFL, 0) | O_NONBLOCK);
    Handshake();
    CheckHostKey();
    Authenticate();
    OpenSftp();
  } catch (...) {
    // Whichever step failed, no half-made session stays behind. A step may have dropped it
    // already; resetting a null ssh_ does nothing.
    Drop();
    throw;
  }
  if (Events.OnLoggedIn) Events.OnLoggedIn(*this, Connection.PeerName);
}

void TSftpClient::Handshake() {
  ssh_ = std::make_unique<TSession>();
  ssh_->session = ssh_new();
  if (!ssh_->session) throw ETcpIpError("Knihovnu SSH (libssh) nelze připravit");
  ssh_session s = ssh_->session;
  // The library closes the descriptor it is given; the connection's own stays with T_TcpIp.
  int fd = dup(Connection.Socket);
  if (fd < 0) throw ETcpIpError("Spojení se serverem " + server_ + " nelze předat knihovně SSH");
  ssh_options_set(s, SSH_OPTIONS_FD, &fd);
  const int quiet = SSH_LOG_NOLOG;
  const int off = 0;
  ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
  // Nothing of the account running the program (~/.ssh/config, its keys) takes part.
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off);
  ssh_options_set(s, SSH_OPTIONS_HOST, Connection.PeerName.c_str());
  ssh_options_set(s, SSH_OPTIONS_USER, Credentials.Username.c_str());
  ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers);
  ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers);
  // A server may own keys of several types. Asking first for those recorded for it makes it
  // present one that can be compared, and not one of another type that is not on record.
  const std::string hostKeys =
      HostKeyPreference(KnownHostKeyTypes(Credentials.KnownHostsFile, server_));
  ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, hostKeys.c_str());
  // Needed before ssh_connect: only a non-blocking session returns SSH_AGAIN, on which Await
  // relies to keep the limits and the abort working.
  ssh_set_blocking(s, 0);
  if (Await([&] { return ssh_connect(s); }, SSH_AGAIN, "navázání spojení SSH") != SSH_OK)
    RaiseSessionError("Spojení SSH se serverem " + server_ + " nelze navázat");
  if (Events.OnSecured) Events.OnSecured(*this, SecuredDescription());
}

// As the TLS connections are logged: what protects the connection.
std::string TSftpClient::SecuredDescription() const {
  // The library may return null for an algorithm, and a std::string must not be built from null.
  const auto name = [](const char* text) { return std::string(text ? text : "?"); };
  return "SSH, " + name(ssh_get_kex_algo(ssh_->session)) + ", " +
         name(ssh_get_cipher_out(ssh_->session)) + ", " + name(ssh_get_hmac_out(ssh_->session));
}

// Runs before Authenticate, so no password or key signature goes to a server whose key was
// refused.
void TSftpClient::CheckHostKey() {
  ssh_key serverKey = nullptr;
  if (ssh_get_server_publickey(ssh_->session, &serverKey) != SSH_OK)
    RaiseSessionError("Server " + server_ + " nepředložil klíč SSH");
  TSshHostKey key;
  char* base64 = nullptr;
  if (ssh_pki_export_pubkey_base64(serverKey, &base64) == SSH_OK) {
    // An undecodable key ends up empty like one that could not be exported, so both are reported
    // by the single check below, after the library's objects are freed.
    if (!DecodeKeyBase64(base64, key.Blob)) key.Blob.clear();
    ssh_string_free_char(base64);
  }
  key.Type = ssh_key_type_to_char(ssh_key_type(serverKey));
  ssh_key_free(serverKey);
  if (key.Blob.empty()) RaiseSessionError("Server " + server_ + " nepředložil klíč SSH");
  key.Host = server_;
  // The digest covers the decoded key, not its base64 text, as OpenSSH's SHA256 fingerprints do.
  SHA256(reinterpret_cast<const unsigned char*>(key.Blob.data()), key.Blob.size(),
         key.Fingerprint.data());
  // Kept before the key is judged, so it is there after a refusal too.
  presented_ = key;
  Trace("Klíč serveru " + key.Type + " " + key.FingerprintTexts(), 2);
  const TKnownHost known = CheckKnownHosts(Credentials.KnownHostsFile, key);
  try {
    JudgeHostKey(key, ParseSshHostKeyPins(Credentials.HostKeyPins), known);
  } catch (const ESshHostKeyRefused& refusal) {
    // A changed key is never put to the handler. An unknown one is, provided there is a file to
    // record it in; unless the handler agrees, the original refusal goes on to Login, which drops
    // the connection.
    if (refusal.Changed || !OnUnknownHostKey || Credentials.KnownHostsFile.empty() ||
        !OnUnknownHostKey(refusal))
      throw;
    StoreKnownHost(Credentials.KnownHostsFile, key);
    Trace("Klíč serveru uložen do " + Credentials.KnownHostsFile, 3);
  }
}

// Tries the agent, the key file and the password in turn until one succeeds. A way that cannot be
// used or is refused leaves done false and the next one follows.
void TSftpClient::Authenticate() {
  // Checked before anything is asked of the server: a protected key without its passphrase stops
  // the login even where the agent or the password might have served.
  if (!Credentials.KeyFile.empty() && Credentials.KeyPassphrase.empty() &&
      SshKeyNeedsPassphrase(Credentials.KeyFile))
    throw ETcpIpError("Soukromý klíč " + Credentials.KeyFile +
                      " je chráněn heslem, ale heslo ke klíči (SFTP_KeyPassphrase) není zadáno; "
                      "přihlášení se neprovádí.");
  ssh_session s = ssh_->session;
  // The request for no authentication is how a client learns the methods offered;
  // ssh_userauth_list has nothing to tell before it. A server may also let the user in on it.
  const int none =
      Await([&] { return ssh_userauth_none(s, nullptr); }, SSH_AUTH_AGAIN, "přihlášení");
  if (none == SSH_AUTH_SUCCESS) return;
  if (none == SSH_AUTH_ERROR)
    RaiseSessionError("Přihlášení k serveru " + server_ + " se nezdařilo");
  const int methods = ssh_userauth_list(s, nullptr);
  bool done = false;
  AuthenticateWithAgent(methods, done);
  if (!done && (methods & SSH_AUTH_METHOD_PUBLICKEY)) AuthenticateWithKey(done);
  if (!done) AuthenticateWithPassword(methods, done);
  // Also reached when nothing could be tried, for instance with no agent, no key file and an empty
  // password.
  if (!done)
    throw ELoginRefused("SFTP", kSshLoginRefused,
                        "Server " + server_ + " odmítl přihlášení uživatele " +
                            Credentials.Username + " (nabízené způsoby: " + MethodNames(methods) +
                            ")");
}

void TSftpClient::AuthenticateWithAgent(int methods, bool& done) {
  const char* socketPath = std::getenv("SSH_AUTH_SOCK");
  if (!Credentials.UseAgent || !socketPath || !*socketPath ||
      !(methods & SSH_AUTH_METHOD_PUBLICKEY))
    return;
  const int r = Await([&] { return ssh_userauth_agent(ssh_->session, nullptr); }, SSH_AUTH_AGAIN,
                      "přihlášení klíčem z agenta SSH");
  done = r == SSH_AUTH_SUCCESS;
  // An error on a living connection means the agent could not be used, which is only traced so
  // that the key file gets its turn. A lost connection ends the login, since the other ways would
  // fail on it too.
  if (r == SSH_AUTH_ERROR) {
    if (ConnectionLost()) RaiseSessionError("Přihlášení k serveru " + server_ + " se nezdařilo");
    Trace("Agent SSH (" + std::string(socketPath) + ") není dostupný", 3);
  }
  if (done) Trace("Přihlášen klíčem z agenta SSH", 3);
}

void TSftpClient::AuthenticateWithKey(bool& done) {
  if (Credentials.KeyFile.empty()) return;
  ssh_key key = nullptr;
  const char* passphrase =
      Credentials.KeyPassphrase.empty() ? nullptr : Credentials.KeyPassphrase.c_str();
  if (ssh_pki_import_privkey_file(Credentials.KeyFile.c_str(), passphrase, nullptr, nullptr,
                                  &key) != SSH_OK)
    throw ETcpIpError("Soukromý klíč " + Credentials.KeyFile +
                      " nelze použít: chybné heslo ke klíči (SFTP_KeyPassphrase), nebo soubor "
                      "není klíčem ve formátu OpenSSH či PEM.");
  const int r = Await([&] { return ssh_userauth_publickey(ssh_->session, nullptr, key); },
                      SSH_AUTH_AGAIN, "přihlášení klíčem");
  ssh_key_free(key);
  done = r == SSH_AUTH_SUCCESS;
  // An error with the connection still up is treated as a refusal, and the password may follow.
  if (r == SSH_AUTH_ERROR && ConnectionLost())
    RaiseSessionError("Přihlášení k serveru " + server_ + " se nezdařilo");
  if (done) Trace("Přihlášen klíčem " + Credentials.KeyFile, 3);
}

void TSftpClient::AuthenticateWithPassword(int methods, bool& done) {
  const std::string& password = Credentials.Password;
  if (password.empty()) return;
  ssh_session s = ssh_->session;
  // Stays so when the server offers neither method, and the caller then reports the login as
  // refused.
  int r = SSH_AUTH_DENIED;
  if (methods & SSH_AUTH_METHOD_PASSWORD) {
    r = Await([&] { return ssh_userauth_password(s, nullptr, password.c_str()); }, SSH_AUTH_AGAIN,
              "přihlášení heslem");
  } else if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
    // As password logins on PAM servers go: every prompt gets the password.
    for (int round = 0; round < kMaxPromptRounds; ++round) {
      // Answers set in one round are sent by the call in the next. With a single prompt, round 0
      // returns SSH_AUTH_INFO and stores the password, and round 1 sends it and gets the verdict.
      // A round without prompts simply leads to another call.
      r = Await([&] { return ssh_userauth_kbdint(s, nullptr, nullptr); }, SSH_AUTH_AGAIN,
                "přihlášení heslem");
      if (r != SSH_AUTH_INFO) break;
      const int prompts = ssh_userauth_kbdint_getnprompts(s);
      for (int i = 0; i < prompts; ++i)
        ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), password.c_str());
    }
  }
  done = r == SSH_AUTH_SUCCESS;
  if (r == SSH_AUTH_ERROR && ConnectionLost())
    RaiseSessionError("Přihlášení k serveru " + server_ + " se nezdařilo");
  if (done) Trace("Přihlášen heslem", 3);
}

void TSftpClient::OpenSftp() {
  const std::string failed = "Server " + server_ + " neotevřel kanál SFTP";
  ssh_->channel = ssh_channel_new(ssh_->session);
  if (!ssh_->channel) RaiseSessionError(failed);
  ssh_channel channel = ssh_->channel;
  // Fills in the structure's size, by which the library recognises the fields, so it comes before
  // the structure is registered. Registering before the channel opens means no error output
  // arrives unhandled.
  ssh_callbacks_init(&ssh_->callbacks);
  ssh_->callbacks.channel_data_function = DropErrorStream;
  ssh_set_channel_callbacks(channel, &ssh_->callbacks);
  const char* what = "otevření kanálu SFTP";
  if (Await([&] { return ssh_channel_open_session(channel); }, SSH_AGAIN, what) != SSH_OK ||
      Await([&] { return ssh_channel_request_subsystem(channel, "sftp"); }, SSH_AGAIN, what) !=
          SSH_OK)
    RaiseSessionError(failed);
  // Proposes protocol version 3. This exchange carries no request id, so the reply is awaited
  // directly and not through Call.
  Queue(TSftpRequest::Init(3));
  const TSftpReply version = AwaitReply(what);
  if (version.Type != TSftpType::Version)
    throw EProtocolError("SFTP", kSftpBadMessage, failed + ": nepředstavil se verzí SFTP");
  readBlock_ = writeBlock_ = kSftpSafeBlock;
  // OpenSSH's server tells how much one request may move; others are asked for the safe size.
  if (version.Extensions.find("limits@openssh.com=") != std::string::npos) {
    const std::uint32_t id = NextId();
    Queue(TSftpRequest(TSftpType::Extended, id).Text("limits@openssh.com"));
    const TSftpReply limits = AwaitReply(what, true);
    // An untold limit (0) gives the safe block, and others are brought between the safe and the
    // largest block: 1048576 becomes 261120.
    const auto block = [](std::uint64_t told) {
      return told == 0 ? kSftpSafeBlock
                       : static_cast<std::uint32_t>(
                             std::clamp<std::uint64_t>(told, kSftpSafeBlock, kLargestBlock));
    };
    // A server that answers with a status instead leaves the safe sizes in place.
    if (limits.Type == TSftpType::ExtendedReply && limits.Id == id) {
      readBlock_ = block(limits.MaxRead);
      writeBlock_ = block(limits.MaxWrite);
    }
  }
  ssh_->ready = true;
}

void TSftpClient::EnsureLoggedIn() {
  // Cleared first, so that a refusal of an earlier operation is not taken for one of this
  // operation.
  lastStatus_ = 0;
  if (!Connection.Connected || !ssh_ || !ssh_->ready) Login();
}

// ---------------------------------------------------------------------------------------------
// The channel

void TSftpClient::Queue(const TSftpRequest& request) {
  Queue(request.Bytes());
}

// Only stores the request; it leaves when Shuttle next runs. A session must exist.
void TSftpClient::Queue(std::string bytes) {
  ssh_->out.push_back(std::move(bytes));
}

// Moves what can be moved both ways without waiting and tells whether any byte went. Callers pause
// only on false, so a busy transfer never sleeps.
bool TSftpClient::Shuttle() {
  TSession& ssh = *ssh_;
  bool moved = false;
  // The channel takes what its window allows; the rest waits here, a request at a time.
  while (!ssh.out.empty()) {
    const std::string& front = ssh.out.front();
    const int n = ssh_channel_write(ssh.channel, front.data() + ssh.outAt,
                                    static_cast<std::uint32_t>(front.size() - ssh.outAt));
    if (n == SSH_ERROR) RaiseSessionError("Data serveru " + server_ + " nelze odeslat");
    // Nothing was taken for now; the request stays at the front and is tried again on the next
    // call.
    if (n <= 0) break;
    moved = true;
    // Of a request of 1000 bytes with 600 taken, outAt becomes 600 and the next write offers the
    // remaining 400.
    ssh.outAt += static_cast<std::size_t>(n);
    if (ssh.outAt < front.size()) break;  // the channel's window is full
    ssh.out.pop_front();
    ssh.outAt = 0;
  }
  // Asking for as much as the inbox takes is also what opens the channel's window that far, so
  // that replies to every request in flight may be on their way at once.
  const int n = ssh_channel_read_timeout(ssh.channel, ssh.inbox.Tail(),
                                         static_cast<std::uint32_t>(ssh.inbox.Room()), 0, 0);
  // With a zero timeout, having nothing to read is normal and falls through. The end of the stream
  // is a failure here, because Shuttle runs while a reply is still due.
  if (n == SSH_EOF || n == SSH_ERROR)
    RaiseSessionError("Odpověď serveru " + server_ + " nepřišla celá");
  if (n > 0) ssh.inbox.Added(static_cast<std::size_t>(n));
  moved = moved || n > 0;
  return moved;
}

TSftpReply TSftpClient::AwaitReply(const char* what, bool limits) {
  TWait wait{what};
  std::string_view packet;
  // The inbox is asked first, since one read may have brought several packets and a complete one
  // needs no waiting.
  while (!ssh_->inbox.Take(packet))
    if (!Shuttle()) Pause(wait);
  try {
    return ParseSftpReply(packet, limits);
  } catch (...) {
    // After a packet that cannot be understood, the following ones cannot be relied on either, so
    // the connection goes.
    Drop();
    throw;
  }
}

// For one request at a time: it takes the next reply whatever its id, so no other request may be
// in flight.
TSftpReply TSftpClient::Call(const TSftpRequest& request, std::uint32_t id, const char* what) {
  Queue(request);
  TSftpReply reply = AwaitReply(what);
  if (reply.Id != id) {
    // Kept open, the connection would pair later requests with the wrong replies.
    Drop();
    throw EProtocolError("SFTP", kSftpBadMessage,
                         "Server " + server_ + " odpověděl na jiný požadavek, než byl položen");
  }
  return reply;
}

// Always throws. ExpectOk raises for a reply that is no status and for a failing status; only an
// OK status gets past it and is raised as a bad message.
void TSftpClient::RaiseUnexpected(const TSftpReply& reply, const std::string& doing) {
  ExpectOk(reply, doing);
  RaiseStatus(kSftpBadMessage, doing);  // OK where something else was to come
}

void TSftpClient::ExpectOk(const TSftpReply& reply, const std::string& doing) {
  // A reply of the wrong kind drops the connection, whereas a refusal by status below leaves it
  // usable for the next request.
  if (reply.Type != TSftpType::Status) {
    Drop();
    throw EProtocolError("SFTP", kSftpBadMessage, doing + ": nečekaná odpověď serveru");
  }
  if (reply.Status != kSftpOk) RaiseStatus(reply.Status, doing);
}

// ---------------------------------------------------------------------------------------------
// Logout and failures

void TSftpClient::Logout() {
  // The goodbye leaves without waiting: an orderly one is a courtesy, and a server that does
  // not take it is simply left.
  if (ssh_ && ssh_->session && Connection.Connected) ssh_disconnect(ssh_->session);
  Drop();
}

void TSftpClient::Drop() {
  // Frees the session before the base class closes its own socket; the library closes only its
  // duplicate.
  ssh_.reset();
  T_TcpIp::Logout();
}

bool TSftpClient::ConnectionLost() const {
  // No session counts as lost, so the check may be made after a Drop.
  if (!ssh_ || !ssh_->session) return true;
  if (!ssh_is_connected(ssh_->session)) return true;
  if (ssh_get_status(ssh_->session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) return true;
  // The server closing the channel counts as a loss even while TCP still stands. Before OpenSftp
  // there is no channel, and this gives false.
  return ssh_->channel &&
         (ssh_channel_is_closed(ssh_->channel) || ssh_channel_is_eof(ssh_->channel));
}

void TSftpClient::RaiseStatus(std::uint32_t status, const std::string& doing) {
  // Recorded before the throw, so the last refusal can still be asked about once the exception is
  // handled.
  lastStatus_ = static_cast<int>(status);
  throw EProtocolError("SFTP", lastStatus_, doing + ": " + SftpStatusText(lastStatus_));
}

void TSftpClient::RaiseSessionError(const std::string& doing) {
  const char* text = ssh_ && ssh_->session ? ssh_get_error(ssh_->session) : nullptr;
  // The text belongs to the session, so it is copied, and the loss determined, before Drop frees
  // the session. Callers see EConnectionError for a broken connection and ETcpIpError for a
  // failure on a living one.
  const std::string reason = text && *text ? text : "spojení bylo ukončeno";
  const bool lost = ConnectionLost();
  Drop();
  if (lost)
    throw EConnectionError(doing + ": spojení se serverem " + server_ + " bylo přerušeno (" +
                           reason + ")");
  throw ETcpIpError(doing + ": " + reason);
}
