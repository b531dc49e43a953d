/*
 * Carries TCP connections, plain or under TLS, behind calls that look blocking but are loops of
 * short polls. Between polls the loops run ProcessMessages, which may call handlers that use this
 * same object, and they look at Konec and a time limit. Login resolves the host and connects,
 * read_var and SendBuffer move bytes through Receive and SendNow, and Action gathers a whole
 * stream. The TLS channels are kept in a map by socket number, so a channel has to be dropped
 * before its socket is closed. Socket errors are recorded first and then thrown by
 * RaiseSocketError, which reads the recorded one.
 */
#include "net/tcpip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/tick.h"

namespace {

using Clock = std::chrono::steady_clock;

// One poll of one socket; the revents, or -1 when the poll itself failed (errno is set).
int PollOne(int socket, short events, int microseconds) {
  pollfd p{socket, events, 0};
  // Split into whole seconds and nanoseconds: 1500000 microseconds give 1 s and 500000000 ns.
  timespec slice{microseconds / 1000000, (microseconds % 1000000) * 1000L};
  int r = ppoll(&p, 1, &slice, nullptr);
  // A signal counts as a pass without events; the callers loop and poll again.
  if (r < 0) return errno == EINTR ? 0 : -1;
  // The system reports a closed descriptor as a successful poll, so it is turned into an error
  // here; otherwise the wait loops would spin on it.
  if (r > 0 && (p.revents & POLLNVAL)) {
    errno = EBADF;
    return -1;
  }
  return r == 0 ? 0 : p.revents;
}

// The flags are read first so that the other ones survive. A failure leaves the socket as it was.
void SetBlocking(int socket, bool blocking) {
  int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0) return;
  fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// The port is given in host order and converted; the address is stored as it is, so it must
// already be in network order.
sockaddr_in MakeAddress(TIPAddress address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = address;
  return a;
}

sockaddr_in6 MakeAddressV6(const TIPv6Address& address, std::uint16_t port) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  std::memcpy(&a.sin6_addr, address.data(), address.size());
  return a;
}

const char* kReadAbortTrace = "     tcpip.read_var -> ukonceno cteni prikazem Konec";

}  // namespace

T_TcpIp::T_TcpIp() : Buffer(kBufferSize) {}

// Closing the socket writes a trace, so the handler is removed first and is not called for an
// object being destroyed.
T_TcpIp::~T_TcpIp() {
  Events.OnTrace = nullptr;
  if (Connection.Socket != -1) T_TcpIp::Logout();
}

// Port 0 on return means that none was written, and Login then uses Peer.ConnectPort. "[::1]:2121"
// gives "::1" and 2121, "host:21" gives "host" and 21, and "::1" stays whole with port 0.
void T_TcpIp::SplitHostPort(const std::string& hostname, std::string& host, std::uint16_t& port) {
  host = hostname;
  port = 0;
  std::string digits;
  if (hostname.starts_with("[")) {
    // "[IPv6 address]" or "[IPv6 address]:port"
    const auto close = hostname.find(']');
    // Without the closing bracket the whole text stays the host name, and looking it up decides.
    if (close == std::string::npos) return;
    host = hostname.substr(1, close - 1);
    if (close + 1 == hostname.size()) return;
    if (hostname[close + 1] != ':')
      throw ETcpIpError("Chybná adresa " + hostname + " (za \"]\" smí být jen \":\" a port)");
    digits = hostname.substr(close + 2);
  } else {
    const auto colon = hostname.find(':');
    // No port written; several colons are a bare IPv6 address, which carries no port.
    if (colon == std::string::npos || hostname.find(':', colon + 1) != std::string::npos) return;
    host = hostname.substr(0, colon);
    digits = hostname.substr(colon + 1);
  }
  // A colon with nothing after it, as in "host:", counts as no port.
  if (digits.empty()) return;
  // Told apart from a name that cannot be found: the operator mistyped the port, not the host.
  const bool number = digits.size() <= 5 && std::all_of(digits.begin(), digits.end(), [](char c) {
                        return c >= '0' && c <= '9';
                      });
  // At most five digits get this far, so the largest value is 99999 and the conversion cannot
  // overflow. Anything else becomes -1 and fails the range check below.
  const int value = number ? std::stoi(digits) : -1;
  if (value == 0) return;  // ":0" names no port, as in the other addresses of the settings
  if (value < 1 || value > 65535)
    throw ETcpIpError("Chybné číslo portu '" + digits + "' v adrese " + hostname +
                      " (povoleno 1 až 65535)");
  port = static_cast<std::uint16_t>(value);
}

