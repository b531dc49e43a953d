// Operations 4 and 5 of the crypto component on one file, timed inside the process:
//   bench_crypto_make SERVER_PUBLIC_KEY_FILE FILE
// makes a session key (operations 0 and 2), encrypts FILE to FILE.zie, decrypts that to
// FILE.out and prints "make4 <seconds> make5 <seconds>". Run by bench/crypt_vs_age.sh.
#include <chrono>
#include <cstdio>
#include <string>

#include "secure/crypto_component.h"
#include "secure/sodium_crypto.h"

namespace {

double Seconds(TSodiumCrypto& crypto, int operation, std::string from, std::string to) {
  std::string none;
  const auto start = std::chrono::steady_clock::now();
  // Written and read as a download would be: the way a file is bound to costs nothing here.
  const int code = crypto.Make(operation, from, to, none, kFileToClient);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (code != 0) {
    std::fprintf(stderr, "Make(%d) failed with %d\n", operation, code);
    std::exit(1);
  }
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_crypto_make SERVER_PUBLIC_KEY_FILE FILE\n");
    return 2;
  }
  TSodiumCrypto crypto;
  std::string kind = "Microsoft Internet Information Server", none1, none2;
  std::string pub = argv[1], session = std::string(argv[2]) + ".session", check = "bench";
  if (crypto.Make(kMakeSetUp, kind, none1, none2, 0) != 0 ||
      crypto.Make(kMakeSessionKey, pub, session, check, 0) != 0) {
    std::fprintf(stderr, "no session key\n");
    return 1;
  }
  const std::string file = argv[2];
  const double encrypt = Seconds(crypto, kMakeEncryptFile, file, file + ".zie");
  const double decrypt = Seconds(crypto, kMakeDecryptFile, file + ".zie", file + ".out");
  std::printf("make4 %.4f make5 %.4f\n", encrypt, decrypt);
  return 0;
}
