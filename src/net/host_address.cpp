#include "net/host_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TIPAddress ResolveHost(const std::string& name) {
  if (name.empty()) return kNoAddress;
  in_addr direct{};
  if (inet_pton(AF_INET, name.c_str(), &direct) == 1) return direct.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return kNoAddress;
  TIPAddress result = kNoAddress;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      result = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(found);
  return result;
}

std::string LocalHostName() {
  char name[256];
  if (gethostname(name, sizeof name) != 0) return "";
  name[sizeof name - 1] = '\0';
  return name;
}

TIPAddress LocalAddress() {
  TIPAddress a = ResolveHost(LocalHostName());
  return a != kNoAddress ? a : htonl(INADDR_LOOPBACK);
}

std::string AddressToText(TIPAddress address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

namespace {

TIPAddress EndAddress(int socket, int (*get)(int, sockaddr*, socklen_t*)) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (socket < 0 || get(socket, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      a.sin_family != AF_INET)
    return kNoAddress;
  return a.sin_addr.s_addr;
}

}  // namespace

TIPAddress PeerAddressOf(int socket) {
  return EndAddress(socket, getpeername);
}

TIPAddress LocalAddressOf(int socket) {
  return EndAddress(socket, getsockname);
}
