#include "net/ftp_data.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/ftp.h"
#include "net/ftp_reply.h"
#include "net/ip_misc.h"
#include "net/socket_error.h"
#include "platform/files.h"

namespace {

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

TFtpDataConnection::TFtpDataConnection(T_FTP& ftp) : ftp_(ftp), socket_(ftp.Transfer.DataSocket) {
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
  return PeerAddressV6Of(ftp_.Connection.Socket, peer6) ? "EPSV" : "PASV";
}

void TFtpDataConnection::ConnectPassive(const TFtpReply& reply) {
  TIPv6Address peer6{};
  const bool v6 = PeerAddressV6Of(ftp_.Connection.Socket, peer6);
  const int expected = v6 ? 229 : 227;
  ftp_.Last.ReplyCode = reply.Code;
  ftp_.Last.ReplyText = reply.Text;
  if (reply.Code != expected) throw EProtocolError("FTP", reply.Code, reply.Text);
  const bool connected = ftp_.Connection.Connected;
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
    const TIPAddress peer = PeerAddressOf(ftp_.Connection.Socket);
    if (peer != kNoAddress && address != peer) {
      ftp_.Trace("     PASV odpoved uvadi adresu " + AddressToText(address) +
                     ", datove spojeni jde na adresu serveru " + AddressToText(peer),
                 3);
      address = peer;
    }
    ftp_.Connection.IPAddress = address;
    socket_ = ftp_.CreateSocket();
    if (socket_ == -1) ftp_.RaiseSocketError("PASV");
    Register();
    ftp_.connect_Socket(socket_, port, address);
  } catch (const EProtocolError&) {
    throw;
  } catch (const ETcpIpError& e) {
    // The server's reply to the transfer command tells why. A reset of the data connection
    // (a listener closed as the connection came) says nothing of the control connection.
    ftp_.Connection.Connected = connected;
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
  ftp_.Transfer.DataPort = 0;
  TIPv6Address local6{};
  if (LocalAddressV6Of(ftp_.Connection.Socket, local6)) {
    ftp_.ListenSocketV6(socket_, ftp_.Transfer.DataPort, local6);
    if (socket_ == -1) ftp_.RaiseSocketError("listening on socket");
    Register();
    return "EPRT " + EprtArgument(local6, ftp_.Transfer.DataPort);
  }
  TIPAddress local = LocalAddressOf(ftp_.Connection.Socket);
  if (local == kNoAddress) local = LocalAddress();
  ftp_.ListenSocket(socket_, ftp_.Transfer.DataPort, local);
  if (socket_ == -1) ftp_.RaiseSocketError("listening on socket");
  Register();
  return "PORT " + PortArgument(local, ftp_.Transfer.DataPort);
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
    if (ftp_.login_.dataTls) ftp_.StartTls(socket_, ftp_.login_.tlsHost, ftp_.Connection.Socket);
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
    if (ftp_.Transfer.ForcedAbort) throw EProtocolError("FTP", 0, "Násilně přerušeno");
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

// A file kept on disk is sent through a small block that stays in the processor's cache
// between the read and the send (kFtpFileBlockSize), which keeps pace with the receiving side
// better than handing the socket the file's cached pages. Under a speed limit a block is what
// the rate lets pass in a tenth of a second. A file that ends before the size it had when opened
// was cut short meanwhile: what the server got is not the file, and the upload fails (the data
// connection is then reset).
int TFtpDataConnection::SendFileBlock(TFtpBlocks& blocks) {
  if (fileBlock_.empty()) fileBlock_.resize(kFtpFileBlockSize);
  TMemoryStream& source = *blocks.Data;
  const std::size_t from = source.Position();
  const std::size_t most = ftp_.RateBlock(fileBlock_.size());
  ssize_t n;
  do {
    n = ::pread(source.FileDescriptor(), fileBlock_.data(), most, static_cast<off_t>(from));
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw EFileError("Read error on file " + source.FilePath());
  if (n == 0) {
    if (from < source.ExpectedSize())
      throw EFileError("Soubor " + source.FilePath() + " se během odesílání zkrátil z " +
                       std::to_string(source.ExpectedSize()) + " na " + std::to_string(from) +
                       " bajtů");
    return 0;
  }
  ftp_.SendBuffer(socket_, fileBlock_.data(), static_cast<int>(n));
  source.SetPosition(from + static_cast<std::size_t>(n));
  return static_cast<int>(n);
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

void TFtpRunning::SendNextAhead(const TNextTransferQuery& next) {
  const std::optional<long long> roundTrip = ftp_.control_.RoundTripUs();
  if (!next || !roundTrip || *roundTrip < ftp_.Limits.AheadMinRoundTripMs * 1000LL) return;
  const std::optional<TNextTransfer> following = next();
  if (!following || following->RemotePath.empty()) return;
  const std::vector<std::string> lines = AheadCommandsOf(*following, Data.PassiveCommand());
  ftp_.control_.SendAhead(following->Upload, following->RemotePath, lines,
                          lines.back().starts_with("RETR "));
}
