#include "support/ftp_distance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

#include "support/fixture_ftp.h"
#include "support/ftp_daemons.h"
#include "support/ftp_server.h"

namespace testing_support {

namespace {

// The address on which every test program holds the passive ranges it uses: nothing else binds
// there, and a port bound without SO_REUSEADDR can be bound by one socket only.
constexpr const char* kHoldAddress = "127.0.0.77";

// A socket bound to address:port, or -1.
int BoundSocket(const char* address, int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  ::close(s);
  return -1;
}

bool Bindable(const char* address, int port) {
  const int s = BoundSocket(address, port);
  if (s >= 0) ::close(s);
  return s >= 0;
}

std::vector<std::string> Argv(int controlPort, PassivePorts ports, int delayMs,
                              const std::vector<std::string>& options) {
  std::vector<std::string> argv{
      kPython,
      FixturePath("delay_relay.py"),
      "--ports",
      std::to_string(controlPort) + "," + std::to_string(ports.Lo) + "-" + std::to_string(ports.Hi),
      "--listen-port",
      "0",
      "--delay-ms",
      std::to_string(delayMs)};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

}  // namespace

struct PassivePorts::Hold {
  std::vector<int> Sockets;
  Hold() = default;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() {
    for (int s : Sockets) ::close(s);
  }
};

// Below the ephemeral range (32768 and up), so that no connection of another test takes them
// meanwhile; a random start keeps test programs running at once apart, and the hold on
// kHoldAddress keeps them apart while the range is in use (two programs looking at once, or one
// looking while the other's server listens on none of its ports, would both find it free).
PassivePorts PassivePorts::Free(int count) {
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> start(0, (12000 / count) - 1);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int lo = 20000 + start(random) * count;
    auto hold = std::make_shared<Hold>();
    bool free = true;
    for (int p = lo; p < lo + count && free; ++p) {
      const int s = BoundSocket(kHoldAddress, p);
      if (s >= 0) hold->Sockets.push_back(s);
      free = s >= 0 && Bindable("127.0.0.1", p) && Bindable("127.0.0.2", p);
    }
    if (!free) continue;
    PassivePorts ports;
    ports.Lo = lo;
    ports.Hi = lo + count - 1;
    ports.hold_ = std::move(hold);
    return ports;
  }
  throw std::runtime_error("no free range of passive ports");
}

std::unique_ptr<FtpPeer> StartPeerOnPorts(const std::string& name, PassivePorts ports,
                                          const std::vector<std::string>& options) {
  const std::string lo = std::to_string(ports.Lo), hi = std::to_string(ports.Hi);
  if (name == "pyftpdlib")
    return std::make_unique<FtpServer>(std::vector<std::string>{"--passive-ports", lo + "-" + hi});
  if (name == "vsftpd")
    return std::make_unique<FtpDaemon>(
        FtpDaemonKind::Vsftpd, FtpDaemonOptions{{"pasv_min_port=" + lo, "pasv_max_port=" + hi}});
  if (name == "proftpd")
    return std::make_unique<FtpDaemon>(
        FtpDaemonKind::Proftpd,
        FtpDaemonOptions{{"PassivePorts " + lo + " " + hi, "SocketBindTight on"}});
  if (name == "pureftpd")
    return std::make_unique<FtpDaemon>(FtpDaemonKind::PureFtpd,
                                       FtpDaemonOptions{{"-p", lo + ":" + hi}});
  std::vector<std::string> args{"--passive-ports", lo + "-" + hi};
  args.insert(args.end(), options.begin(), options.end());
  if (name == "twisted") return std::make_unique<FixtureFtpServer>("twisted_ftp.py", args);
  return std::make_unique<FixtureFtpServer>(name, args);
}

DelayRelay::DelayRelay(int controlPort, PassivePorts ports, int delayMs,
                       const std::vector<std::string>& options)
    : process_(Argv(controlPort, ports, delayMs, options)) {
  // The relay binds a control port of its own choice and names it: a port chosen here and
  // bound there could be taken in between.
  const std::string ready = process_.ReadLine();
  if (ready.rfind("READY ", 0) != 0)
    throw std::runtime_error("delay_relay.py did not start: " + ready);
  port_ = std::stoi(ready.substr(6));
}

}  // namespace testing_support
