#pragma once

#include <cstddef>
#include <string>

// A private key file for SSH login, as ssh-keygen writes it (OpenSSH's own format or PEM).

// Keys are a few kilobytes; a bigger file is not a key.
inline constexpr std::size_t kSshKeyFileMaxBytes = 64 << 10;

// True when the key is stored encrypted under a passphrase. The SSH library reports a missing
// passphrase only as "cannot read the key", which would send an operator looking for a damaged
// file. ETcpIpError when the file cannot be read or is bigger than kSshKeyFileMaxBytes.
bool SshKeyNeedsPassphrase(const std::string& nativePath);
// The same of the file's text.
bool SshKeyTextNeedsPassphrase(const std::string& text);
