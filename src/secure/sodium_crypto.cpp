/*
 * Puts the session key and file encryption behind one numbered call, Make. MakeSessionKey creates
 * the key and writes it sealed to a file, CryptFile uses it, and ForgetKey wipes it; hasKey_ tells
 * whether key_ may be used. Names become native paths and texts Windows-1250 here, before the
 * lower functions see them.
 */
#include "secure/sodium_crypto.h"

#include "platform/paths.h"
#include "secure/crypto_errors.h"
#include "secure/file_cipher.h"
#include "secure/key_files.h"
#include "util/cp1250.h"

namespace {

// The session key file is not secret (the key in it is sealed), but nobody else needs it.
constexpr unsigned kSessionFileMode = 0600;

// A Windows-form name on this system; false for a name that cannot be placed.
bool Native(const std::string& name, std::string& path) {
  // An exception from NativePath becomes false, so each caller can return the code that fits the
  // name.
  try {
    path = NativePath(name);
    return !path.empty();
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

TSodiumCrypto::TSodiumCrypto() = default;

TSodiumCrypto::~TSodiumCrypto() {
  ForgetKey();
}

int TSodiumCrypto::Make(int operation, std::string& text1, std::string& text2, std::string& text3,
                        int number) {
  switch (operation) {
    case kMakeSetUp:
      return SetUp();
    case kMakeSessionKey:
      return MakeSessionKey(text1, text2, text3);
    case kMakeEncryptFile:
    case kMakeDecryptFile:
      // Any number other than kFileToClient counts as to-server. Decryption succeeds only with the
      // same direction and last name part as encryption had.
      return CryptFile(operation, text1, text2,
                       FileAssociatedData(number == kFileToClient ? TFileDirection::ToClient
                                                                  : TFileDirection::ToServer,
                                          Utf8ToCp1250(text3)));
    case kMakeForgetKey:
      ForgetKey();
      return kCryptoOk;
    default:
      return kCryptoBadOperation;
  }
}

// Any kind of web server gets the same files; only the library must be ready.
int TSodiumCrypto::SetUp() {
  // sodium_init returns 1 when the library is already initialised, so repeating the set-up
  // succeeds.
  initialised_ = sodium_init() >= 0;
  return initialised_ ? kCryptoOk : kCryptoCannotInit;
}

int TSodiumCrypto::MakeSessionKey(const std::string& publicKeyFile,
                                  const std::string& sessionKeyFile, const std::string& checkText) {
  if (!initialised_ && SetUp() != kCryptoOk) return kCryptoCannotInit;
  std::string publicPath, sessionPath;
  if (!Native(publicKeyFile, publicPath)) return kCryptoBadKeyFile;
  if (!Native(sessionKeyFile, sessionPath)) return kCryptoCannotCreate;
  TBoxPublicKey server;
  if (!ReadKeyFile(publicPath, kPublicKeyTitle, server.data(), server.size()))
    return kCryptoBadKeyFile;

  // The old key goes only once the public key has been read: a failure above leaves the earlier
  // session usable, a failure below leaves no key.
  ForgetKey();
  crypto_secretstream_xchacha20poly1305_keygen(key_.data());
  std::string sealed;
  const int code = SealSessionKey(server, key_, Utf8ToCp1250(checkText), sealed);
  if (code != kCryptoOk) {
    ForgetKey();
    return code;
  }
  if (!WriteFileWithMode(sessionPath, sealed, kSessionFileMode)) {
    ForgetKey();
    return kCryptoCannotCreate;
  }
  // Set last, so files are refused until the sealed key is in place on disk.
  hasKey_ = true;
  return kCryptoOk;
}

int TSodiumCrypto::CryptFile(int operation, const std::string& source, const std::string& target,
                             const std::string& associatedData) {
  if (!hasKey_) return kCryptoNoSessionKey;
  std::string from, to;
  // The codes match those EncryptFileWithKey and DecryptFileWithKey give for a source that does
  // not open and a target that cannot be created.
  if (!Native(source, from)) return kCryptoCannotOpen;
  if (!Native(target, to)) return kCryptoCannotCreate;
  return operation == kMakeEncryptFile ? EncryptFileWithKey(key_, from, to, associatedData)
                                       : DecryptFileWithKey(key_, from, to, associatedData);
}

void TSodiumCrypto::ForgetKey() {
  sodium_memzero(key_.data(), key_.size());
  hasKey_ = false;
}

// Must run before the first handshake: TSecureSession::CreateComponent asks the factory for this
// id and throws if it gets no crypto component.
void RegisterCryptoComponent() {
  TComponentFactory::Instance().Register(kCryptoProgId,
                                         [] { return std::make_unique<TSodiumCrypto>(); });
}
