/*
 * Packs a session key and its check text into one box sealed to the server's public key, and
 * unpacks it again. The plain layout is the key followed directly by the check bytes, with no
 * length field, so both functions must agree on the fixed key size to find the split.
 */
#include "secure/session_key.h"

#include <cstring>

#include "secure/crypto_errors.h"

int SealSessionKey(const TBoxPublicKey& server, const TSessionKey& key,
                   const std::string& checkBytes, std::string& sealed) {
  if (checkBytes.size() > kCheckTextLimit) return kCryptoBadSessionKeyLength;
  std::string plain(key.size() + checkBytes.size(), '\0');
  std::memcpy(plain.data(), key.data(), key.size());
  std::memcpy(plain.data() + key.size(), checkBytes.data(), checkBytes.size());
  sealed.assign(plain.size() + crypto_box_SEALBYTES, '\0');
  const int rc = crypto_box_seal(reinterpret_cast<unsigned char*>(sealed.data()),
                                 reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                 server.data());
  sodium_memzero(plain.data(), plain.size());
  if (rc != 0) {
    sealed.clear();
    return kCryptoSealFailed;
  }
  return kCryptoOk;
}

int OpenSessionKey(const std::string& sealed, const TBoxPublicKey& server,
                   const TBoxSecretKey& secret, TSessionKey& key, std::string& checkBytes) {
  // With a 48-byte seal and a 32-byte key, 80 to 130 bytes pass; 80 means an empty check text. The
  // lower bound also keeps the subtraction below from wrapping around.
  if (sealed.size() < crypto_box_SEALBYTES + key.size() ||
      sealed.size() > crypto_box_SEALBYTES + key.size() + kCheckTextLimit)
    return kCryptoBadSessionKeyLength;
  std::string plain(sealed.size() - crypto_box_SEALBYTES, '\0');
  if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain.data()),
                           reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(),
                           server.data(), secret.data()) != 0)
    return kCryptoUnsealFailed;
  std::memcpy(key.data(), plain.data(), key.size());
  checkBytes = plain.substr(key.size());
  sodium_memzero(plain.data(), plain.size());
  return kCryptoOk;
}
