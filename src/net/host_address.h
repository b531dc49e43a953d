#pragma once

#include <array>
#include <cstdint>
#include <string>

// An IPv4 address in network byte order, as the sockets take it. All bits set means "none"
// (which is also 255.255.255.255, never a peer of ours).
using TIPAddress = std::uint32_t;
inline constexpr TIPAddress kNoAddress = 0xFFFFFFFFu;

// A dotted address is taken as it is; a name is looked up. kNoAddress for an empty or
// unknown name, never an exception.
TIPAddress ResolveHost(const std::string& name);
// This machine's host name, empty when it cannot be read.
std::string LocalHostName();
// The first address of this machine's host name; the loopback address when it has none.
TIPAddress LocalAddress();
// Four decimal octets joined by ".", the first octet of the address first.
std::string AddressToText(TIPAddress address);
// The addresses at both ends of a connected socket; kNoAddress when they cannot be read.
TIPAddress PeerAddressOf(int socket);
TIPAddress LocalAddressOf(int socket);

// An IPv6 address, its 16 bytes in network order. A name is tried for IPv4 first (ResolveHost);
// only a name without an IPv4 address, or an IPv6 literal, is reached over IPv6.
using TIPv6Address = std::array<std::uint8_t, 16>;
// An IPv6 literal ("::1", without brackets) or a name with an IPv6 address; false when neither.
bool ResolveHostV6(const std::string& name, TIPv6Address& address);
std::string AddressV6ToText(const TIPv6Address& address);
// The IPv6 address at either end of a connected socket; false for a socket that is no IPv6 one
// (an IPv4 address mapped into IPv6 counts as IPv4).
bool PeerAddressV6Of(int socket, TIPv6Address& address);
bool LocalAddressV6Of(int socket, TIPv6Address& address);
