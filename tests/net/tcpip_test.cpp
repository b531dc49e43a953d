// The socket component against a peer socket of the test on 127.0.0.1.
#include "net/tcpip.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "support/expect_error.h"

using ::testing::HasSubstr;
using testing_support::ExpectError;

namespace {

using Clock = std::chrono::steady_clock;

// A listening socket of the test; Accept gives the peer end of the component's connection.
class Peer {
 public:
  // The address starts zeroed, so bind asks for port 0 and the system picks a free one. Parallel
  // runs therefore don't collide on a fixed number.
  Peer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // Reads back the port the system chose. It comes in network byte order, hence the ntohs before
    // it is put into a host address.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // With the backlog open, the kernel completes a connection before accept is called. That lets
    // one thread run the client's Login first and Accept afterwards without blocking.
    listen(listener_, 4);
  }
  ~Peer() {
    if (conn_ >= 0) close(conn_);
    close(listener_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  void Accept() { conn_ = accept(listener_, nullptr, nullptr); }
  // One blocking send has to take the whole string. The same thread does the reading later, so the
  // string must also fit into the socket buffers, or the test would hang here.
  void Send(const std::string& s) {
    ASSERT_EQ(send(conn_, s.data(), s.size(), 0), (ssize_t)s.size());
  }
  // Setting conn_ back to -1 keeps the destructor from closing the same descriptor a second time.
  void Close() {
    close(conn_);
    conn_ = -1;
  }
  // Linger switched on with zero seconds turns the close into a reset (RST) instead of an orderly
  // end, so the client sees an error and not end of data.
  void Reset() {
    linger l{1, 0};
    setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  int port_ = 0;

 private:
  int listener_ = -1;
  int conn_ = -1;
};

class TcpIpTest : public ::testing::Test {
 protected:
  TcpIpTest() {
    tcp.Peer.Hostname = peer.Address();
    // Each trace line is kept as the level number, a space and the text, so a test can check both
    // at once, as in "2 Opened output socket ...".
    tcp.Events.OnTrace = [this](const std::string& s, TTraceLevel level) {
      trace += std::to_string(level) + " " + s + "\n";
    };
  }
  // The order matters: Accept blocks until a connection is waiting, and it is Login that makes
  // one.
  void Connect() {
    tcp.Login();
    peer.Accept();
  }
  Peer peer;
  T_TcpIp tcp;
  std::string trace;
};

TEST_F(TcpIpTest, LoginConnectsToThePortWrittenAfterTheHost) {
  Connect();
  EXPECT_TRUE(tcp.Connection.Connected);
  // State 2 is a connected socket. After Logout the descriptor is -1 and its state 0, while a
  // socket just created has state 1, as the accept test below shows.
  EXPECT_EQ(tcp.SocketState(tcp.Connection.Socket), 2);
  EXPECT_EQ(AddressToText(tcp.Connection.IPAddress), "127.0.0.1");
  EXPECT_THAT(trace, HasSubstr("2 Opened output socket " + std::to_string(peer.port_) +
                               " to host 127.0.0.1 successfully; ID "));
  tcp.Logout();
  EXPECT_FALSE(tcp.Connection.Connected);
  EXPECT_EQ(tcp.Connection.Socket, -1);
  EXPECT_EQ(tcp.SocketState(tcp.Connection.Socket), 0);
}

// OnBeforeLogin hands over the host name after any replacement, so the test reads the result there
// and need not care whether the connection succeeds.
TEST_F(TcpIpTest, LocalNamesAreReplacedCaseSensitively) {
  std::string seen;
  tcp.Events.OnBeforeLogin = [&](T_TcpIp&, const std::string& host) { seen = host; };
  for (const char* name : {"localhost", "local"}) {
    tcp.Peer.Hostname = name;
    tcp.Peer.ConnectPort = static_cast<std::uint16_t>(peer.port_);
    try {
      tcp.Login();
    } catch (const ETcpIpError&) {
      // This machine's name may not reach the loopback listener; the name is what counts.
    }
    EXPECT_EQ(seen, LocalHostName()) << name;
  }
  // In capitals the name is passed on untouched, with its ":1" still attached, so the comparison
  // respects case and the event comes with the port not yet cut off.
  tcp.Peer.Hostname = "LOCALHOST:1";
  try {
    tcp.Login();
  } catch (const ETcpIpError&) {
  }
  EXPECT_EQ(seen, "LOCALHOST:1");
}

TEST_F(TcpIpTest, EmptyHostCannotBeResolved) {
  tcp.Peer.Hostname = "";
  ExpectError<ETcpIpError>([&] { tcp.Login(); }, "Couldn't resolve hostname ");
  EXPECT_FALSE(tcp.Connection.Connected);
}

// One read_line call: the bytes the peer sends, whether it then closes, and the line expected
// back.
struct LineCase {
  const char* name;
  std::string sent;
  bool closeAfter;
  std::string line;
};
// googletest finds this overload by argument and prints the case's name instead of a dump of the
// struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class TcpIpLineTest : public TcpIpTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TcpIpLineTest, ReadLine) {
  Connect();
  peer.Send(GetParam().sent);
  if (GetParam().closeAfter) peer.Close();
  // Starts with a value so that the cases expecting an empty line prove it was overwritten. "abc"
  // cut off by the close gives "", not the partial text.
  std::string line = "old";
  tcp.read_line(tcp.Connection.Socket, line);
  EXPECT_EQ(line, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Cases, TcpIpLineTest,
                         ::testing::Values(LineCase{"CrLf", "abc\r\nrest", false, "abc"},
                                           LineCase{"LfAlone", "abc\nrest", false, "abc"},
                                           LineCase{"CutOffByClose", "abc", true, ""},
                                           LineCase{"EmptyLine", "\r\n", false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpIpTest, PeerClosingEndsTheData) {
  Connect();
  peer.Send("xy");
  peer.Close();
  char buffer[16];
  // A value no read returns here, so a count left unwritten would be noticed. The first read gives
  // the 2 bytes sent, the next gives 0, which stands for the orderly end.
  int count = -5;
  tcp.read_var(tcp.Connection.Socket, buffer, count, sizeof buffer);
  EXPECT_EQ(count, 2);
  tcp.read_var(tcp.Connection.Socket, buffer, count, sizeof buffer);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(tcp.Connection.AtEnd);
  EXPECT_TRUE(tcp.EndOfData(tcp.Connection.Socket));
}

TEST_F(TcpIpTest, BaseActionReadsEverythingTheServerSends) {
  Connect();
  std::string data(100000, 'd');
  peer.Send(data);
  // The base Action reads until the peer closes, so the close has to come first. Afterwards the
  // stream is rewound to position 0, ready to be read from its start.
  peer.Close();
  tcp.Action();
  EXPECT_EQ(tcp.Stream.Bytes(), data);
  EXPECT_EQ(tcp.Stream.Position(), 0u);
}

TEST_F(TcpIpTest, WithoutWaitingAReadGivesUpAfterOnePoll) {
  Connect();
  // The peer stays connected but silent. With waiting off, the read reports -1 for "nothing came",
  // as opposed to the 0 of a closed connection, yet sets AtEnd too.
  tcp.Reading.CekatNaSocket = false;
  int count = 5;
  auto start = Clock::now();
  tcp.read_var(tcp.Connection.Socket, nullptr, count, 10);
  EXPECT_EQ(count, -1);
  EXPECT_TRUE(tcp.Connection.AtEnd);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(TcpIpTest, SilentPeerRunsIntoTheIdleLimit) {
  Connect();
  // With waiting left on, 150 ms of silence raises an exception, whereas the test above got a
  // count of -1. The message ends with the socket's number.
  tcp.Limits.DefaultIdleMs = 150;
  int count = 0;
  ExpectError<ETCPIPTimeout>([&] { tcp.read_var(tcp.Connection.Socket, nullptr, count, 10); },
                             "Vypršel timeout při čtení. Nelze přijímat data ze zásuvky " +
                                 std::to_string(tcp.Connection.Socket));
}

TEST_F(TcpIpTest, KonecEndsAReadQuietly) {
  Connect();
  int passes = 0;
  // The pump runs while the read waits, and its 20th call asks for the stop. The read then returns
  // -1 without an exception, and read_line, called with Konec still set, gives an empty line.
  tcp.Events.Pump = [&] {
    if (++passes == 20) tcp.Konec = true;
  };
  int count = 5;
  tcp.read_var(tcp.Connection.Socket, nullptr, count, 10);
  EXPECT_EQ(count, -1);
  EXPECT_THAT(trace, HasSubstr("3      tcpip.read_var -> ukonceno cteni prikazem Konec"));
  std::string line = "x";
  tcp.read_line(tcp.Connection.Socket, line);
  EXPECT_EQ(line, "");
}

// A peer that reads nothing: the send waits for room until the limit or a stop request.
TEST_F(TcpIpTest, SendToAPeerThatDoesNotReadStops) {
  Connect();
  // The test rests on 16 MiB being more than the socket buffers of both ends hold; if it all
  // fitted, the send would never have to wait.
  const std::string big(16 << 20, 's');
  tcp.Limits.SendMs = 200;
  ExpectError<ETCPIPTimeout>([&] { tcp.SendString(tcp.Connection.Socket, big); },
                             "Timeout při odesílání dat.");
  // Raised to a minute so that the stop request from the 30th pump call comes first. Unlike a
  // read, a stopped send raises an exception.
  tcp.Limits.SendMs = 60000;
  int passes = 0;
  tcp.Events.Pump = [&] {
    if (++passes == 30) tcp.Konec = true;
  };
  ExpectError<ETcpIpError>([&] { tcp.SendString(tcp.Connection.Socket, big); },
                           "Přerušeno uživatelem");
}

TEST_F(TcpIpTest, ResetByThePeerIsAConnectionErrorAndClearsConnected) {
  Connect();
  // Login has already succeeded, so the reset first shows in the read. It must also clear
  // Connected, which would otherwise still claim a live connection.
  peer.Reset();
  int count = 0;
  EXPECT_THROW(tcp.read_var(tcp.Connection.Socket, nullptr, count, 10), EConnectionError);
  EXPECT_FALSE(tcp.Connection.Connected);
}

TEST_F(TcpIpTest, ListenAndAcceptADataConnection) {
  int listening = -1;
  std::uint16_t port = 0;
  // The port goes in as 0 and comes back as the one the system assigned, which OpenConnection then
  // uses.
  tcp.ListenSocket(listening, port, htonl(INADDR_LOOPBACK));
  ASSERT_NE(listening, -1);
  EXPECT_GT(port, 0);
  EXPECT_THAT(trace, HasSubstr("listening mode sucessfully; ID "));
  int client = -1;
  // Connecting before accepting works in one thread because the connection waits in the listener's
  // queue.
  tcp.OpenConnection(client, port, htonl(INADDR_LOOPBACK));
  TIPAddress from = 0;
  int accepted = tcp.AcceptConnection(listening, &from);
  EXPECT_NE(accepted, -1);
  EXPECT_EQ(AddressToText(from), "127.0.0.1");
  tcp.Close_Socket(accepted);
  tcp.Close_Socket(client);
  EXPECT_EQ(accepted, -1);

  // Nobody connects: the limit, or a stop request, ends the wait.
  tcp.Limits.AcceptMs = 100;
  ExpectError<ETCPIPTimeout>([&] { tcp.AcceptConnection(listening); },
                             "Vypršel timeout při čekání na příchozí datové spojení.");
  // The limit is now far away, so only Konec, set by the first pump call, can end the wait.
  tcp.Limits.AcceptMs = 60000;
  tcp.Events.Pump = [&] { tcp.Konec = true; };
  ExpectError<ETcpIpError>([&] { tcp.AcceptConnection(listening); }, "Přerušeno uživatelem");
  tcp.Close_Socket(listening);
}

TEST_F(TcpIpTest, AcceptOnASocketThatIsNotListeningReturnsAtOnce) {
  // Created but neither connected nor listening, so AcceptConnection returns -1 straight away
  // instead of waiting for its limit and raising a timeout.
  int s = tcp.CreateSocket();
  EXPECT_EQ(tcp.SocketState(s), 1);
  EXPECT_EQ(tcp.AcceptConnection(s), -1);
  tcp.Close_Socket(s);
  // A number that is no open descriptor: Close_Socket still sets the caller's variable to -1.
  int invalid = 987654;
  tcp.Close_Socket(invalid);
  EXPECT_EQ(invalid, -1);
}

TEST_F(TcpIpTest, ReadNotificationsArriveThroughThePump) {
  Connect();
  tcp.AsyncSelect(tcp.Connection.Socket, WM_SOCKET_CONTROL, FD_READ);
  tcp.ProcessMessages();
  EXPECT_FALSE(tcp.Connection.ReadNotified);
  peer.Send("x");
  // Notifications are delivered only inside ProcessMessages, so the loop calls it up to 200 times
  // with a 1 ms sleep between, giving the byte time to arrive.
  for (int i = 0; i < 200 && !tcp.Connection.ReadNotified; ++i) {
    usleep(1000);
    tcp.ProcessMessages();
  }
  EXPECT_TRUE(tcp.Connection.ReadNotified);
}

// A code with the operation named to RaiseSocketError. connectionError tells which exception class
// is due, and with it whether Connected is cleared.
struct ErrorCase {
  int code;
  const char* operation;
  bool connectionError;
  const char* message;
};

TEST(SocketErrors, TextsAndClasses) {
  const ErrorCase cases[] = {
      {WSAECONNRESET, "", true, "Spojení bylo přerušeno serverem."},
      {WSAECONNABORTED, "čtení dat", true,
       "Chyba při operaci čtení dat\r\nSpojení bylo přerušeno chybou aplikace."},
      {WSAETIMEDOUT, "Při odesílání dat", false,
       "Chyba při operaci Při odesílání dat\r\nTimeout socketu."},
      {WSAECONNREFUSED, "", false, "Spojení odmítnuto serverem."},
      {10048, "", false, "Chyba spojení. Code=10048"},
  };
  // A new client for each case, so a Connected flag cleared by one cannot affect the next. A named
  // operation puts "Chyba při operaci ..." on a line of its own before the text, and 10048, having
  // no text of its own, is shown by number.
  for (const auto& c : cases) {
    T_TcpIp tcp;
    tcp.Connection.Connected = true;
    SetLastSocketError(c.code);
    try {
      tcp.RaiseSocketError(c.operation);
    } catch (const EConnectionError& e) {
      EXPECT_TRUE(c.connectionError) << c.code;
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_FALSE(tcp.Connection.Connected);
    } catch (const ESocketError& e) {
      EXPECT_FALSE(c.connectionError) << c.code;
      EXPECT_EQ(e.ErrorCode, c.code);
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_TRUE(tcp.Connection.Connected);
    }
  }
  // Clears the error code set by the last case, so that later code does not pick it up.
  SetLastSocketError(0);
  EXPECT_STREQ(ESocketError("", 1).what(), "Error creating socket");
}

}  // namespace

// A port that is no port number is said to be one, not taken for part of a host name that
// cannot be found.
TEST(TcpIpAddress, PortThatIsNoPortNumberHasItsOwnMessage) {
  // The first two are numbers above 65535, the highest port, and the third is no number. Nothing
  // needs to listen, since Login fails before any connection is made.
  for (const char* address : {"127.0.0.1:99999999", "127.0.0.1:70000", "127.0.0.1:ftp"}) {
    SCOPED_TRACE(address);
    T_TcpIp tcp;
    tcp.Peer.Hostname = address;
    ExpectError<ETcpIpError>([&] { tcp.Login(); }, HasSubstr("Chybné číslo portu"));
    EXPECT_FALSE(tcp.Connection.Connected);
  }
}
