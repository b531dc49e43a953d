#pragma once

#include <string>
#include <vector>

#include "net/tls_pins.h"

struct ssl_st;
struct ssl_session_st;

// What a TLS operation that could not go on without the socket is waiting for.
enum class TTlsWait { None, Read, Write };

// TLS (OpenSSL) over a connected socket that stays its owner's: the channel never blocks and
// never waits, it only says what it waits for, so that the owner's polls, pump, stop request
// and time limits hold for protected connections exactly as for plain ones.
//
// The peer is checked against the system's certificate authorities with its name, unless
// pins are given: then the certificate (or its public key) must be one of them, which is how
// a server with a self-signed or privately issued certificate is accepted.
class TTlsChannel {
 public:
  // host: the server's name or address as the operator wrote it (checked against the
  // certificate and sent as the server name). resumeFrom: a channel to the same server whose
  // session this one takes up (FTP data connections, which servers tie to the control
  // connection's session).
  TTlsChannel(int socket, const std::string& host, std::vector<TSha256> pins,
              const TTlsChannel* resumeFrom = nullptr);
  ~TTlsChannel();
  TTlsChannel(const TTlsChannel&) = delete;
  TTlsChannel& operator=(const TTlsChannel&) = delete;

  // One step of the handshake: true once it is complete and the peer accepted; false when it
  // waits (Wait). Refusals are ETcpIpError with the cause and the presented fingerprint; a
  // connection lost meanwhile is EConnectionError.
  bool Handshake();
  // As recv: the count of bytes, 0 when the peer ended the connection, -1 with errno set
  // (EAGAIN: nothing yet, Wait says on what). A damaged record is EConnectionError.
  int Read(char* buffer, int size, bool peek);
  // As send: the count of bytes taken, or -1 with errno set (EAGAIN: see Wait).
  int Write(const char* data, int size);
  TTlsWait Wait() const { return wait_; }
  // Decrypted bytes are waiting in the channel: the socket may be quiet all the same.
  bool Pending() const;
  // The peer closed the connection without ending TLS first: what came may be cut short.
  bool EndedUncleanly() const { return unclean_; }
  // Tells the peer that no more data will come (close_notify), without waiting for an answer.
  void Shutdown();
  // "TLSv1.3, TLS_AES_256_GCM_SHA384", with a note when the session was taken up.
  std::string Description() const;
  bool Resumed() const;
  // Takes over the session a connection that took up this one's received last: servers that
  // let a session be taken up only once (TLS 1.3 with vsftpd) send a fresh one over every
  // connection that takes one up, and the next connection needs that one.
  void AdoptSession(const TTlsChannel& taker);

 private:
  void Verify();
  int MoreRecords(char* buffer, int size);
  [[noreturn]] void HandshakeFailed(int sslError);
  std::string FingerprintNote() const;

  ssl_st* ssl_ = nullptr;
  ssl_session_st* latest_ = nullptr;   // the session the next taker offers (AdoptSession)
  ssl_session_st* offered_ = nullptr;  // the session this channel offered (not owned)
  std::string host_;
  std::vector<TSha256> pins_;
  TTlsWait wait_ = TTlsWait::None;
  bool established_ = false;
  bool unclean_ = false;
};
