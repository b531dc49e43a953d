#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/tcpip_errors.h"
#include "net/tls_pins.h"

// The key an SSH server presented, and the two ways an operator vouches for one: an OpenSSH
// known_hosts file (which ssh-keyscan fills) and SHA-256 fingerprints written in server.ini.

// The server.ini key (section "Server") with the fingerprints.
inline constexpr const char* kSshHostKeyPinKey = "SFTP_HostKey_SHA256";

struct TSshHostKey {
  std::string Type;       // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa" ...
  std::string Blob;       // the key as the server sent it
  TSha256 Fingerprint{};  // SHA-256 of Blob
  std::string Host;       // as known_hosts names it: "host" or "[host]:port"
  // "AB:CD:..." as the TLS pin takes it, then OpenSSH's "SHA256:..." form.
  std::string FingerprintTexts() const;
  // The known_hosts line that trusts this key for Host.
  std::string KnownHostsLine() const;
};

// known_hosts names a server on port 22 by its name alone, on any other port "[name]:port".
std::string KnownHostsName(const std::string& host, int port);

// The fingerprints of kSshHostKeyPinKey: the forms ParseTlsPins reads, and OpenSSH's own
// "SHA256:<base64>" as ssh-keygen -l shows it. ETcpIpError names the part that is neither.
std::vector<TSha256> ParseSshHostKeyPins(const std::string& text);

// What known_hosts says of a key.
enum class TKnownHost { Match, Unknown, Changed };

// The key refused: the message names the presented fingerprint; Key is what an editor stores
// (StoreKnownHost) once the operator has checked it.
class ESshHostKeyRefused : public ETcpIpError {
 public:
  ESshHostKeyRefused(const std::string& message, TSshHostKey key, bool changed)
      : ETcpIpError(message), Key(std::move(key)), Changed(changed) {}
  TSshHostKey Key;
  bool Changed;
};

// Accepts the key when one of the pins or a known_hosts entry vouches for it; otherwise raises
// ESshHostKeyRefused. knownHosts: what CheckKnownHosts found (Unknown without a file).
void JudgeHostKey(const TSshHostKey& key, const std::vector<TSha256>& pins, TKnownHost knownHosts);

// Appends the line trusting key to the known_hosts file (created when missing, the folder too).
// EFileError when it cannot be written.
void StoreKnownHost(const std::string& knownHostsFile, const TSshHostKey& key);
