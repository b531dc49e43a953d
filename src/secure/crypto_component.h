#pragma once

#include <string>

#include "platform/component_factory.h"

// The name under which the program creates its crypto component.
inline constexpr const char* kCryptoProgId = "Cifrex.Crypto.1";

// Operations of Make.
enum TCryptoOperation : int {
  kMakeSetUp = 0,        // text1: the kind of web server
  kMakeSessionKey = 2,   // text1 public key file, text2 session key file, text3 check text
  kMakeEncryptFile = 4,  // text1 plain file, text2 encrypted file to write
  kMakeDecryptFile = 5,  // text1 encrypted file, text2 plain file to write
  kMakeForgetKey = 10,   // drops the session key
};

// The crypto component as the program calls it: one operation per call, the texts passed by
// reference so that the component may hand one back; 0 is success, other codes are those of
// CryptoErrorText. File names are in the program's Windows form.
class TCryptoComponent : public TComponent {
 public:
  virtual int Make(int operation, std::string& text1, std::string& text2, std::string& text3,
                   int number) = 0;
};
