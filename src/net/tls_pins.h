#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The certificates an operator accepts by their SHA-256 fingerprint, for servers whose
// certificate no public authority vouches for (self-signed, a private authority).
using TSha256 = std::array<std::uint8_t, 32>;

// The name of the server.ini key (section "Server") that holds them.
inline constexpr const char* kTlsPinKey = "TLS_Certificate_SHA256";

// One or more fingerprints separated by ",", ";" or blanks; each is 64 hexadecimal digits,
// pairs optionally separated by ":" (as openssl and browsers show them), in any letter case,
// optionally prefixed "sha256/". An empty text is no pin. ETcpIpError names the key and the
// part that is not a fingerprint.
std::vector<TSha256> ParseTlsPins(const std::string& text);

// "AB:CD:..." as openssl x509 -fingerprint -sha256 shows it.
std::string FingerprintText(const TSha256& digest);
