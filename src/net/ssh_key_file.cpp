#include "net/ssh_key_file.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

#include "net/tcpip_errors.h"

namespace {

constexpr const char* kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr const char* kOpenSshEnd = "-----END OPENSSH PRIVATE KEY-----";

std::string ReadKeyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ETcpIpError("Soubor soukromého klíče " + path + " nelze otevřít");
  std::string text;
  text.resize(kSshKeyFileMaxBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kSshKeyFileMaxBytes)
    throw ETcpIpError("Soubor soukromého klíče " + path + " je větší než " +
                      std::to_string(kSshKeyFileMaxBytes) + " bajtů; klíč to není");
  return text;
}

std::string DecodeBase64(const std::string& text) {
  std::string clean;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') clean += c;
  std::string bytes(clean.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return bytes;
}

// "openssh-key-v1\0", then the cipher's name as an SSH string: "none" for a key in the clear.
bool OpenSshKeyEncrypted(const std::string& text) {
  const std::size_t begin = text.find(kOpenSshBegin);
  const std::size_t end = text.find(kOpenSshEnd);
  if (end == std::string::npos || end < begin) return false;
  const std::size_t from = begin + std::char_traits<char>::length(kOpenSshBegin);
  const std::string blob = DecodeBase64(text.substr(from, end - from));
  static const std::string kMagic("openssh-key-v1\0", 15);
  if (blob.compare(0, kMagic.size(), kMagic) != 0 || blob.size() < kMagic.size() + 4) return false;
  std::size_t length = 0;
  for (int i = 0; i < 4; ++i)
    length = length << 8 | static_cast<unsigned char>(blob[kMagic.size() + i]);
  return blob.compare(kMagic.size() + 4, length, "none") != 0;
}

}  // namespace

bool SshKeyNeedsPassphrase(const std::string& nativePath) {
  return SshKeyTextNeedsPassphrase(ReadKeyFile(nativePath));
}

bool SshKeyTextNeedsPassphrase(const std::string& text) {
  if (text.find(kOpenSshBegin) != std::string::npos) return OpenSshKeyEncrypted(text);
  return text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos ||
         text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos;
}
