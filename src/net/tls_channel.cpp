/*
 * Runs the client side of TLS over a socket that somebody else owns, and never waits itself.
 * OpenSSL reaches the socket through a small BIO of non-blocking calls; when one cannot go on, the
 * method reports it and wait_ says whether to poll for reading or writing before calling again.
 * Handshake comes first and accepts the connection only after Verify has passed the certificate;
 * Read and Write then behave much like recv and send. Sessions travel between channels: the
 * constructor offers one taken from another channel, and AdoptSession brings a newer one back.
 */
#include "net/tls_channel.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "net/tcpip_errors.h"

namespace {

// The socket is read and written without blocking and without SIGPIPE whatever mode its
// owner keeps it in: the owner's waits decide how long anything takes.
int SocketOf(BIO* bio) {
  // The BIO's data pointer is the descriptor itself, cast to a pointer by the constructor, so
  // there is nothing to free.
  return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int BioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = ::send(SocketOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // The retry flag makes SSL_get_error answer WANT_WRITE; without it a full send buffer would look
  // like a broken connection.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = ::recv(SocketOf(bio), buffer, static_cast<std::size_t>(size), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

// OpenSSL flushes the BIO after each handshake flight and takes 0 for a failure. Nothing is
// buffered here, so the flush simply succeeds; other commands are answered as unsupported.
long BioControl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
  // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tranzo socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    BIO_meth_set_create(m, BioCreate);
    return m;
  }();
  return method;
}

// Room for nearly sixteen full 16 KiB records, since headers and tags take space too.
constexpr std::size_t kReadAheadBytes = 256 << 10;

// One context for the process: the system's authorities are loaded once (SSL_CERT_FILE and
// SSL_CERT_DIR name others, as for every OpenSSL program).
SSL_CTX* ClientContext() {
  static SSL_CTX* context = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (c == nullptr) return c;
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(c);
    // Checked after the handshake (Verify), so that a refusal can name the cause and show
    // the certificate; nothing is sent to a peer before that.
    SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
    // Partial writes let SSL_write return after some records instead of insisting on the whole
    // block. The moving buffer lets a write be repeated from another address, provided the bytes
    // are the same.
    SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The context keeps no sessions of its own; resumption goes through the channel passed to the
    // constructor.
    SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // Records are taken from the socket several at a time instead of a header and a body
    // each: a transfer then costs a fraction of the system calls.
    SSL_CTX_set_read_ahead(c, 1);
    SSL_CTX_set_default_read_buffer_len(c, kReadAheadBytes);
    return c;
  }();
  // A failed set-up stays in the static, so every later call throws as well.
  if (context == nullptr) throw ETcpIpError("Knihovnu TLS (OpenSSL) nelze připravit");
  return context;
}

bool IsAddress(const std::string& host) {
  unsigned char scratch[16];
  return inet_pton(AF_INET, host.c_str(), scratch) == 1 ||
         inet_pton(AF_INET6, host.c_str(), scratch) == 1;
}

std::string OpenSslReason(unsigned long error) {
  const char* reason = ERR_reason_error_string(error);
  return reason ? reason : "chyba " + std::to_string(ERR_GET_REASON(error));
}

std::string VerifyCause(long result, const std::string& host) {
  switch (result) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return "certifikát je podepsaný sám sebou (self-signed) a jeho otisk není v nastavení";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return "certifikát není důvěryhodný (vydala ho autorita, které tento počítač nedůvěřuje)";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "certifikát nepatří k adrese '" + host + "' (jméno serveru nesouhlasí)";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "platnost certifikátu vypršela";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "certifikát ještě není platný";
    default:
      return std::string("certifikát nelze ověřit (") + X509_verify_cert_error_string(result) + ")";
  }
}

// With ofKey only the public key is hashed, so such a fingerprint outlives a renewed certificate
// that keeps its key.
bool Digest(const X509* cert, bool ofKey, TSha256& digest) {
  unsigned int length = 0;
  const int ok = ofKey ? X509_pubkey_digest(cert, EVP_sha256(), digest.data(), &length)
                       : X509_digest(cert, EVP_sha256(), digest.data(), &length);
  return ok == 1 && length == digest.size();
}

}  // namespace

