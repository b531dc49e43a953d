#pragma once

#include <cstddef>
#include <string>

#include "net/ssh_host_key.h"

struct _LIBSSH2_SESSION;

// A known_hosts file is a list an administrator keeps; one far bigger than this is not one.
inline constexpr std::size_t kKnownHostsMaxBytes = 4 << 20;

// What the OpenSSH known_hosts file (native path) says of the key presented for key.Host:
// Unknown without the file or without a line for the host, Changed when every line for the
// host holds another key. Lines the library cannot read (key types it does not know, markers
// such as @cert-authority) are passed over. ETcpIpError when the file is there but unreadable
// or bigger than kKnownHostsMaxBytes.
TKnownHost CheckKnownHosts(_LIBSSH2_SESSION* session, const std::string& file,
                           const TSshHostKey& key);
