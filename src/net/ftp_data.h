#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "net/ftp_control.h"
#include "net/remote_client.h"
#include "net/tcpip_errors.h"

class T_FTP;
class TMemoryStream;

// The largest block a transfer receives, or sends from memory, in one call: one trace line and
// one progress report each. The data go in place, not through Buffer, so a block can be large:
// a transfer then takes a few hundred calls per hundred megabytes instead of thousands.
inline constexpr int kFtpBlockSize = 1 << 20;
// The block of a file sent from disk: read and sent while it stays in the processor's cache.
// On loopback 64 KiB sends a file faster than 256 KiB or 1 MiB blocks, and faster than handing
// the socket the file's pages with sendfile (bench/ftp_vs_curl.sh, bench/program_vs_peers.sh).
inline constexpr int kFtpFileBlockSize = 64 << 10;

// The data connection of a transfer could not be made (refused, not accepted in time, its TLS
// refused): unlike EConnectionError, the control connection may well be in order, and the
// server's reply to the transfer command says what happened on its side.
class EDataConnectionError : public ESocketError {
 public:
  using ESocketError::ESocketError;
};

// A server mishandled commands sent ahead (discarded them, or refused a transfer command that
// came before its data connection): the transfer is tried again one command at a time. It
// never leaves the transfer objects.
class ESendAheadFailed : public ETcpIpError {
 public:
  using ETcpIpError::ETcpIpError;
};

// What one transfer moves over its data connection: the stream, the observer, what crossed,
// and for a download what it may bring at most.
struct TFtpBlocks {
  TMemoryStream* Data = nullptr;
  TFtpProgress* Progress = nullptr;
  long long Moved = 0;
  long long Before = 0;  // what a continued transfer had before it started
  long long Bound = TRemoteClient::kNoBound;
  std::string BoundReason;
  long long Received() const { return Before + Moved; }
};

// The data connection of one transfer: passive (PASV, or EPSV over IPv6) or active (PORT or
// EPRT), protected where the session is (taking up the control connection's TLS session), its
// blocks in and out, and its end. The handle is the session's DataSocket, so that a stop
// request, the notifications of Async and the session's own end see it; the object closes it.
class TFtpDataConnection {
 public:
  explicit TFtpDataConnection(T_FTP& ftp);
  ~TFtpDataConnection();
  TFtpDataConnection(const TFtpDataConnection&) = delete;
  TFtpDataConnection& operator=(const TFtpDataConnection&) = delete;

  // The passive command of this connection ("PASV" or "EPSV"), to be sent first in a group.
  std::string PassiveCommand() const;
  // Connects to the address of the passive reply. A reply that names none is the server's
  // refusal (EProtocolError); a connection that cannot be made is kept as Refused, and the
  // reply to the transfer command decides (a server that refuses the file closes its
  // listener at once).
  void ConnectPassive(const TFtpReply& reply);
  // Active: listens and returns the PORT or EPRT line that tells the server where.
  std::string Listen();
  // After the transfer command's reply: takes the server's connection (active) and protects
  // the connection. EDataConnectionError when there is none.
  void Establish();
  // Async: the server's connection has come to the listening socket.
  void AcceptNotified();
  bool Refused() const { return refused_ != nullptr; }
  [[noreturn]] void RethrowRefusal() const;
  bool Open() const;
  bool Ended() const { return ended_; }

  // One block into blocks.Data; false at the end (the last, empty read is reported too).
  bool ReadChunk(TFtpBlocks& blocks);
  // One block from blocks.Data; n the bytes sent; false at the end.
  bool SendChunk(TFtpBlocks& blocks, int& n);
  // The end of an upload: the sending side ends (the server takes the file as whole), then the
  // connection closes, lingering so that the data reach the server before the final reply is
  // awaited. Between the two a command may go out that the server is to read after the end.
  void EndSending();
  void CloseLingering();
  // A file that was not sent whole: the connection is reset, not ended.
  void Reset();
  void Close();

 private:
  int SendFileBlock(TFtpBlocks& blocks);
  void Moved(TFtpBlocks& blocks, int bytes);
  void Register();

  T_FTP& ftp_;
  int& socket_;
  std::exception_ptr refused_;
  bool ended_ = false;           // the last, empty read came
  std::vector<char> fileBlock_;  // a block of a file sent from disk
};

// Marks a transfer as the one its session runs, for as long as it runs: the notifications of
// Async move its blocks, and the wait for an active data connection reads the reply owed to
// its command.
class TFtpRunning {
 public:
  TFtpRunning(T_FTP& ftp, TFtpDataConnection& data, TFtpBlocks& blocks);
  ~TFtpRunning();
  TFtpRunning(const TFtpRunning&) = delete;
  TFtpRunning& operator=(const TFtpRunning&) = delete;

  TFtpDataConnection& Data;
  TFtpBlocks& Blocks;
  std::optional<TFtpControl::TTicket> Command;  // the transfer command, its reply owed

  // Once the data have moved, before the final reply is read: the first commands of the
  // transfer that next names (if any) go now, for it to take (TFtpControl::TakeAhead).
  void SendNextAhead(const TNextTransferQuery& next);

 private:
  T_FTP& ftp_;
  TFtpRunning* outer_;
};