TTlsChannel::TTlsChannel(int socket, const std::string& host, std::vector<TSha256> pins,
                         const TTlsChannel* resumeFrom)
    : host_(host), pins_(std::move(pins)) {
  ERR_clear_error();
  ssl_ = SSL_new(ClientContext());
  BIO* bio = ssl_ ? BIO_new(SocketMethod()) : nullptr;
  if (bio == nullptr) {
    SSL_free(ssl_);
    throw ETcpIpError("Spojení TLS nelze připravit: " + OpenSslReason(ERR_get_error()));
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket)));
  // ssl_ now owns the BIO and frees it with itself. The BIO has no destroy callback, so the socket
  // stays open for its owner to close.
  SSL_set_bio(ssl_, bio, bio);
  // An address is compared with the certificate's IP entries and not sent as a server name,
  // because SNI carries DNS names only.
  if (IsAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, host.c_str());
    SSL_set1_host(ssl_, host.c_str());
  }
  if (resumeFrom != nullptr && resumeFrom->ssl_ != nullptr) {
    // A session adopted from a later connection is preferred to the one of the channel's own
    // handshake.
    SSL_SESSION* session =
        resumeFrom->latest_ ? resumeFrom->latest_ : SSL_get0_session(resumeFrom->ssl_);
    // A copy is offered: a client marks a TLS 1.3 session it has taken up as used, and the
    // next data connection must still be able to offer it (proftpd sends no new session over
    // a data connection and insists on the control connection's).
    SSL_SESSION* copy = session != nullptr ? SSL_SESSION_dup(session) : nullptr;
    if (copy != nullptr) {
      SSL_set_session(ssl_, copy);
      offered_ = copy;
      // SSL_set_session took its own reference, so this one is released. offered_ holds none;
      // AdoptSession compares it by address.
      SSL_SESSION_free(copy);
    }
  }
  SSL_set_connect_state(ssl_);
}

TTlsChannel::~TTlsChannel() {
  SSL_SESSION_free(latest_);
  SSL_free(ssl_);
}

// Keeps the session of a connection that resumed from this channel, for the next one to offer.
// Nothing changes if the taker has none, still holds the one it was offered, brings the one
// already kept, or has one that cannot be resumed.
void TTlsChannel::AdoptSession(const TTlsChannel& taker) {
  SSL_SESSION* session = SSL_get0_session(taker.ssl_);
  if (session == nullptr || session == taker.offered_ || session == latest_ ||
      !SSL_SESSION_is_resumable(session))
    return;
  // The reference is taken first, because the taker's SSL may be freed long before this channel.
  SSL_SESSION_up_ref(session);
  SSL_SESSION_free(latest_);
  latest_ = session;
}

// False means the handshake waits for the socket in the direction of wait_ and must be called
// again; failures throw. Once established, further calls return true at once.
bool TTlsChannel::Handshake() {
  if (established_) return true;
  ERR_clear_error();
  // HandshakeFailed prints errno when it is not zero, so a value left by an earlier call must not
  // survive.
  errno = 0;
  const int r = SSL_do_handshake(ssl_);
  if (r == 1) {
    wait_ = TTlsWait::None;
    // A refusal throws here, before established_ is set.
    Verify();
    established_ = true;
    return true;
  }
  const int error = SSL_get_error(ssl_, r);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    wait_ = error == SSL_ERROR_WANT_READ ? TTlsWait::Read : TTlsWait::Write;
    return false;
  }
  HandshakeFailed(error);
}

void TTlsChannel::HandshakeFailed(int sslError) {
  const std::string prefix = "Zabezpečené spojení (TLS) se serverem " + host_ + " nelze navázat: ";
  const unsigned long error = ERR_peek_error();
  // A lost connection shows as SYSCALL or, from OpenSSL 3 on, as an unexpected-EOF error. Both
  // become EConnectionError, which callers can tell from a refusal by the TLS layer.
  if (sslError == SSL_ERROR_SYSCALL ||
      (sslError == SSL_ERROR_SSL && ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING))
    throw EConnectionError(prefix + "server ukončil spojení během navazování" +
                           (errno ? " (chyba " + std::to_string(errno) + ")" : std::string()));
  if (SSL_get_verify_result(ssl_) != X509_V_OK && SSL_get0_peer_certificate(ssl_) != nullptr) {
    // The peer's certificate arrived before the failure: the cause told is the certificate.
    Verify();
  }
  switch (ERR_GET_REASON(error)) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_UNSUPPORTED_SSL_VERSION:
      throw ETcpIpError(prefix +
                        "server nenabízí TLS 1.2 ani novější verzi protokolu (verze protokolu)");
    // Plain text read as a record header gives such nonsense versions and lengths.
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
      throw ETcpIpError(prefix + "server neodpovídá protokolem TLS (na tomto portu ho nepoužívá?)");
    default:
      throw ETcpIpError(prefix + "selhalo ustavení šifrování (" + OpenSslReason(error) + ")");
  }
}

std::string TTlsChannel::FingerprintNote() const {
  const X509* cert = SSL_get0_peer_certificate(ssl_);
  TSha256 digest{};
  if (cert == nullptr || !Digest(cert, false, digest)) return "";
  return " Otisk SHA-256 předloženého certifikátu: " + FingerprintText(digest) +
         " (po ověření jej lze přijmout zápisem do klíče " + kTlsPinKey +
         " v oddílu [Server] souboru server.ini).";
}

