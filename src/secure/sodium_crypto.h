#pragma once

#include <string>

#include "secure/crypto_component.h"
#include "secure/session_key.h"

// The program's crypto component on libsodium: the session key sealed to the server's public
// key (operation 2), files encrypted and decrypted under it (4 and 5), the key wiped (10). The
// session key lives only in this object's memory; the session key file holds it sealed.
class TSodiumCrypto : public TCryptoComponent {
 public:
  TSodiumCrypto();
  ~TSodiumCrypto() override;
  TSodiumCrypto(const TSodiumCrypto&) = delete;
  TSodiumCrypto& operator=(const TSodiumCrypto&) = delete;

  int Make(int operation, std::string& text1, std::string& text2, std::string& text3,
           int number) override;

 private:
  int SetUp();
  int MakeSessionKey(const std::string& publicKeyFile, const std::string& sessionKeyFile,
                     const std::string& checkText);
  int CryptFile(int operation, const std::string& source, const std::string& target,
                const std::string& associatedData);
  void ForgetKey();

  bool initialised_ = false;
  bool hasKey_ = false;
  TSessionKey key_{};
};

// Makes "Cifrex.Crypto.1" create a TSodiumCrypto. Safe to call more than once.
void RegisterCryptoComponent();