// Handlers run from here may read, send or close sockets of this object, so a caller must expect
// shared state such as Connection and Konec to differ afterwards.
void T_TcpIp::ProcessMessages() {
  if (Events.Pump) Events.Pump();
  DeliverNotifications();
}

void T_TcpIp::AsyncSelect(int socket, unsigned msg, unsigned events) {
  notices_.Select(socket, msg, events);
}

void T_TcpIp::DeliverNotifications() {
  // A handler may read another socket to its end, which sets the shared AtEnd. The value is put
  // back on both ways out, so the interrupted read does not take that end for its own.
  const bool atEnd = Connection.AtEnd;
  try {
    notices_.Deliver(
        [this](int socket) {
          // Bytes already held by the TLS channel do not show in a poll of the socket, so they are
          // asked for separately.
          const TTlsChannel* tls = TlsOf(socket);
          return tls != nullptr && tls->Pending();
        },
        [this](TMessage& m) { WndProc(m); });
  } catch (...) {
    Connection.AtEnd = atEnd;
    throw;
  }
  Connection.AtEnd = atEnd;
}

// Sets the flag that the notification wait in read_var is looping on.
void T_TcpIp::WndProc(TMessage& message) {
  if (message.Msg == WM_SOCKET_CONTROL && message.Event == FD_READ) Connection.ReadNotified = true;
}

// An error or a hang-up counts as readable too, since a read then returns at once and tells what
// happened. Data pending in the TLS channel answers without a poll.
bool T_TcpIp::ReadableWithin(int socket, int microseconds) {
  if (socket == -1) return false;
  if (const TTlsChannel* tls = TlsOf(socket); tls && tls->Pending()) return true;
  int revents = PollOne(socket, POLLIN, microseconds);
  return revents > 0 && (revents & (POLLIN | POLLERR | POLLHUP));
}

int T_TcpIp::CreateSocket() {
  return CreateSocketOf(AF_INET);
}

int T_TcpIp::CreateSocketV6() {
  return CreateSocketOf(AF_INET6);
}

// Failure is reported by -1 and the recorded error, not by an exception. The close-on-exec flag
// keeps the socket out of programs started from this one.
int T_TcpIp::CreateSocketOf(int family) {
  int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    RecordSocketError(errno);
    return -1;
  }
  return s;
}

// A socket that cannot be created leaves -1 here without an exception, because connect_Socket
// passes over it; the caller has to check, as Login does.
void T_TcpIp::OpenConnection(int& socket, std::uint16_t port, TIPAddress address) {
  Close_Socket(socket);
  socket = CreateSocket();
  connect_Socket(socket, port, address);
}

void T_TcpIp::connect_Socket(int& socket, std::uint16_t port, TIPAddress address) {
  if (socket == -1) return;
  sockaddr_in a = MakeAddress(address, port);
  ConnectTo(socket, reinterpret_cast<sockaddr*>(&a), sizeof a, port, AddressToText(address));
}

void T_TcpIp::connect_SocketV6(int& socket, std::uint16_t port, const TIPv6Address& address) {
  if (socket == -1) return;
  sockaddr_in6 a = MakeAddressV6(address, port);
  ConnectTo(socket, reinterpret_cast<sockaddr*>(&a), sizeof a, port, AddressV6ToText(address));
}

void T_TcpIp::ConnectTo(int& socket, const sockaddr* address, unsigned length, std::uint16_t port,
                        const std::string& shown) {
  int r;
  do {
    r = ::connect(socket, address, length);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    Trace("Opened output socket " + std::to_string(port) + " to host " + shown +
              " successfully; ID " + std::to_string(socket),
          2);
    return;
  }
  // Taken before anything else runs, because closing and tracing may change errno. It is recorded
  // again after them, just before the throw that reads it.
  int err = WsaErrorFromErrno(errno);
  if (err == WSAEWOULDBLOCK) return;  // a non-blocking socket completes later
  Close_Socket(socket);
  Trace("Failed to open output socket " + std::to_string(port) + " to host " + shown, 2);
  SetLastSocketError(err);
  RaiseSocketError();
}

