#include "net/ssh_known_hosts.h"

#include <libssh2.h>

#include <cerrno>
#include <fstream>
#include <memory>

namespace {

int KeyTypeBit(const std::string& type) {
  if (type == "ssh-rsa") return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
  if (type == "ssh-dss") return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
  if (type == "ecdsa-sha2-nistp256") return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
  if (type == "ecdsa-sha2-nistp384") return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
  if (type == "ecdsa-sha2-nistp521") return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
  if (type == "ssh-ed25519") return LIBSSH2_KNOWNHOST_KEY_ED25519;
  return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
}

std::string ReadBounded(const std::string& file, bool& present) {
  std::ifstream in(file, std::ios::binary);
  present = static_cast<bool>(in);
  if (!present) {
    if (errno == ENOENT) return "";
    throw ETcpIpError("Soubor " + file + " nelze přečíst");
  }
  std::string text(kKnownHostsMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kKnownHostsMaxBytes)
    throw ETcpIpError("Soubor " + file + " je větší než " + std::to_string(kKnownHostsMaxBytes) +
                      " bajtů; známé klíče serverů se z něj nečtou");
  return text;
}

}  // namespace

TKnownHost CheckKnownHosts(LIBSSH2_SESSION* session, const std::string& file,
                           const TSshHostKey& key) {
  if (file.empty()) return TKnownHost::Unknown;
  bool present = false;
  const std::string text = ReadBounded(file, present);
  if (!present) return TKnownHost::Unknown;
  std::unique_ptr<LIBSSH2_KNOWNHOSTS, void (*)(LIBSSH2_KNOWNHOSTS*)> hosts(
      libssh2_knownhost_init(session), libssh2_knownhost_free);
  if (!hosts) throw ETcpIpError("Knihovnu SSH (libssh2) nelze připravit");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    libssh2_knownhost_readline(hosts.get(), line.data(), line.size(),
                               LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    start = end + 1;
  }
  // The host in the form the file uses: "[host]:port" for a port other than 22.
  const int mask =
      LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | KeyTypeBit(key.Type);
  const int r = libssh2_knownhost_check(hosts.get(), key.Host.c_str(), key.Blob.data(),
                                        key.Blob.size(), mask, nullptr);
  if (r == LIBSSH2_KNOWNHOST_CHECK_MATCH) return TKnownHost::Match;
  if (r == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) return TKnownHost::Changed;
  return TKnownHost::Unknown;
}
