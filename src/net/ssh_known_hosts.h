#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "net/ssh_host_key.h"

// A known_hosts file is a list an administrator keeps; one far bigger than this is not one.
inline constexpr std::size_t kKnownHostsMaxBytes = 4 << 20;

// What the OpenSSH known_hosts file (native path) says of the key presented for key.Host:
// Unknown without the file or without a line for the host and the key's type; Match when such a
// line holds the key; Changed when every such line holds another key, or when a @revoked line
// names the key. Lines of another key type do not count (the server may hold several keys);
// @cert-authority lines and lines that cannot be read are passed over. ETcpIpError when the file
// is there but unreadable or bigger than kKnownHostsMaxBytes.
TKnownHost CheckKnownHosts(const std::string& file, const TSshHostKey& key);

// The key types the file holds for host ("host" or "[host]:port"), in the file's order without
// repeats: the ones to ask the server for first. Empty without the file; errors as above.
std::vector<std::string> KnownHostKeyTypes(const std::string& file, const std::string& host);

// The same for the file's text, already read.
TKnownHost CheckKnownHostsText(const std::string& text, const TSshHostKey& key);
std::vector<std::string> KnownHostKeyTypesText(const std::string& text, const std::string& host);

// Padded base64 as OpenSSH writes keys, into bytes; false for anything else.
bool DecodeKeyBase64(std::string_view text, std::string& bytes);
