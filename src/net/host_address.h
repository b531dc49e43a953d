#pragma once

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
