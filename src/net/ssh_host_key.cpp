#include "net/ssh_host_key.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

std::string Base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// OpenSSH writes the digest in base64 without its padding.
bool DecodeOpenSshDigest(const std::string& text, TSha256& digest) {
  if (text.size() != 43) return false;
  unsigned char out[33];
  const std::string padded = text + "=";
  if (EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(padded.data()), 44) != 33)
    return false;
  std::copy(out, out + 32, digest.begin());
  return true;
}

bool IsSeparator(char c) {
  return c == ',' || c == ';' || c == ' ' || c == '\t';
}

std::string PinNote() {
  return std::string(" (po ověření jej lze přijmout zápisem do klíče ") + kSshHostKeyPinKey +
         " v oddílu [Server] souboru server.ini nebo řádkem v souboru known_hosts).";
}

}  // namespace

std::string TSshHostKey::FingerprintTexts() const {
  std::string digest(Fingerprint.begin(), Fingerprint.end());
  std::string openSsh = Base64(digest);
  while (!openSsh.empty() && openSsh.back() == '=') openSsh.pop_back();
  return FingerprintText(Fingerprint) + " (SHA256:" + openSsh + ")";
}

std::string TSshHostKey::KnownHostsLine() const {
  return Host + " " + Type + " " + Base64(Blob);
}

std::string KnownHostsName(const std::string& host, int port) {
  if (port == 22 || port == 0) return host;
  return "[" + host + "]:" + std::to_string(port);
}

std::vector<TSha256> ParseSshHostKeyPins(const std::string& text) {
  std::vector<TSha256> pins;
  std::string hexParts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string part = text.substr(start, end - start);
    TSha256 digest{};
    if (part.size() == 50 && part.compare(0, 7, "SHA256:") == 0 &&
        DecodeOpenSshDigest(part.substr(7), digest))
      pins.push_back(digest);
    else if (!part.empty())
      hexParts += part + ",";
    start = end + 1;
  }
  try {
    for (const TSha256& pin : ParseTlsPins(hexParts)) pins.push_back(pin);
  } catch (ETcpIpError& e) {
    std::string message = e.Message();
    const std::string tlsKey = kTlsPinKey;
    message.replace(message.find(tlsKey), tlsKey.size(), kSshHostKeyPinKey);
    throw ETcpIpError(message + " nebo SHA256:… jak je ukazuje ssh-keygen -l");
  }
  return pins;
}

void JudgeHostKey(const TSshHostKey& key, const std::vector<TSha256>& pins, TKnownHost knownHosts) {
  if (std::find(pins.begin(), pins.end(), key.Fingerprint) != pins.end()) return;
  if (knownHosts == TKnownHost::Match) return;
  const std::string prefix = "Klíč SSH serveru " + key.Host + " nebyl přijat: ";
  const std::string shown =
      " Otisk SHA-256 předloženého klíče " + key.Type + ": " + key.FingerprintTexts();
  if (knownHosts == TKnownHost::Changed)
    throw ESshHostKeyRefused(prefix +
                                 "server předložil jiný klíč, než jaký pro něj uvádí soubor "
                                 "known_hosts (klíč se změnil, nebo se za server vydává někdo "
                                 "jiný)." +
                                 shown + ".",
                             key, true);
  const std::string where = pins.empty()
                                ? "není uveden v souboru known_hosts"
                                : std::string("neodpovídá žádnému otisku v klíči ") +
                                      kSshHostKeyPinKey + " a není uveden v souboru known_hosts";
  throw ESshHostKeyRefused(prefix + where + "." + shown + PinNote(), key, false);
}

void StoreKnownHost(const std::string& knownHostsFile, const TSshHostKey& key) {
  const std::size_t slash = knownHostsFile.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0) ForceDirectories(knownHostsFile.substr(0, slash));
  const int fd = OpenForWriting(NativePath(knownHostsFile), O_WRONLY | O_CREAT | O_APPEND);
  const std::string line = key.KnownHostsLine() + "\n";
  const bool written = fd >= 0 && WriteAll(fd, line.data(), line.size()) && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!written) throw EFileError("Cannot write file " + knownHostsFile);
}