void T_TcpIp::ListenSocket(int& socket, std::uint16_t& port, TIPAddress address) {
  Close_Socket(socket);
  socket = CreateSocket();
  if (socket == -1) return;
  sockaddr_in a = MakeAddress(address, port);
  ListenOn(socket, port, reinterpret_cast<sockaddr*>(&a), sizeof a, AddressToText(address));
}

void T_TcpIp::ListenSocketV6(int& socket, std::uint16_t& port, const TIPv6Address& address) {
  Close_Socket(socket);
  socket = CreateSocketV6();
  if (socket == -1) return;
  sockaddr_in6 a = MakeAddressV6(address, port);
  ListenOn(socket, port, reinterpret_cast<sockaddr*>(&a), sizeof a, AddressV6ToText(address));
}

// The two failures differ: a failed bind returns quietly with socket at -1, a failed listen
// throws. In both the socket is closed.
void T_TcpIp::ListenOn(int& socket, std::uint16_t& port, sockaddr* address, unsigned length,
                       const std::string& shown) {
  if (::bind(socket, address, length) != 0) {
    int err = RecordSocketError(errno);
    Trace("Failed to bind socket " + std::to_string(port) + " for local ip " + shown +
              "with error number " + std::to_string(err),
          2);
    Close_Socket(socket);
    return;
  }
  Trace("Bound to socket " + std::to_string(port) + " for local ip " + shown, 2);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // With port 0 the system picks a free one at bind; the number is read back so that the caller
  // can tell it to the other side.
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
    port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  if (::listen(socket, 2) != 0) {
    const int err = WsaErrorFromErrno(errno);
    Trace("Failed to set input socket " + std::to_string(port) + " to listening mode", 2);
    Close_Socket(socket);
    SetLastSocketError(err);
    RaiseSocketError("listening on socket");
  }
  Trace("Set input socket " + std::to_string(port) + " to listening mode sucessfully; ID " +
            std::to_string(socket),
        2);
}

// AcceptConnection calls this once in each waiting pass, after the messages; here it adds nothing.
void T_TcpIp::AcceptWaitPass() {}

// The listening socket is made non-blocking for the wait, so that accept returns at once and the
// loop can handle messages, a stop request and the limit. The result is the new socket, or -1 when
// the socket is not listening; other ends of the wait are exceptions.
int T_TcpIp::AcceptConnection(int listening, TIPAddress* peer) {
  SetBlocking(listening, false);
  // A guard object, so that blocking mode comes back on the returns and the exceptions alike.
  struct RestoreBlocking {
    int s;
    ~RestoreBlocking() { SetBlocking(s, true); }
  } restore{listening};
  Trace("     Cekam na prichozi datove spojeni na socketu " + std::to_string(listening), 3);
  auto start = Clock::now();
  for (;;) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int s = ::accept4(listening, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (s >= 0) {
      Trace("Incoming connection found on socket ID " + std::to_string(listening) +
                "; generated socket ID " + std::to_string(s),
            2);
      SetBlocking(s, true);
      // The peer type holds IPv4 only; a peer of another family is given as kNoAddress.
      if (peer)
        *peer = a.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&a)->sin_addr.s_addr
                                       : kNoAddress;
      return s;
    }
    int err = WsaErrorFromErrno(errno);
    // A signal, or a peer that gave up before it was accepted, says nothing about the next
    // connection, so accept is tried again.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (err == WSAEINVAL) return -1;  // not listening: a passive data connection
    if (err != WSAEWOULDBLOCK) {
      SetLastSocketError(err);
      Trace("No incoming connection found on socket ID " + std::to_string(listening) +
                ", socket error #" + std::to_string(err) + ".",
            2);
      RaiseSocketError("čekání na příchozí datové spojení, ERR=" + std::to_string(err));
    }
    ProcessMessages();
    AcceptWaitPass();
    if (Konec) throw ETcpIpError("Přerušeno uživatelem");
    // Checked after the accept, so a connection that is already waiting is taken even when the
    // limit has run out.
    if (MsSince(start) > Limits.AcceptMs) {
      Trace("timeout pri cekani na prichozi socket. Pocet pruchodu = 1", 2);
      throw ETCPIPTimeout("Vypršel timeout při čekání na příchozí datové spojení.");
    }
    // The result is not needed: the poll only shortens the wait when a connection comes, and the
    // next accept decides.
    PollOne(listening, POLLIN, Limits.PollMicroseconds);
  }
}

