#pragma once

#include <string>

#include "util/exception.h"

// A file that cannot be encrypted or decrypted, raised by the callers of the component.
class ECryptoError : public Exception {
 public:
  using Exception::Exception;
};

// Result codes of the crypto component (1 to 14) and of the secure session (101 to 106).
enum TCryptoCode : int {
  kCryptoBadOperation = -1,
  kCryptoOk = 0,
  kCryptoCannotOpen = 1,
  kCryptoCannotInit = 2,
  kCryptoBadKeyFile = 3,
  kCryptoBadSessionKeyLength = 4,
  kCryptoOutOfMemory = 5,
  kCryptoSealFailed = 6,
  kCryptoUnsealFailed = 7,
  kCryptoCannotCreate = 8,
  kCryptoKeygenFailed = 9,
  kCryptoEncryptFailed = 10,
  kCryptoDecryptFailed = 11,
  kCryptoNoSessionKey = 12,
  kCryptoCannotRead = 13,
  kCryptoCannotWrite = 14,
  kSecureNoPublicKey = 101,
  kSecureNoSessionKeyFile = 102,
  kSecureUploadFailed = 103,
  kSecureCheckTextDiffers = 104,
  kSecureKeyRefused = 105,
  kSecureNoComponent = 106,
};

// The text of a code; empty for a code nobody gives.
std::string CryptoErrorText(int code);
