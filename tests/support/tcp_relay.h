#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

// tests/fixtures/tcp_relay.py in front of a server on this machine: clients connect to Port(),
// and the relay does to their connections what options ask (--cut-on STOR --cut-count 2 ...).
class TcpRelay {
 public:
  TcpRelay(int targetPort, const std::vector<std::string>& options)
      : process_(Argv(targetPort, options)), port_(process_.WaitForPort()) {}
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  static std::vector<std::string> Argv(int targetPort, const std::vector<std::string>& options) {
    std::vector<std::string> argv{kPython, FixturePath("tcp_relay.py"), "--target-port",
                                  std::to_string(targetPort)};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }
  ChildProcess process_;
  int port_;
};

}  // namespace testing_support
