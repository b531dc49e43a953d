#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/host_address.h"
#include "net/memory_stream.h"
#include "net/rate_limit.h"
#include "net/socket_error.h"
#include "net/tcpip_errors.h"
#include "net/tcpip_notices.h"
#include "net/tls_channel.h"

// What a trace line is: 0 a line sent to the peer, 1 a line received, 2 a socket event, 3 a
// progress note of the component (phases, abort, time-out).
using TTraceLevel = int;
class T_TcpIp;
using TTraceProc = std::function<void(const std::string& s, TTraceLevel level)>;
using TLoginEvent = std::function<void(T_TcpIp& Sender, const std::string& Server)>;
// A connection became protected: Description names the protocol version and the cipher.
using TSecuredEvent = std::function<void(T_TcpIp& Sender, const std::string& Description)>;

// The waits of the component. Every one of them is a loop of short polls between which the
// messages are pumped and Konec is tested; the limits are wall-clock time and can be shortened
// (tests do).
struct TTcpIpLimits {
  int PollMicroseconds = 3000;  // one socket poll
  int ReadCallMs = 300000;      // one read_var call altogether
  int DefaultIdleMs = 300000;   // idle limit of read_var when ReadTimeout is 0 or less
  int LineMs = 600000;          // one read_line
  int SendMs = 120000;          // waiting for a socket to accept a block
  int AcceptMs = 60000;         // waiting for the peer to open an active data connection
  int LateReplyMs = 30000;      // an upload's final reply may come this late
  // A reply to a command sent ahead that has not begun to come in this time: the server
  // discarded the command, and is talked to one command at a time.
  int SendAheadReplyMs = 3000;
  // [FTP] SendAhead: commands may go to a server ahead of the replies to those before them.
  bool SendAhead = true;
  // A batch's next download goes ahead of the current one's final reply only where a command
  // takes at least this long to be answered: nearer, there is little to win, and the server's
  // final reply and the next passive reply could leave in one segment, which a firewall's FTP
  // helper does not read.
  int AheadMinRoundTripMs = 5;
  // Where the servers that mishandle commands sent ahead are remembered between runs ("": for
  // the run only; see TSendAheadMemory).
  std::string SendAheadFile;
  int UploadIdleSeconds = 30;  // ReadTimeout that an upload sets (at most the idle limit)
  int NotifyPasses = 100000;   // pump passes waiting for a read notification
  int LingerSeconds = 25;      // Close_Socket_Linger
  int HandshakeMs = 60000;     // the TLS handshake of one connection
  // No complete HTTP answer header within this time: the header reading stops quietly.
  int AnswerHeaderMs = 60000;
  // What a peer may send at most. Nothing this program asks for comes near them; a peer
  // that goes past one is broken or hostile, and the call ends with ELimitExceeded.
  std::size_t LineBytes = 64 << 10;              // one line (read_line)
  int ReplyLines = 1000;                         // one FTP reply
  std::size_t ReplyBytes = 1 << 20;              // one FTP reply
  std::size_t HeaderBytes = 256 << 10;           // an HTTP answer's header
  std::size_t BodyBytes = std::size_t{4} << 20;  // an HTTP answer's body kept in memory
  // An HTTP answer's body that goes to a file as it arrives (T_HTTP::BodySink): what the disk
  // may take of one answer.
  std::size_t SavedBodyBytes = std::size_t{2} << 30;
  // What the exchange log file takes of one page answer ([Limits] LoggedAnswerMiB).
  std::size_t LoggedAnswerBytes = std::size_t{256} << 20;
  // An FTP download whose size the server did not announce: what the disk may take of it.
  // One with an announced size may bring that size and no more.
  long long DownloadBytes = 2048LL << 20;
};

inline constexpr int kBufferSize = 32512;

// Whom a connection goes to, set by the owner before Login.
struct TTcpIpPeer {
  std::string Hostname;  // "host" or "host:port"; a port written here wins over ConnectPort
  std::uint16_t ConnectPort = 0;
  // SHA-256 fingerprints of certificates (or public keys) accepted without an authority's
  // word, in the form ParseTlsPins reads; empty: the system's authorities decide.
  std::string TlsPins;
};