// The poll loop of read_var: true when the socket became readable, false when the wait
// ended without (a stop request, or one poll only when reads do not wait).
bool T_TcpIp::WaitReadable(int socket) {
  // ReadTimeout is in seconds, so 30 becomes 30000 ms; zero or less selects the default. The time
  // starts anew with each call, so it limits silence and not the whole read.
  const long long idleMs =
      Reading.ReadTimeout > 0 ? Reading.ReadTimeout * 1000LL : Limits.DefaultIdleMs;
  const auto idleStart = Clock::now();
  int passes = 0;
  const short events = ReadEvents(socket);
  for (;;) {
    int revents = PollOne(socket, events, Limits.PollMicroseconds);
    if (revents < 0) {
      RecordSocketError(errno);
      RaiseSocketError("při čtení");
    }
    const bool readable = revents & (events | POLLHUP | POLLERR);
    if (revents & POLLERR) Trace("socket error while waiting for incoming socket", 2);
    ++passes;
    // Messages are handled even when data has come. Readable data is then reported ahead of a stop
    // request, which read_var looks at before its next round.
    ProcessMessages();
    if (readable) return true;
    if (Konec) {
      Trace(kReadAbortTrace, 3);
      return false;
    }
    if (!Reading.CekatNaSocket) return false;
    if (MsSince(idleStart) >= idleMs) {
      Trace("timeout pri cekani na vstupni data. Pocet pruchodu = " + std::to_string(passes), 2);
      throw ETCPIPTimeout("Vypršel timeout při čtení. Nelze přijímat data ze zásuvky " +
                          std::to_string(socket));
    }
  }
}

// On return count is above zero for data, 0 at the end of the stream with AtEnd set, and -1 when a
// stop request ended the read. Errors and time limits are thrown. The buffer may be null: the
// bytes are then read and discarded.
void T_TcpIp::read_var(int socket, char* buffer, int& count, int size) {
  // Only this read looks ahead; reads of notification handlers inside its waits take data.
  const int flags = recvFlags_;
  // Cleared at once, so the look-ahead asked for by read_line holds for one call and cannot leak
  // into a handler's read.
  recvFlags_ = 0;
  std::vector<char> scratch;
  if (buffer == nullptr) {
    // At least one byte, so that the scratch buffer has an address even for a size of zero.
    scratch.resize(size > 0 ? size : 1);
    buffer = scratch.data();
  }
  count = -1;
  auto start = Clock::now();
  do {
    if (Konec) {
      Trace(kReadAbortTrace, 3);
      count = -1;
      return;
    }
    // This limit covers the whole call, however many separate waits it takes.
    if (MsSince(start) > Limits.ReadCallMs) {
      Trace("     tcpip.read_var -> ukonceno cteni vyprsenim timeoutu", 3);
      throw ETCPIPTimeout("Čtení ukončeno vypršením timeoutu");
    }
    // Data that is already there is taken without a poll first: a transfer's blocks then
    // cost one system call each.
    ssize_t n = Receive(socket, buffer, size, flags, false);
    // Only "nothing there yet" and a signal lead to the wait. Data, the end of the stream and real
    // errors are already the outcome, and the second receive is skipped.
    const bool received = n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    bool readable = false;
    if (!received) readable = WaitReadable(socket);
    int err;
    if (received || readable) {
      while (!received && (n = Receive(socket, buffer, size, flags, true)) < 0 && errno == EINTR) {
      }
      count = static_cast<int>(n);
      // The error is recorded before the messages are handled, since handlers may overwrite errno.
      err = n < 0 ? RecordSocketError(errno) : 0;
    } else {
      count = -1;
      err = LastSocketError();
    }
    ProcessMessages();
    if (count > 0) {
      // A read of another socket may have seen its end meanwhile; this one goes on.
      Connection.AtEnd = false;
      return;
    }
    if (err != 0 && err != WSAEWOULDBLOCK) {
      SetLastSocketError(err);
      RaiseSocketError("čtení dat");
    }
    // Reached when the socket polled readable but gave no bytes, as with a TLS record that is
    // still incomplete.
    if (err == WSAEWOULDBLOCK && Reading.WaitForNotify) {
      Trace("     tcpip.read_var -> zacina cekaci smycka", 3);
      // Cleared before the wait, so that only a notice arriving from now on ends it. NotifyPasses
      // bounds the wait, and the outer loop then tries the read again.
      Connection.ReadNotified = false;
      int waits = 0;
      while (!Connection.ReadNotified && waits < Limits.NotifyPasses) {
        if (Konec) {
          Trace(kReadAbortTrace, 3);
          break;
        }
        ++waits;
        ProcessMessages();
        if (!Connection.ReadNotified) PollOne(socket, POLLIN, Limits.PollMicroseconds);
      }
      Trace("     tcpip.read_var -> skoncila cekaci smycka " + std::to_string(waits) + " pruchodu",
            3);
    }
    // No bytes and no error is the end of the stream; "would block" means only that nothing has
    // come yet, and the loop goes round.
    Connection.AtEnd = err != WSAEWOULDBLOCK;
  } while (!Connection.AtEnd && count <= 0);
}

