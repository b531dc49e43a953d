#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/ftp_peer.h"
#include "support/process.h"

namespace testing_support {

// Passive data ports a server offers, free on 127.0.0.1 and 127.0.0.2 when they were chosen, so
// that tests/fixtures/delay_relay.py may listen on the same ports in front of it. The range is
// held for every test program at once for as long as a copy of this lives: a server listens on
// its passive ports only now and then, so that a range free when looked at may be in use.
struct PassivePorts {
  int Lo = 0, Hi = 0;
  static PassivePorts Free(int count = 8);

 private:
  struct Hold;
  std::shared_ptr<const Hold> hold_;
};

// A server of the suite by its test name ("pyftpdlib", "vsftpd", "proftpd", "pureftpd",
// "twisted", "strict_ftp.py" with options) offering ports as its passive range. Throws
// FtpDaemonUnavailable where a daemon cannot run here.
std::unique_ptr<FtpPeer> StartPeerOnPorts(const std::string& name, PassivePorts ports,
                                          const std::vector<std::string>& options = {});

// tests/fixtures/delay_relay.py on 127.0.0.2 in front of a server on 127.0.0.1: its control
// port and passive ports, delayMs each way. The relay's own control port is one the system
// gave it; the passive ports are the server's.
class DelayRelay {
 public:
  DelayRelay(int controlPort, PassivePorts ports, int delayMs,
             const std::vector<std::string>& options = {});
  // "127.0.0.2:<control port>", as Hostname takes it.
  std::string Address() const { return "127.0.0.2:" + std::to_string(port_); }

 private:
  int port_ = 0;
  ChildProcess process_;
};

}  // namespace testing_support
