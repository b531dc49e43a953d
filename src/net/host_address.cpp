/*
 * Turns host names and connected sockets into IPv4 and IPv6 addresses, and addresses into text,
 * through the system's socket calls. A lookup takes a literal as it stands and otherwise asks the
 * resolver, keeping the first entry that fits; the socket queries share one helper per address
 * family. Addresses stay in network byte order throughout. A failed lookup or query comes back as
 * kNoAddress or false, which the caller has to test.
 */
#include "net/host_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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
    // The length is checked before the cast, so a shorter entry is not read as a sockaddr_in. The
    // break still reaches freeaddrinfo, which releases the whole list.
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
  // A name that fills the buffer may come back without its terminating zero.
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
  // The family is tested before sin_addr is used, because the call may have described a socket of
  // another family.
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

bool ResolveHostV6(const std::string& name, TIPv6Address& address) {
  if (name.empty()) return false;
  in6_addr direct{};
  if (inet_pton(AF_INET6, name.c_str(), &direct) == 1) {
    std::memcpy(address.data(), &direct, address.size());
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = false;
  for (addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
    if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
      const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
      std::memcpy(address.data(), &v6, address.size());
      ok = true;
    }
  }
  freeaddrinfo(found);
  return ok;
}

std::string AddressV6ToText(const TIPv6Address& address) {
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, address.data(), text, sizeof text);
  return text;
}

namespace {

bool EndAddressV6(int socket, int (*get)(int, sockaddr*, socklen_t*), TIPv6Address& address) {
  sockaddr_in6 a{};
  socklen_t len = sizeof a;
  if (socket < 0 || get(socket, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      a.sin6_family != AF_INET6 || IN6_IS_ADDR_V4MAPPED(&a.sin6_addr))
    return false;
  std::memcpy(address.data(), &a.sin6_addr, address.size());
  return true;
}

}  // namespace

bool PeerAddressV6Of(int socket, TIPv6Address& address) {
  return EndAddressV6(socket, getpeername, address);
}

bool LocalAddressV6Of(int socket, TIPv6Address& address) {
  return EndAddressV6(socket, getsockname, address);
}