// The bytes are looked at before they are taken, and only those up to the line feed are
// taken: what follows the line stays in the socket for the next reader (the next reply, a
// body read in blocks). One receive per line instead of one per byte.
void T_TcpIp::read_line(int socket, std::string& line) {
  // Emptied first and filled only when a line feed is found. A stop request, the time limit or the
  // end of data therefore returns an empty line, and a part already collected is dropped.
  line.clear();
  std::string collected;
  auto start = Clock::now();
  char chunk[512];
  for (;;) {
    if (Konec) {
      Trace("     tcpip.read_line: ukonceno cteni prikazem Konec", 3);
      return;
    }
    if (MsSince(start) > Limits.LineMs) {
      Trace("     tcpip.read_line: ukonceno cteni vyprsenim timeoutu", 3);
      return;
    }
    int n = 0;
    // Set before each call, because read_var clears it on entry.
    recvFlags_ = MSG_PEEK;
    read_var(socket, chunk, n, sizeof chunk);
    if (n > 0) {
      const void* lf = std::memchr(chunk, '\n', n);
      // With "ab\r\ncd" waiting, six bytes are seen and the feed is at index 3, so four are taken:
      // the line is "ab" and "cd" stays. Without a feed the whole chunk is taken and collecting
      // goes on.
      const int wanted = lf ? static_cast<int>(static_cast<const char*>(lf) - chunk) + 1 : n;
      ssize_t taken;
      do {
        taken = Receive(socket, chunk, wanted, 0, true);
      } while (taken < 0 && errno == EINTR);
      if (taken < 0) {
        RecordSocketError(errno);
        RaiseSocketError("čtení dat");
      }
      for (ssize_t i = 0; i < taken; ++i) {
        if (chunk[i] == '\n') {
          line = std::move(collected);
          return;
        }
        if (chunk[i] != '\r') collected.push_back(chunk[i]);
      }
      // Checked once per chunk without a feed, so the text may pass the limit by up to 512 bytes
      // before this throws. It keeps a server that sends no line feed from filling the memory.
      if (collected.size() > Limits.LineBytes)
        throw ELimitExceeded("Server poslal řádek delší než " + std::to_string(Limits.LineBytes) +
                             " bajtů (limit délky řádku); spojení se ukončuje.");
    }
    if (EndOfData(socket)) return;
  }
}

// Returns only when all bytes are handed over; any other end is an exception, after which part of
// the data may already be sent. A length of zero only handles the messages.
void T_TcpIp::SendBuffer(int socket, const char* data, int length) {
  auto start = Clock::now();
  int sent = 0;
  for (;;) {
    if (Konec) throw ETcpIpError("Přerušeno uživatelem");
    // Only what fits without blocking, so that a peer that stops reading cannot hold the
    // program beyond the send limit or past a stop request; a wait for room follows.
    while (sent < length) {
      ssize_t n = SendNow(socket, data + sent, length - sent);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        RecordSocketError(errno);
        RaiseSocketError("Při odesílání dat");
      }
      // A send may take just a part: if 4096 of 10000 bytes fit, the next one starts at 4096 with
      // 5904 left.
      sent += static_cast<int>(n);
    }
    if (sent >= length) {
      ProcessMessages();
      // Once per block of a transfer: the text is built only when someone reads it.
      if (Events.OnTrace)
        Trace("Sent " + std::to_string(length) + " bytes on socket ID " + std::to_string(socket),
              2);
      return;
    }
    // Asked again for each wait, since TLS may have to read before it can write.
    const short events = WriteEvents(socket);
    int revents = PollOne(socket, events, Limits.PollMicroseconds);
    if (revents < 0) {
      RecordSocketError(errno);
      RaiseSocketError("při odesílání dat");
    }
    ProcessMessages();
    // An error alone ends the send here. When the awaited event came with it, the next send is
    // tried and reports the exact cause.
    if (!(revents & events) && (revents & POLLERR))
      throw ESocketError("Chybový stav socketu", socket);
    // The limit runs from the start of the call, so it covers the whole buffer and not a single
    // wait.
    if (MsSince(start) > Limits.SendMs) throw ETCPIPTimeout("Timeout při odesílání dat.");
  }
}

