// areas: util platform net
// A known_hosts file is any bytes an administrator's tools or an intruder left: the reader must
// take every line or pass it over, a Match must come only from a line that holds the presented
// key, and a key it calls changed must be one whose type the file holds for the host (or one it
// revokes). Windows line ends must not change what the file says. The input's first line is the
// host, the rest the file.
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/ssh_known_hosts.h"

namespace {

// The key the server presents (an ed25519 key made with ssh-keygen).
const std::string kKey = "AAAAC3NzaC1lZDI1NTE5AAAAIPmW8O/xfHxaH1kKidtf8bQUZT9M10VEw+HxzMTr5ZwI";

void Check(bool ok) {
  if (!ok) std::abort();
}

TSshHostKey PresentedKey(const std::string& host) {
  TSshHostKey key;
  key.Type = "ssh-ed25519";
  key.Blob.resize(kKey.size() / 4 * 3);
  EVP_DecodeBlock(reinterpret_cast<unsigned char*>(key.Blob.data()),
                  reinterpret_cast<const unsigned char*>(kKey.data()),
                  static_cast<int>(kKey.size()));
  key.Host = host;
  return key;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

void Judge(const std::string& host, const std::string& text) {
  const TSshHostKey key = PresentedKey(host);
  const TKnownHost known = CheckKnownHostsText(text, key);
  const std::vector<std::string> types = KnownHostKeyTypesText(text, host);
  for (std::size_t i = 0; i < types.size(); ++i) {
    Check(text.find(types[i]) != std::string::npos);
    Check(std::find(types.begin() + static_cast<long>(i) + 1, types.end(), types[i]) ==
          types.end());
  }
  const bool typeHeld = std::find(types.begin(), types.end(), key.Type) != types.end();
  if (known == TKnownHost::Match) Check(text.find(kKey) != std::string::npos && typeHeld);
  if (known == TKnownHost::Changed)
    Check(typeHeld ||
          (text.find("@revoked") != std::string::npos && text.find(kKey) != std::string::npos));
  if (text.find('\r') == std::string::npos) {
    const std::string crlf = WithCrLf(text);
    Check(CheckKnownHostsText(crlf, key) == known);
    Check(KnownHostKeyTypesText(crlf, host) == types);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  if (cut == std::string::npos || cut > 300) return 0;  // a host name is short
  Judge(input.substr(0, cut), input.substr(cut + 1));
  return 0;
}