// How reads wait for data.
struct TTcpIpReading {
  bool CekatNaSocket = true;   // reads wait (up to the idle limit) instead of one poll
  int ReadTimeout = 0;         // idle limit of read_var in seconds; 0 or less: the default
  bool WaitForNotify = false;  // a read that would block waits for a read notification
};

// What the component knows of its connection.
struct TTcpIpConnection {
  bool Connected = false;
  int Socket = -1;       // the connection (in T_FTP: the control connection)
  std::string PeerName;  // the host as Hostname named it before the connection (Login)
  TIPAddress IPAddress = kNoAddress;
  bool AtEnd = false;         // the last read found that no more data will come
  bool ReadNotified = false;  // a read notification arrived for the control connection
};

// The callbacks of a connection.
struct TTcpIpEvents {
  TLoginEvent OnBeforeLogin;  // just before the host name is resolved
  TLoginEvent OnLoggedIn;     // fired by the descendants when the connection is ready
  TSecuredEvent OnSecured;    // once per protected connection
  TTraceProc OnTrace;
  // The application's message pump, called once per pass of every wait. The socket
  // notifications of registered sockets are delivered by ProcessMessages after it.
  std::function<void()> Pump;
};

// One TCP connection with polled, abortable waits. Derived by T_FTP and T_HTTP.
class T_TcpIp {
 public:
  T_TcpIp();
  virtual ~T_TcpIp();
  T_TcpIp(const T_TcpIp&) = delete;
  T_TcpIp& operator=(const T_TcpIp&) = delete;

  // What the owner sets before Login: the peer, and whom it trusts.
  TTcpIpPeer Peer;
  // How reads wait.
  TTcpIpReading Reading;
  // The callbacks the owner hands in.
  TTcpIpEvents Events;

  // The speed limit the transfers keep to (nullptr: none); the run's shared one unless set
  // otherwise.
  TRateLimit* RateLimit = &TRateLimit::Shared();

  // Public state.
  bool Konec = false;  // abort request; set by the owner (also from inside a pump)
  TTcpIpConnection Connection;
  TMemoryStream Stream;      // the data of the current operation
  std::vector<char> Buffer;  // kBufferSize bytes for blocks read and written
  TTcpIpLimits Limits;

  // Virtual operations.
  virtual void WndProc(TMessage& message);
  virtual void OpenConnection(int& socket, std::uint16_t port, TIPAddress address);
  virtual void Action();
  virtual void SendCommand(const std::string& line);
  virtual void Login();
  virtual void Logout();
  virtual void LoginQuiet();
  virtual bool EndOfData(int socket);

  int CreateSocket();
  int CreateSocketV6();
  void connect_Socket(int& socket, std::uint16_t port, TIPAddress address);
  void connect_SocketV6(int& socket, std::uint16_t port, const TIPv6Address& address);
  // Binds to (address, port) and listens; port comes back as the one bound. A bind failure
  // leaves socket at -1 without an exception.
  void ListenSocket(int& socket, std::uint16_t& port, TIPAddress address);
  void ListenSocketV6(int& socket, std::uint16_t& port, const TIPv6Address& address);
  // Waits (polling, pumping) for the peer to connect; -1 at once for a socket that is not
  // listening.
  int AcceptConnection(int listening, TIPAddress* peer = nullptr);
  // At most size bytes into buffer (or a scratch buffer when null): count > 0 with data, 0 or
  // -1 when none came (AtEnd tells whether more may come).
  void read_var(int socket, char* buffer, int& count, int size);
  // Up to a line feed, without CR and LF; an empty line when the line was cut off (end, abort,
  // time-out).
  void read_line(int socket, std::string& line);
  void SendBuffer(int socket, const char* data, int length);
  void SendString(int socket, const std::string& text);
  // 0 no socket, 1 not connected, 2 connected, 3 any other failure.
  int SocketState(int socket);
  void Close_Socket(int& socket);
  void Close_Socket_Linger(int& socket);
  // With a limit of its own: 0 resets the connection instead of closing it.
  void Close_Socket_Linger(int& socket, int seconds);
  [[noreturn]] void RaiseSocketError(const std::string& operation = {});

