// areas: util platform net log script transfer secure
// A file that arrives as ".zie" or ".ief", or a key file, as anybody on the way can shape it:
// decryption under the session key fails cleanly (code 11, no plain file left behind) for
// anything the key did not encrypt, and the same bytes as a plain file come back unchanged
// after an encryption and a decryption. Key file parsing takes only a well-formed key.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "secure/crypto_errors.h"
#include "secure/file_cipher.h"
#include "secure/key_files.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A folder of this process's own, removed when the process ends.
char gFolder[] = "/tmp/tranzo-fuzz-XXXXXX";

const std::string& Folder() {
  static const std::string folder = [] {
    Check(mkdtemp(gFolder) != nullptr);
    std::atexit([] { std::filesystem::remove_all(gFolder); });
    return std::string(gFolder);
  }();
  return folder;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string in = Folder() + "/in", enc = Folder() + "/enc", out = Folder() + "/out";
  TSessionKey key;
  key.fill(0x42);

  Write(in, bytes);
  unlink(out.c_str());
  const std::string ad = FileAssociatedData(TFileDirection::ToClient, "f.txt");
  const int code = DecryptFileWithKey(key, in, out, ad);
  Check(code == kCryptoOk || code == kCryptoDecryptFailed);
  if (code != kCryptoOk) Check(access(out.c_str(), F_OK) != 0);

  Check(EncryptFileWithKey(key, in, enc, ad) == kCryptoOk);
  Check(DecryptFileWithKey(key, enc, out, ad) == kCryptoOk);
  Check(Read(out) == bytes);

  unsigned char parsed[32];
  if (ReadKeyFile(in, kPublicKeyTitle, parsed, sizeof parsed))
    Check(bytes.rfind(kPublicKeyTitle, 0) == 0 && bytes.size() >= 44);
  return 0;
}
