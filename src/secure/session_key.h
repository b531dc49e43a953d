#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <string>

// The key of one session: what encrypts every file the session moves.
using TSessionKey = std::array<unsigned char, crypto_secretstream_xchacha20poly1305_KEYBYTES>;
using TBoxPublicKey = std::array<unsigned char, crypto_box_PUBLICKEYBYTES>;
using TBoxSecretKey = std::array<unsigned char, crypto_box_SECRETKEYBYTES>;

// The check text travels in the code page of the wire and is at most this many bytes long.
inline constexpr std::size_t kCheckTextLimit = 50;

// The session key file: the key and the check text sealed to the server's public key, so only
// the holder of the server's secret key can read either. Codes as CryptoErrorText.
int SealSessionKey(const TBoxPublicKey& server, const TSessionKey& key,
                   const std::string& checkBytes, std::string& sealed);
int OpenSessionKey(const std::string& sealed, const TBoxPublicKey& server,
                   const TBoxSecretKey& secret, TSessionKey& key, std::string& checkBytes);
