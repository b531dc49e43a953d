/*
 * Finds out by connecting whether a server listens, and starts servers whose port has to be chosen
 * beforehand. StartOnFreePort pairs a port from FreePort with a new ChildProcess and asks
 * AcceptsConnections until a connect succeeds.
 */
#include "support/port_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace testing_support {

bool AcceptsConnections(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  const int result = connect(probe, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  close(probe);
  return result == 0;
}

std::unique_ptr<ChildProcess> StartOnFreePort(
    const std::string& name, const std::function<std::vector<std::string>(int port)>& configure,
    int& port) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    port = FreePort();
    auto child = std::make_unique<ChildProcess>(configure(port));
    // 500 rounds with a wait of about 10 ms give a server some five seconds per port. Leaving the
    // loop without success destroys child, which kills a server still running before the next port
    // is tried.
    for (int i = 0; i < 500; ++i) {
      if (AcceptsConnections(port)) return child;
      if (child->Wait(std::chrono::milliseconds(10)) != -1) break;  // ended: port taken
    }
  }
  throw std::runtime_error(name + " did not start");
}

}  // namespace testing_support