// Pins, when there are any, decide alone: a match passes whatever the authorities, the host name
// or the expiry date say, and a mismatch is refused even if they would agree. Without pins the
// result OpenSSL stored during the handshake decides.
void TTlsChannel::Verify() {
  const std::string prefix = "Certifikát serveru " + host_ + " nebyl přijat: ";
  const X509* cert = SSL_get0_peer_certificate(ssl_);
  if (cert == nullptr) throw ETcpIpError(prefix + "server nepředložil žádný certifikát.");
  if (!pins_.empty()) {
    TSha256 ofCert{}, ofKey{};
    const bool haveCert = Digest(cert, false, ofCert);
    const bool haveKey = Digest(cert, true, ofKey);
    for (const TSha256& pin : pins_)
      if ((haveCert && pin == ofCert) || (haveKey && pin == ofKey)) return;
    throw ETcpIpError(prefix + "neodpovídá žádnému otisku v klíči " + kTlsPinKey + "." +
                      FingerprintNote());
  }
  const long result = SSL_get_verify_result(ssl_);
  if (result != X509_V_OK)
    throw ETcpIpError(prefix + VerifyCause(result, host_) + "." + FingerprintNote());
}

// Answers as recv does: a count, 0 at the end, or -1 with errno set, EAGAIN meaning wait as wait_
// says. A damaged TLS stream throws instead.
int TTlsChannel::Read(char* buffer, int size, bool peek) {
  ERR_clear_error();
  errno = 0;
  const int n = peek ? SSL_peek(ssl_, buffer, size) : SSL_read(ssl_, buffer, size);
  if (n > 0) {
    wait_ = TTlsWait::None;
    // A peek must consume nothing, so it stays with what SSL_peek showed.
    return peek ? n : n + MoreRecords(buffer + n, size - n);
  }
  const int error = SSL_get_error(ssl_, n);
  switch (error) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      // The direction can be the opposite of the call's: TLS may have to send something before it
      // can read on.
      wait_ = error == SSL_ERROR_WANT_READ ? TTlsWait::Read : TTlsWait::Write;
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_SYSCALL:
      // A real socket error goes to the caller with its errno. Zero means the connection ended
      // without the peer's closing alert, which counts as an end but is remembered in unclean_.
      if (errno != 0) return -1;
      unclean_ = true;
      return 0;
    default:
      if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        unclean_ = true;
        return 0;
      }
      throw EConnectionError("Zabezpečené spojení se serverem " + host_ +
                             " bylo narušeno: " + OpenSslReason(ERR_peek_error()));
  }
}

// May take fewer bytes than offered; the caller sends the rest. After EAGAIN the same bytes must
// be offered again, because OpenSSL may already have encrypted them.
int TTlsChannel::Write(const char* data, int size) {
  if (size <= 0) return 0;
  ERR_clear_error();
  errno = 0;
  const int n = SSL_write(ssl_, data, size);
  if (n > 0) {
    wait_ = TTlsWait::None;
    return n;
  }
  const int error = SSL_get_error(ssl_, n);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    wait_ = error == SSL_ERROR_WANT_READ ? TTlsWait::Read : TTlsWait::Write;
    errno = EAGAIN;
    return -1;
  }
  if (error == SSL_ERROR_SYSCALL) {
    // Gives the caller a definite error to act on, as -1 with errno 0 would say nothing.
    if (errno == 0) errno = EPIPE;
    return -1;
  }
  throw EConnectionError("Zabezpečené spojení se serverem " + host_ +
                         " bylo narušeno: " + OpenSslReason(ERR_peek_error()));
}

// A record holds at most 16 KiB; what else has arrived is taken in the same call, so that a
// transfer's blocks stay as large as the plain connection's. Whatever ends the run (no more
// data yet, the end, an error) is left for the next call to find.
int TTlsChannel::MoreRecords(char* buffer, int size) {
  int taken = 0;
  // With a 32512-byte buffer and full records, Read brings 16384 bytes, this loop adds 16128 of
  // the next record, and its last 256 wait for the next call.
  while (taken < size && SSL_has_pending(ssl_)) {
    ERR_clear_error();
    const int n = SSL_read(ssl_, buffer + taken, size - taken);
    // SSL_has_pending also counts an incomplete record, so a read can still come back empty.
    if (n <= 0) {
      ERR_clear_error();
      break;
    }
    taken += n;
  }
  return taken;
}

// Read-ahead can empty the socket while data waits inside OpenSSL; poll alone would then miss it.
bool TTlsChannel::Pending() const {
  return SSL_has_pending(ssl_) == 1;
}

void TTlsChannel::Shutdown() {
  if (!established_) return;
  ERR_clear_error();
  // Called once, this sends our closing alert without waiting for the peer's. The result is
  // dropped, and the queue cleared so that a failure is not blamed on a later call.
  SSL_shutdown(ssl_);
  ERR_clear_error();
}

bool TTlsChannel::Resumed() const {
  return SSL_session_reused(ssl_) == 1;
}

std::string TTlsChannel::Description() const {
  std::string text = std::string(SSL_get_version(ssl_)) + ", " + SSL_get_cipher_name(ssl_);
  if (Resumed()) text += ", navazuje na relaci řídicího spojení";
  return text;
}