  // Wraps the connected socket in TLS with the server host (checked against its certificate),
  // waiting for the handshake as every other wait does. resumeFrom: a protected socket whose
  // session the new connection takes up. Refused: ETcpIpError, the socket stays plain.
  void StartTls(int socket, const std::string& host, int resumeFrom = -1);
  bool IsSecured(int socket) const { return tls_.channels.contains(socket); }
  // The end of what is sent on a protected connection: TLS and the connection's sending side
  // are closed and the peer's end is awaited (up to the linger limit), reading what it still
  // sends. Closing over bytes never read (TLS 1.3 sends session tickets unasked) would reset
  // the connection, and a reset lets the peer lose data it has not read yet.
  void EndSending(int socket);
  // Answers the peer's end of TLS with ours at once: some servers (vsftpd) report a download
  // only once both ends have closed TLS.
  void AnswerTlsEnd(int socket);
  // The protected connection ended without the peer ending TLS: its data may be cut short.
  bool EndedUncleanly(int socket) const;

  // Whether the connection (Socket) has something to read within the poll slice.
  bool ReplyWaiting(int microseconds) { return ReadableWithin(Connection.Socket, microseconds); }

  // One pass of the message pump: Pump, then the pending socket notifications.
  void ProcessMessages();
  // Registers socket for notifications of the given FD_ events as message msg; events 0
  // cancels. (The counterpart of asking the system to post them to the hidden window.)
  void AsyncSelect(int socket, unsigned msg, unsigned events);

  void Trace(const std::string& s, TTraceLevel level) const {
    if (Events.OnTrace) Events.OnTrace(s, level);
  }

 protected:
  // Pays the speed limit for bytes that crossed: while the run is over its rate, waits in short
  // steps that keep the messages going, until the wait is over or a stop (WaitEnds) ends it.
  void KeepToTheRate(long long bytes);
  // A block of at most limit bytes that the rate lets pass in a tenth of a second.
  std::size_t RateBlock(std::size_t limit) const {
    return RateLimit ? static_cast<std::size_t>(RateLimit->BlockFor(static_cast<long long>(limit)))
                     : limit;
  }
  virtual bool WaitEnds() const { return Konec; }
  // Host and port from Hostname ("host:port", "host", "[IPv6]:port", "[IPv6]" or a bare IPv6
  // address); the port is 0 when not written.
  static void SplitHostPort(const std::string& hostname, std::string& host, std::uint16_t& port);
  // True when the socket becomes readable within the poll slice.
  bool ReadableWithin(int socket, int microseconds);
  // Called on every pass of AcceptConnection's wait; T_FTP reads a reply that arrives on the
  // control connection meanwhile (an error reply ends the wait).
  virtual void AcceptWaitPass();

 private:
  void DeliverNotifications();
  int CreateSocketOf(int family);
  void ConnectTo(int& socket, const struct sockaddr* address, unsigned length, std::uint16_t port,
                 const std::string& shown);
  void ListenOn(int& socket, std::uint16_t& port, struct sockaddr* address, unsigned length,
                const std::string& shown);
  bool WaitReadable(int socket);
  void ReleaseSocket(int& socket);
  TTlsChannel* TlsOf(int socket) const;
  // recv and send, through TLS where the socket has it. wait: the socket is known to be
  // ready (a plain socket may block; a TLS one never does).
  ssize_t Receive(int socket, char* buffer, int size, int flags, bool wait);
  ssize_t SendNow(int socket, const char* data, int length);
  // What a wait for the socket polls for: TLS may need to write in order to read.
  short ReadEvents(int socket) const;
  short WriteEvents(int socket) const;
  void EndTls(int socket, bool notifyPeer);
  // Removes the socket's channel; one that took up another's session hands on its own.
  void DropTls(int socket);
  // The protected sockets: their channels, and for a socket that took up another's session,
  // that socket.
  struct TTlsSockets {
    std::map<int, std::unique_ptr<TTlsChannel>> channels;
    std::map<int, int> resumedFrom;
  };
  TTlsSockets tls_;
  TSocketNotices notices_;  // the window messages of Async (see tcpip_notices.h)
  int recvFlags_ = 0;       // MSG_PEEK while read_line looks ahead
};