void T_TcpIp::SendString(int socket, const std::string& text) {
  SendBuffer(socket, text.data(), static_cast<int>(text.size()));
}

// The line is passed without its ending. It is traced after sending, so a command that failed to
// go out is not traced as sent.
void T_TcpIp::SendCommand(const std::string& line) {
  SendString(Connection.Socket, line + "\r\n");
  Trace(line, 0);
}

// 0 is no socket, 1 not connected, 2 connected, 3 another error. Only the success of the call
// matters: an IPv6 address does not fit and is cut short, which does no harm to the answer.
int T_TcpIp::SocketState(int socket) {
  if (socket == -1) return 0;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&a), &len) == 0) return 2;
  return errno == ENOTCONN ? 1 : 3;
}

// AtEnd is one flag for the whole object, not one per socket; read_var sets it for the socket it
// read last.
bool T_TcpIp::EndOfData(int socket) {
  return Connection.AtEnd || SocketState(socket) != 2;
}

// On this system a close releases the handle whatever it reports, so it is never repeated
// (a repeat could close a handle that was handed out again in between).
void T_TcpIp::ReleaseSocket(int& socket) {
  // The TLS channel and the notices are kept by socket number, and the system may give that number
  // to a new socket right after the close. They are removed first, or the new socket would inherit
  // them.
  DropTls(socket);
  AsyncSelect(socket, WM_SOCKET_CONTROL, 0);
  AsyncSelect(socket, WM_SOCKET_DATA, 0);
  if (::close(socket) != 0 && errno != EBADF && errno != EINTR) RecordSocketError(errno);
}

void T_TcpIp::Close_Socket(int& socket) {
  if (socket == -1) return;
  // With lingering off, close returns at once and the system still sends what is queued.
  linger off{0, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  int handle = socket;
  // The TLS closing notice has to travel over the socket, so it goes out before the release.
  EndTls(socket, true);
  ReleaseSocket(socket);
  Trace("Closed socket ID " + std::to_string(handle), 2);
  socket = -1;
}

void T_TcpIp::Close_Socket_Linger(int& socket) {
  Close_Socket_Linger(socket, Limits.LingerSeconds);
}

void T_TcpIp::Close_Socket_Linger(int& socket, int seconds) {
  if (socket == -1) return;
  // With zero seconds close resets the connection and discards unsent data; with more it waits up
  // to that long for the data to go out.
  linger on{1, seconds};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &on, sizeof on);
  // A reset says the data is not complete; an orderly end says it is.
  EndTls(socket, seconds > 0);
  ReleaseSocket(socket);
  socket = -1;
}

// Reads the last recorded error, so the caller must record its own just before. After an aborted
// or reset connection Connected is cleared, and the next Action logs in again.
void T_TcpIp::RaiseSocketError(const std::string& operation) {
  int code = LastSocketError();
  if (code == WSAECONNABORTED || code == WSAECONNRESET) Connection.Connected = false;
  ThrowSocketError(code, operation);
}

