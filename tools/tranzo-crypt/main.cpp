// tranzo-crypt: the shop's web server side of the encrypted exchange. See Usage below.
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "secure/crypto_errors.h"
#include "secure/file_cipher.h"
#include "secure/key_files.h"
#include "secure/session_key.h"

namespace {

constexpr int kUsageError = 64;
// Every key file is its owner's alone; the public-key page hands out a copy.
constexpr unsigned kKeyFileMode = 0600;

const char* const kUsage =
    "Usage: tranzo-crypt COMMAND ARGUMENTS\n"
    "\n"
    "The shop web server's side of Tranzo's encrypted exchange. The server keeps one key\n"
    "pair; for each exchange the client sends a session key sealed to the public key, and\n"
    "every file then travels encrypted under that session key (\".zie\" for single files,\n"
    "\".ief\" for files sent or fetched by list).\n"
    "\n"
    "Commands:\n"
    "  keygen PUBLIC SECRET\n"
    "      Makes the server's key pair: PUBLIC and SECRET, both mode 0600\n"
    "      (the public-key page copies PUBLIC to where FTP serves it).\n"
    "  open-session PUBLIC SECRET SESSION_FILE STORE\n"
    "      Opens the session key file a client uploaded, stores the session key in STORE\n"
    "      (mode 0600) and prints the client's check text on one line.\n"
    "  encrypt STORE NAME PLAIN ENCRYPTED\n"
    "  decrypt STORE NAME ENCRYPTED PLAIN\n"
    "      A whole file under the stored session key, written through a temporary file;\n"
    "      a failed decryption leaves no PLAIN behind. NAME is the plain file's name as the\n"
    "      client names it on the FTP server (only its last part counts, letters in any\n"
    "      case): the file is bound to it and to its way, so a file encrypted here opens\n"
    "      only as a download of that name, and a file decrypted here must be the client's\n"
    "      upload of that name. Files of the older format (\"TZE1\") are refused.\n"
    "  encrypt --as-client STORE NAME PLAIN ENCRYPTED\n"
    "      Writes the file as the client sends it (for checking the server's side).\n"
    "  close-session STORE\n"
    "      Removes the stored session key.\n"
    "\n"
    "How the shop's web pages call it (relative to the shop's folder on the web server; the\n"
    "client reaches the FTP files relative to the shop's FTP folder):\n"
    "  scripts/secure/GetPublicKey.asp   runs keygen once if there is no key pair yet and puts\n"
    "                                    PUBLIC where FTP serves it as texts/ServerPublic.Key;\n"
    "                                    answers with a last line \"OK\".\n"
    "  scripts/secure/AcceptSessionKey.asp  runs open-session on the uploaded\n"
    "                                    texts/Session.key and answers with the last line\n"
    "                                    \"OK \" followed by the printed check text (in\n"
    "                                    Windows-1250, as printed); on failure with a last\n"
    "                                    line that does not start with \"OK\".\n"
    "  scripts/secure/DisableSessionKey.asp  runs close-session; answers \"OK\".\n"
    "While a session is open the server decrypts what arrives as NAME.zie / NAME.ief and\n"
    "offers files for download as NAME.zie (encrypt), NAME.ief for lists.\n"
    "\n"
    "Exit status: 0 on success, 64 for wrong arguments, otherwise the error code (1 cannot\n"
    "open, 3 bad key file, 7 session key file not for this key, 8 cannot create, 11 the file\n"
    "does not decrypt under this key, 12 no session key, 13 cannot read, 14 cannot write).\n"
    "Keys are never printed.\n";

// Returns the code, so a caller can report and leave in one statement. The message goes to stderr
// because the web page reads stdout.
int Fail(int code, const std::string& what) {
  std::fprintf(stderr, "tranzo-crypt: %s: error %d\n", what.c_str(), code);
  return code;
}

int KeyGen(const std::string& publicFile, const std::string& secretFile) {
  TBoxPublicKey pk;
  TBoxSecretKey sk;
  crypto_box_keypair(pk.data(), sk.data());
  // The secret key goes first: if it cannot be written, the public file is not touched, and no new
  // public key is handed out without its secret.
  const bool ok = WriteKeyFile(secretFile, kSecretKeyTitle, sk.data(), sk.size(), kKeyFileMode) &&
                  WriteKeyFile(publicFile, kPublicKeyTitle, pk.data(), pk.size(), kKeyFileMode);
  // Wiped before the result is looked at, so success and failure are both covered; sodium_memzero
  // is not optimised away as a memset could be.
  sodium_memzero(sk.data(), sk.size());
  return ok ? 0 : Fail(kCryptoCannotCreate, "cannot write the key pair");
}

int OpenSession(const std::string& publicFile, const std::string& secretFile,
                const std::string& sessionFile, const std::string& store) {
  TBoxPublicKey pk;
  TBoxSecretKey sk;
  if (!ReadKeyFile(publicFile, kPublicKeyTitle, pk.data(), pk.size()) ||
      !ReadKeyFile(secretFile, kSecretKeyTitle, sk.data(), sk.size())) {
    // Wiped here too, as a failed read may already have put part of the key into sk. Each way out
    // of this function has to wipe what it holds.
    sodium_memzero(sk.data(), sk.size());
    return Fail(kCryptoBadKeyFile, "cannot read the key pair");
  }
  std::string sealed;
  // The file comes from the client, so its size is capped at kKeyFileLimit.
  if (!ReadSmallFile(sessionFile, kKeyFileLimit, sealed)) {
    sodium_memzero(sk.data(), sk.size());
    return Fail(kCryptoCannotOpen, "cannot read " + sessionFile);
  }
  TSessionKey key;
  std::string check;
  int code = OpenSessionKey(sealed, pk, sk, key, check);
  // The secret key is not needed after this, so it is gone before the outcome is even checked.
  sodium_memzero(sk.data(), sk.size());
  if (code != kCryptoOk) return Fail(code, "the session key file does not open");
  // The caller reads the check text as a single line; a line break inside would spoil that answer,
  // so such a file is refused before anything is stored.
  if (check.find_first_of("\r\n") != std::string::npos) code = kCryptoUnsealFailed;
  // Runs only if the check text passed, so a refused session never replaces the key in store.
  if (code == kCryptoOk &&
      !WriteKeyFile(store, kSessionKeyTitle, key.data(), key.size(), kKeyFileMode))
    code = kCryptoCannotCreate;
  sodium_memzero(key.data(), key.size());
  if (code != kCryptoOk) return Fail(code, "cannot store the session key");
  // Printed only after the key is stored: a client that gets its check text can count on the
  // session being open. Written by length, so the bytes go out unchanged.
  std::fwrite(check.data(), 1, check.size(), stdout);
  std::fputc('\n', stdout);
  // stdout is buffered, so a failed write may show only at the flush. The key stays in store in
  // that case.
  return std::fflush(stdout) == 0 ? 0 : kCryptoCannotWrite;
}

// The server encrypts what goes to the client and decrypts what the client sent.
int CryptFile(bool encrypt, TFileDirection way, const std::string& store, const std::string& name,
              const std::string& from, const std::string& to) {
  TSessionKey key;
  if (!ReadKeyFile(store, kSessionKeyTitle, key.data(), key.size()))
    return Fail(kCryptoNoSessionKey, "no session key in " + store);
  // Ties the file to its name and direction: decryption succeeds only with the same data, so a
  // file made for another name or the other way is rejected.
  const std::string ad = FileAssociatedData(way, name);
  const int code =
      encrypt ? EncryptFileWithKey(key, from, to, ad) : DecryptFileWithKey(key, from, to, ad);
  // Done before the result is examined, so the key is wiped after a failure as well.
  sodium_memzero(key.data(), key.size());
  return code == kCryptoOk ? 0 : Fail(code, (encrypt ? "encrypt " : "decrypt ") + from);
}

int CloseSession(const std::string& store) {
  // A store that is already gone counts as closed, so closing twice gives 0 both times.
  if (unlink(store.c_str()) != 0 && errno != ENOENT)
    return Fail(kCryptoCannotWrite, "cannot remove " + store);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  // Help and version are answered before libsodium is set up, so they work even where that would
  // fail.
  if (a.size() == 1 && (a[0] == "--help" || a[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (a.size() == 1 && a[0] == "--version") {
    std::fputs("tranzo-crypt " TRANZO_VERSION "\n", stdout);
    return 0;
  }
  // Must come before any key or cipher work. A negative result alone is failure; 1 means it was
  // initialised already.
  if (sodium_init() < 0) return Fail(kCryptoCannotInit, "libsodium");
  // Without arguments this is empty, matches no command and ends at the usage text.
  const std::string command = a.empty() ? "" : a[0];
  // The counts include the command itself: "keygen PUBLIC SECRET" is 3. A wrong count matches no
  // line and falls through to the usage error.
  if (command == "keygen" && a.size() == 3) return KeyGen(a[1], a[2]);
  if (command == "open-session" && a.size() == 5) return OpenSession(a[1], a[2], a[3], a[4]);
  const auto toClient = TFileDirection::ToClient, toServer = TFileDirection::ToServer;
  if (command == "encrypt" && a.size() == 5)
    return CryptFile(true, toClient, a[1], a[2], a[3], a[4]);
  // The extra option makes 6 arguments, which sets it apart from the plain form with 5. The file
  // gets the client's direction, so the decrypt command below can open it.
  if (command == "encrypt" && a.size() == 6 && a[1] == "--as-client")
    return CryptFile(true, toServer, a[2], a[3], a[4], a[5]);
  // Decrypts uploads only; a file made by plain "encrypt" is bound to the other direction and does
  // not open here.
  if (command == "decrypt" && a.size() == 5)
    return CryptFile(false, toServer, a[1], a[2], a[3], a[4]);
  if (command == "close-session" && a.size() == 2) return CloseSession(a[1]);
  // On stderr, unlike --help, so a caller reading stdout does not take it for an answer.
  std::fputs(kUsage, stderr);
  return kUsageError;
}
