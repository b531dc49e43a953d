#pragma once

#include <string>

#include "platform/component_factory.h"

// The name under which the program creates its crypto component.
inline constexpr const char* kCryptoProgId = "Cifrex.Crypto.1";

enum TFileTravel : int { kFileToServer = 0, kFileToClient = 1 };

// Operations of Make.
enum TCryptoOperation : int {
  kMakeSetUp = 0,        // text1: the kind of web server
  kMakeSessionKey = 2,   // text1 public key file, text2 session key file, text3 check text
  kMakeEncryptFile = 4,  // text1 plain file, text2 encrypted file to write, text3 remote name
  kMakeDecryptFile = 5,  // text1 encrypted file, text2 plain file to write, text3 remote name
  kMakeForgetKey = 10,   // drops the session key
};

// The crypto component as the program calls it: one operation per call, the texts passed by
// reference so that the component may hand one back; 0 is success, other codes are those of
// CryptoErrorText. File names are in the program's Windows form. For Make(4) and Make(5) the
// number is the way the file travels (TFileTravel): the program encrypts what goes to the
// server and decrypts what comes from it, and a file bound otherwise does not decrypt (11).
class TCryptoComponent : public TComponent {
 public:
  virtual int Make(int operation, std::string& text1, std::string& text2, std::string& text3,
                   int number) = 0;
};