void T_TcpIp::Login() {
  Konec = false;
  if (Connection.Connected) Logout();
  std::string host;
  std::uint16_t port;
  SplitHostPort(Peer.Hostname, host, port);
  Connection.PeerName = host;
  // Both names are replaced by the machine's own, and Peer.Hostname is rewritten to match with its
  // port kept: "local:2121" becomes that name followed by ":2121".
  if (host == "localhost" || host == "local") {
    host = LocalHostName();
    Peer.Hostname = port ? host + ":" + std::to_string(port) : host;
  }
  try {
    // Host and port are already split off, so a change of Peer.Hostname made by the handler does
    // not affect this login.
    if (Events.OnBeforeLogin) Events.OnBeforeLogin(*this, Peer.Hostname);
    Connection.IPAddress = ResolveHost(host);
    TIPv6Address v6{};
    // IPv4 is preferred; an IPv6 address is looked up only when the name has no IPv4 one.
    if (Connection.IPAddress != kNoAddress) {
      OpenConnection(Connection.Socket, port ? port : Peer.ConnectPort, Connection.IPAddress);
    } else if (ResolveHostV6(host, v6)) {
      Close_Socket(Connection.Socket);
      Connection.Socket = CreateSocketV6();
      connect_SocketV6(Connection.Socket, port ? port : Peer.ConnectPort, v6);
    } else {
      throw ETcpIpError("Couldn't resolve hostname " + host);
    }
    // A socket that could not be created comes back as -1 without an exception, so it is turned
    // into one here.
    if (Connection.Socket == -1) throw ESocketError("", LastSocketError());
  } catch (...) {
    Connection.Connected = false;
    throw;
  }
  SetLastSocketError(0);
  Connection.AtEnd = false;
  Connection.Connected = true;
}

void T_TcpIp::Logout() {
  Close_Socket(Connection.Socket);
  Connection.Connected = false;
}

// The failure is swallowed; the caller learns the outcome from Connection.Connected.
void T_TcpIp::LoginQuiet() {
  if (Connection.Connected) return;
  try {
    Login();
  } catch (...) {
  }
}

// Reads until the peer ends the stream and leaves Stream at its start for the reader. A stop
// request ends it early, with what has come so far kept. Earlier contents of Stream are discarded.
void T_TcpIp::Action() {
  if (!Connection.Connected) Login();
  Stream.Clear();
  while (!EndOfData(Connection.Socket)) {
    int n = 0;
    read_var(Connection.Socket, Buffer.data(), n, kBufferSize);
    if (n > 0) Stream.Write(Buffer.data(), n);
    ProcessMessages();
    if (Konec) {
      Trace(kReadAbortTrace, 3);
      break;
    }
  }
  Stream.SetPosition(0);
}

// The map owns the channel, so the pointer is good only until DropTls runs for that socket, which
// a handler may cause. Null means a plain connection.
TTlsChannel* T_TcpIp::TlsOf(int socket) const {
  if (tls_.channels.empty()) return nullptr;
  const auto found = tls_.channels.find(socket);
  return found == tls_.channels.end() ? nullptr : found->second.get();
}

// Both branches follow recv: bytes, 0 at the end, or -1 with errno. The wait argument matters for
// plain sockets only, so callers must expect "would block" from TLS even after a poll.
ssize_t T_TcpIp::Receive(int socket, char* buffer, int size, int flags, bool wait) {
  if (TTlsChannel* tls = TlsOf(socket)) return tls->Read(buffer, size, (flags & MSG_PEEK) != 0);
  return ::recv(socket, buffer, static_cast<std::size_t>(size), flags | (wait ? 0 : MSG_DONTWAIT));
}

