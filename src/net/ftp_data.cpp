#include "net/ftp_data.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "net/ftp.h"
#include "net/ftp_reply.h"
#include "net/ip_misc.h"
#include "net/socket_error.h"
#include "platform/files.h"
#include "platform/tick.h"

namespace {

// Keeps a socket non-blocking for as long as a block is handed to it from a file: sendfile has
// no flag of its own for it, and the waits are the caller's polls, as for every other send.
class TNonBlocking {
 public:
  explicit TNonBlocking(int socket) : socket_(socket), flags_(::fcntl(socket, F_GETFL, 0)) {
    if (flags_ >= 0 && !(flags_ & O_NONBLOCK)) ::fcntl(socket_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~TNonBlocking() {
    if (flags_ >= 0 && !(flags_ & O_NONBLOCK)) ::fcntl(socket_, F_SETFL, flags_);
  }
  TNonBlocking(const TNonBlocking&) = delete;
  TNonBlocking& operator=(const TNonBlocking&) = delete;

 private:
  int socket_;
  int flags_;
};

// Keeps SIGPIPE from ending the program while sendfile writes to a connection the peer may
// have reset (send has MSG_NOSIGNAL for it; sendfile has nothing). A signal raised meanwhile
// is taken before the mask is restored; the call's EPIPE reports the reset.
class TNoSigPipe {
 public:
  TNoSigPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~TNoSigPipe() {
    if (!sigismember(&old_, SIGPIPE)) {
      sigset_t pending;
      sigemptyset(&pending);
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        const timespec now{0, 0};
        sigtimedwait(&pipe_, nullptr, &now);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  TNoSigPipe(const TNoSigPipe&) = delete;
  TNoSigPipe& operator=(const TNoSigPipe&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
};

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

}  // namespace

TFtpDataConnection::TFtpDataConnection(T_FTP& ftp) : ftp_(ftp), socket_(ftp.DataSocket) {
  ftp_.Close_Socket(socket_);
}

TFtpDataConnection::~TFtpDataConnection() {
  Close();
}

bool TFtpDataConnection::Open() const {
  return socket_ != -1;
}

void TFtpDataConnection::Close() {
  ftp_.Close_Socket(socket_);
}

void TFtpDataConnection::Register() {
  if (ftp_.AsyncData() && socket_ != -1)
    ftp_.AsyncSelect(socket_, WM_SOCKET_DATA,
                     FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
}

std::string TFtpDataConnection::PassiveCommand() const {
  TIPv6Address peer6{};
  return PeerAddressV6Of(ftp_.ControlSocket, peer6) ? "EPSV" : "PASV";
}

void TFtpDataConnection::ConnectPassive(const TFtpReply& reply) {
  TIPv6Address peer6{};
  const bool v6 = PeerAddressV6Of(ftp_.ControlSocket, peer6);
  const int expected = v6 ? 229 : 227;
  ftp_.ReplyCode = reply.Code;
  ftp_.ReplyText = reply.Text;
  if (reply.Code != expected) throw EProtocolError("FTP", reply.Code, reply.Text);
  const bool connected = ftp_.Connected;
  try {
    if (v6) {
      // Over IPv6: EPSV names only a port, and the data connection goes to the control peer.
      std::uint16_t port = 0;
      if (!ParseEpsvReply(reply.Text, port)) throw EProtocolError("FTP", reply.Code, reply.Text);
      socket_ = ftp_.CreateSocketV6();
      if (socket_ == -1) ftp_.RaiseSocketError("EPSV");
      Register();
      ftp_.connect_SocketV6(socket_, port, peer6);
      return;
    }
    TIPAddress address;
    std::uint16_t port;
    if (!ParsePasvReply(reply.Text, address, port))
      throw EProtocolError("FTP", reply.Code, reply.Text);
    // The reply may name any machine; a data connection is only ever opened to the server
    // this control connection talks to.
    const TIPAddress peer = PeerAddressOf(ftp_.ControlSocket);
    if (peer != kNoAddress && address != peer) {
      ftp_.Trace("     PASV odpoved uvadi adresu " + AddressToText(address) +
                     ", datove spojeni jde na adresu serveru " + AddressToText(peer),
                 3);
      address = peer;
    }
    ftp_.IPAddress = address;
    socket_ = ftp_.CreateSocket();
    if (socket_ == -1) ftp_.RaiseSocketError("PASV");
    Register();
    ftp_.connect_Socket(socket_, port, address);
  } catch (const EProtocolError&) {
    throw;
  } catch (const ETcpIpError& e) {
    // The server's reply to the transfer command tells why. A reset of the data connection
    // (a listener closed as the connection came) says nothing of the control connection.
    ftp_.Connected = connected;
    ftp_.Close_Socket(socket_);
    const auto* socketError = dynamic_cast<const ESocketError*>(&e);
    refused_ = std::make_exception_ptr(
        EDataConnectionError("Datové spojení se serverem nelze navázat: " + e.Message(),
                             socketError ? socketError->ErrorCode : LastSocketError()));
    ftp_.Trace("     Datove spojeni odmitnuto; rozhodne odpoved serveru", 3);
  }
}

void TFtpDataConnection::RethrowRefusal() const {
  if (refused_) std::rethrow_exception(refused_);
  throw EDataConnectionError("Datové spojení se serverem nebylo navázáno", 0);
}

std::string TFtpDataConnection::Listen() {
  ftp_.DataPort = 0;
  TIPv6Address local6{};
  if (LocalAddressV6Of(ftp_.ControlSocket, local6)) {
    ftp_.ListenSocketV6(socket_, ftp_.DataPort, local6);
    if (socket_ == -1) ftp_.RaiseSocketError("listening on socket");
    Register();
    return "EPRT " + EprtArgument(local6, ftp_.DataPort);
  }
  TIPAddress local = LocalAddressOf(ftp_.ControlSocket);
  if (local == kNoAddress) local = LocalAddress();
  ftp_.ListenSocket(socket_, ftp_.DataPort, local);
  if (socket_ == -1) ftp_.RaiseSocketError("listening on socket");
  Register();
  return "PORT " + PortArgument(local, ftp_.DataPort);
}

// In active mode the server's connection replaces the listening socket; passive mode has
// nothing to accept. A data connection that is not there closes the listening socket too.
void TFtpDataConnection::Establish() {
  if (ftp_.AsyncData()) return;
  if (socket_ == -1) RethrowRefusal();
  try {
    const int accepted = ftp_.AcceptConnection(socket_);
    if (accepted != -1) {
      ftp_.Close_Socket(socket_);
      socket_ = accepted;
    }
    if (ftp_.dataTls_) ftp_.StartTls(socket_, ftp_.tlsHost_, ftp_.ControlSocket);
  } catch (...) {
    Close();
    throw;
  }
}

void TFtpDataConnection::AcceptNotified() {
  const int accepted = ftp_.AcceptConnection(socket_);
  if (accepted == -1) return;
  ftp_.Close_Socket(socket_);
  socket_ = accepted;
  Register();
}

bool TFtpDataConnection::ReadChunk(TFtpBlocks& blocks) {
  if (socket_ == -1 || blocks.Data == nullptr) return false;
  TFlagGuard guard(ftp_.inChunk_);
  TMemoryStream& into = *blocks.Data;
  int n = 0;
  // A file is received in place at the end of the stream: a copy through Buffer would cost
  // as much as the receive itself.
  const bool inPlace = into.Position() == into.Size();
  // Within the room already there (a download reserves the announced size) while it lasts.
  const auto most = ftp_.RateBlock(kFtpBlockSize);
  int room =
      static_cast<int>(into.SpareCapacity() > 0 ? std::min(into.SpareCapacity(), most) : most);
  // Past a bound, one byte is enough to tell that the server sent too much.
  if (blocks.Bound != TRemoteClient::kNoBound)
    room = static_cast<int>(std::min<long long>(room, blocks.Bound - blocks.Received() + 1));
  char* const block = inPlace ? into.AppendSpace(room) : ftp_.Buffer.data();
  ftp_.read_var(socket_, block, n, inPlace ? room : std::min(room, kBufferSize));
  if (n > 0) {
    if (blocks.Bound != TRemoteClient::kNoBound && blocks.Received() + n > blocks.Bound)
      throw ELimitExceeded("Server poslal víc než " + std::to_string(blocks.Bound) + " bajtů " +
                           blocks.BoundReason + "; stahování se ruší.");
    if (inPlace)
      into.Append(static_cast<std::size_t>(n));
    else
      into.Write(ftp_.Buffer.data(), n);
    ftp_.ProcessMessages();
    if (ftp_.ForcedAbort) throw EProtocolError("FTP", 0, "Násilně přerušeno");
  } else {
    ended_ = true;
    // Without the peer's end of TLS the data may have been cut off on the way.
    if (n == 0 && ftp_.EndedUncleanly(socket_))
      throw EConnectionError("Zabezpečené datové spojení skončilo bez řádného ukončení TLS; " +
                             std::string("přenos mohl být přerušen."));
    if (n == 0) ftp_.AnswerTlsEnd(socket_);
    // The server reports the transfer only once its end of the data connection is closed on
    // both sides: proftpd waits for the client's close (up to its linger time, 10 s) before
    // it sends the final reply. The connection has nothing more to give; it is closed here.
    Close();
  }
  Moved(blocks, n);
  return n > 0;
}

void TFtpDataConnection::Moved(TFtpBlocks& blocks, int bytes) {
  if (bytes > 0) blocks.Moved += bytes;
  if (blocks.Progress) blocks.Progress->BlockMoved(bytes);
  ftp_.KeepToTheRate(bytes);
}

bool TFtpDataConnection::SendChunk(TFtpBlocks& blocks, int& n) {
  n = 0;
  if (socket_ == -1 || blocks.Data == nullptr) return false;
  TFlagGuard guard(ftp_.inChunk_);
  TMemoryStream& source = *blocks.Data;
  if (source.FileDescriptor() >= 0) {
    n = SendFileBlock(blocks);
  } else {
    // Sent in place from the stream, without a copy through Buffer.
    n = static_cast<int>(
        std::min(source.Size() - source.Position(), ftp_.RateBlock(kFtpBlockSize)));
    if (n > 0) {
      ftp_.SendBuffer(socket_, source.Current(), n);
      source.SetPosition(source.Position() + n);
    }
  }
  Moved(blocks, n);
  return n > 0;
}

// A file kept on disk goes to a plain connection straight from the file (sendfile: no copy
// through this program), and to a protected one through a block read from it. A file that ends
// before the size it had when opened was cut short meanwhile: what the server got is not the
// file, and the upload fails (the data connection is then reset). Under a speed limit a block
// is what the rate lets pass in a tenth of a second, whichever way it goes.
int TFtpDataConnection::SendFileBlock(TFtpBlocks& blocks) {
  TMemoryStream& source = *blocks.Data;
  const std::size_t from = source.Position();
  const std::size_t most = ftp_.RateBlock(kFtpBlockSize);
  const std::size_t n = !ftp_.IsSecured(socket_) && sendFile_ ? SendFromFile(source, from, most)
                                                              : ReadAndSend(source, from, most);
  if (n == 0) {
    if (from < source.ExpectedSize())
      throw EFileError("Soubor " + source.FilePath() + " se během odesílání zkrátil z " +
                       std::to_string(source.ExpectedSize()) + " na " + std::to_string(from) +
                       " bajtů");
    return 0;
  }
  source.SetPosition(from + n);
  return static_cast<int>(n);
}

std::size_t TFtpDataConnection::ReadAndSend(TMemoryStream& source, std::size_t from,
                                            std::size_t most) {
  if (fileBlock_.size() < most) fileBlock_.resize(most);
  ssize_t n;
  do {
    n = ::pread(source.FileDescriptor(), fileBlock_.data(), most, static_cast<off_t>(from));
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw EFileError("Read error on file " + source.FilePath());
  if (n > 0) ftp_.SendBuffer(socket_, fileBlock_.data(), static_cast<int>(n));
  return static_cast<std::size_t>(n);
}

// Up to most bytes from the file at from, as SendBuffer sends a block: only what the socket
// takes without blocking, a short poll for room between, the messages pumped, a stop request
// and the send limit kept, and the block's trace line once it is sent. A file system that
// cannot hand its pages to a socket leaves the file to ReadAndSend (sendFile_ off) before any
// byte went.
std::size_t TFtpDataConnection::SendFromFile(TMemoryStream& source, std::size_t from,
                                             std::size_t most) {
  const auto start = std::chrono::steady_clock::now();
  const TNonBlocking nonBlocking(socket_);
  const TNoSigPipe noSigPipe;
  auto offset = static_cast<off_t>(from);
  std::size_t sent = 0;
  for (;;) {
    if (ftp_.Konec) throw ETcpIpError("Přerušeno uživatelem");
    bool full = false;
    while (sent < most) {
      const ssize_t n = ::sendfile(socket_, source.FileDescriptor(), &offset, most - sent);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          full = true;
          break;
        }
        if (sent == 0 && (errno == EINVAL || errno == ENOSYS)) {
          sendFile_ = false;
          return ReadAndSend(source, from, most);
        }
        if (errno == EIO) throw EFileError("Read error on file " + source.FilePath());
        RecordSocketError(errno);
        ftp_.RaiseSocketError("Při odesílání dat");
      }
      if (n == 0) break;  // the file's end
      sent += static_cast<std::size_t>(n);
    }
    if (!full) {
      if (sent == 0) return 0;
      ftp_.ProcessMessages();
      if (ftp_.OnTrace)
        ftp_.Trace(
            "Sent " + std::to_string(sent) + " bytes on socket ID " + std::to_string(socket_), 2);
      return sent;
    }
    pollfd p{socket_, POLLOUT, 0};
    const int r = ::poll(&p, 1, std::max(1, ftp_.Limits.PollMicroseconds / 1000));
    if (r < 0 && errno != EINTR) {
      RecordSocketError(errno);
      ftp_.RaiseSocketError("při odesílání dat");
    }
    ftp_.ProcessMessages();
    if (r > 0 && !(p.revents & POLLOUT) && (p.revents & POLLERR))
      throw ESocketError("Chybový stav socketu", socket_);
    if (MsSince(start) > ftp_.Limits.SendMs) throw ETCPIPTimeout("Timeout při odesílání dat.");
  }
}

void TFtpDataConnection::EndSending() {
  if (socket_ == -1) return;
  ftp_.EndSending(socket_);
  ::shutdown(socket_, SHUT_WR);
}

void TFtpDataConnection::CloseLingering() {
  ftp_.Close_Socket_Linger(socket_);
}

void TFtpDataConnection::Reset() {
  ftp_.Close_Socket_Linger(socket_, 0);
}

TFtpRunning::TFtpRunning(T_FTP& ftp, TFtpDataConnection& data, TFtpBlocks& blocks)
    : Data(data), Blocks(blocks), ftp_(ftp), outer_(ftp.running_) {
  ftp_.running_ = this;
}

TFtpRunning::~TFtpRunning() {
  ftp_.running_ = outer_;
}