ssize_t T_TcpIp::SendNow(int socket, const char* data, int length) {
  if (TTlsChannel* tls = TlsOf(socket)) return tls->Write(data, length);
  // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by default
  // ends the program; this way it is an ordinary error.
  return ::send(socket, data, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// TLS may have to send something of its own before it can read on; polling for input would then
// wait for data that cannot come.
short T_TcpIp::ReadEvents(int socket) const {
  const TTlsChannel* tls = TlsOf(socket);
  return tls && tls->Wait() == TTlsWait::Write ? POLLOUT : POLLIN;
}

short T_TcpIp::WriteEvents(int socket) const {
  const TTlsChannel* tls = TlsOf(socket);
  return tls && tls->Wait() == TTlsWait::Read ? POLLIN : POLLOUT;
}

void T_TcpIp::EndTls(int socket, bool notifyPeer) {
  TTlsChannel* tls = TlsOf(socket);
  if (tls == nullptr) return;
  if (notifyPeer) tls->Shutdown();
  DropTls(socket);
}

// A channel that resumed another's session hands its own back to that source before it goes, so
// that the next connection can resume from it. Both must still exist for that. A second call for
// the same socket does nothing, which the closing functions rely on.
void T_TcpIp::DropTls(int socket) {
  if (const auto from = tls_.resumedFrom.find(socket); from != tls_.resumedFrom.end()) {
    TTlsChannel* taker = TlsOf(socket);
    TTlsChannel* source = TlsOf(from->second);
    if (taker != nullptr && source != nullptr) source->AdoptSession(*taker);
    tls_.resumedFrom.erase(from);
  }
  tls_.channels.erase(socket);
}

// Must be asked before the socket is closed: once the channel is dropped the answer is false.
bool T_TcpIp::EndedUncleanly(int socket) const {
  const TTlsChannel* tls = TlsOf(socket);
  return tls != nullptr && tls->EndedUncleanly();
}

// Secures a socket that is already connected. resumeFrom names the socket whose TLS session is to
// be taken up, or -1 for none.
void T_TcpIp::StartTls(int socket, const std::string& host, int resumeFrom) {
  if (socket == -1) throw ESocketError("", LastSocketError());
  auto channel =
      std::make_unique<TTlsChannel>(socket, host, ParseTlsPins(Peer.TlsPins), TlsOf(resumeFrom));
  TTlsChannel& tls = *channel;
  // Registered before the handshake, so that code run from its waits finds the channel. The
  // reference taken above stays good, because the move hands over the pointer and not the object.
  tls_.channels[socket] = std::move(channel);
  if (TlsOf(resumeFrom) != nullptr) tls_.resumedFrom[socket] = resumeFrom;
  const auto start = Clock::now();
  try {
    while (!tls.Handshake()) {
      PollOne(socket, tls.Wait() == TTlsWait::Write ? POLLOUT : POLLIN, Limits.PollMicroseconds);
      ProcessMessages();
      if (Konec) throw ETcpIpError("Přerušeno uživatelem");
      if (MsSince(start) > Limits.HandshakeMs)
        throw ETCPIPTimeout(
            "Vypršel timeout při navazování zabezpečeného spojení (TLS) se serverem " + host);
    }
  } catch (...) {
    // Only the channel is removed; the socket stays open and is the caller's to close.
    DropTls(socket);
    throw;
  }
  Trace("TLS on socket ID " + std::to_string(socket) + ": " + tls.Description(), 2);
  // Once per connection to the server: the data connections that take up its session are
  // part of it.
  if (Events.OnSecured && resumeFrom == -1) Events.OnSecured(*this, tls.Description());
}

void T_TcpIp::EndSending(int socket) {
  TTlsChannel* tls = TlsOf(socket);
  if (tls == nullptr) return;
  // The order matters: the TLS notice needs the sending side, which the shutdown after it closes.
  // The reading side stays open for the peer's last messages. A plain socket has already returned
  // above, untouched.
  tls->Shutdown();
  ::shutdown(socket, SHUT_WR);
  const auto start = Clock::now();
  char scratch[4096];
  // Read through TLS, so that a session the peer sent on the way is taken.
  try {
    for (;;) {
      const ssize_t n = tls->Read(scratch, sizeof scratch, false);
      // What still arrives is discarded; reading goes on only to reach the peer's end.
      if (n > 0) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
      ProcessMessages();
      if (Konec || MsSince(start) > Limits.LingerSeconds * 1000LL) break;
      PollOne(socket, tls->Wait() == TTlsWait::Write ? POLLOUT : POLLIN, Limits.PollMicroseconds);
    }
  } catch (const ETcpIpError&) {
    // A peer that ends the connection roughly after its last reply: nothing is lost here.
  }
  // Dropped after the reading, so that a session received there is passed on to the source
  // channel.
  DropTls(socket);
}

// The channel is kept, so that EndedUncleanly can still be asked afterwards.
void T_TcpIp::AnswerTlsEnd(int socket) {
  if (TTlsChannel* tls = TlsOf(socket)) tls->Shutdown();
}

// Called with the bytes just moved; Pay tells how long they have to be waited for. Without a
// limit, or with no bytes, it returns at once.
void T_TcpIp::KeepToTheRate(long long bytes) {
  if (bytes <= 0 || !RateLimit) return;
  const auto until = TRateLimit::Clock::now() + RateLimit->Pay(bytes);
  constexpr auto kStep = std::chrono::milliseconds(20);
  while (!WaitEnds()) {
    const auto left = until - TRateLimit::Clock::now();
    if (left <= TRateLimit::Clock::duration::zero()) return;
    // Slept in steps, so that messages and a stop are noticed in between: 50 ms are waited as
    // about 20, 20 and 10.
    std::this_thread::sleep_for(std::min<TRateLimit::Clock::duration>(left, kStep));
    ProcessMessages();
  }
}
