// The libsodium crypto component through Make, as the program calls it: the session key file,
// whole files encrypted and decrypted under the session key, and what goes wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/component_factory.h"
#include "secure/crypto_errors.h"
#include "secure/file_cipher.h"
#include "secure/key_files.h"
#include "secure/secure_session.h"
#include "secure/sodium_crypto.h"
#include "support/process.h"
#include "util/cp1250.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

const int kChunk = static_cast<int>(kChunkSize);
// Offset of the first sealed chunk: the magic and then the stream header come before it. The
// tampering cases below count from here.
const int kStart =
    static_cast<int>(kFileMagicSize + crypto_secretstream_xchacha20poly1305_HEADERBYTES);
// Sealing makes each chunk longer by a fixed number of bytes, so chunk n of an encrypted file
// starts at kStart + n * kSealedChunk.
const int kSealedChunk = kChunk + crypto_secretstream_xchacha20poly1305_ABYTES;

// Repeatable content without a short period: i * 131 alone would repeat every 256 bytes, and the i
// / 7 term breaks that, so misplaced pieces show up. For i = 7 the sum is 918, which gives the
// byte 150.
std::string Bytes(int size) {
  std::string s(size, '\0');
  for (int i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

unsigned Mode(const std::string& path) {
  // The struct starts zeroed, so a file that cannot be examined gives mode 0 and fails the
  // comparison.
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// A component that went through operations 0 and 2 against a fresh server key pair.
class Session {
 public:
  // Each object has its own key pair and session key, and name keeps the files of two sessions in
  // one folder apart. The public key file must exist before the session key is made. The two
  // result codes are stored rather than checked, so a test has to assert them itself.
  explicit Session(const TempDir& dir, const std::string& name = "a") {
    TBoxPublicKey pk;
    TBoxSecretKey sk;
    crypto_box_keypair(pk.data(), sk.data());
    PublicKey = dir / (name + ".pub");
    SessionFile = dir / (name + ".session");
    WriteKeyFile(PublicKey, kPublicKeyTitle, pk.data(), pk.size(), 0644);
    std::string kind = "Microsoft Internet Information Server", e1, e2;
    SetUpCode = Crypto.Make(kMakeSetUp, kind, e1, e2, 0);
    std::string check = "16.12.2026 14:00:00 - 42";
    KeyCode = Crypto.Make(kMakeSessionKey, PublicKey, SessionFile, check, 0);
  }
  // Both ways as the server's download would be: written for the client, read by it.
  int Make(int op, std::string a, std::string b) {
    // The component takes its strings by reference, hence the copies in a and b and the local
    // name. Name and direction are the same for both operations, because decryption fails when
    // either differs.
    std::string name = "plain.bin";
    return Crypto.Make(op, a, b, name, kFileToClient);
  }
  TSodiumCrypto Crypto;
  std::string PublicKey, SessionFile;
  int SetUpCode = -1, KeyCode = -1;
};

TEST(CryptoComponent, FactoryCreatesItByNameAndRefusesUnknownNames) {
  RegisterCryptoComponent();
  // The component has to be registered before the factory can create it.
  auto component = TComponentFactory::Instance().Create("cifrex.crypto.1");
  EXPECT_NE(dynamic_cast<TCryptoComponent*>(component.get()), nullptr);
  EXPECT_THROW(TComponentFactory::Instance().Create("Cifrex.Crypto.2"), EComponentError);
}

TEST(CryptoComponent, SessionKeyFileIsSealedPrivateAndNeedsAReadablePublicKey) {
  TempDir dir;
  Session s(dir);
  EXPECT_EQ(s.SetUpCode, 0);
  ASSERT_EQ(s.KeyCode, 0);
  EXPECT_EQ(Mode(s.SessionFile), 0600u);
  // The sealed content is the 32-byte key followed by the check text, and "16.12.2026 14:00:00 -
  // 42" is 24 characters long. The sealing adds its fixed overhead.
  EXPECT_EQ(ReadFileBytes(s.SessionFile).size(), 32u + 24u + crypto_box_SEALBYTES);

  std::string check = "x";
  std::string missing = dir / "none.pub", out = dir / "out.session";
  EXPECT_EQ(s.Crypto.Make(kMakeSessionKey, missing, out, check, 0), kCryptoBadKeyFile);
  // Four characters cannot hold a 32-byte key, so this file exists and can be opened but is still
  // a bad key file.
  WriteFileBytes(dir / "bad.pub", "TRANZO-PUBLIC-KEY 1\nAAAA\n");
  std::string bad = dir / "bad.pub";
  EXPECT_EQ(s.Crypto.Make(kMakeSessionKey, bad, out, check, 0), kCryptoBadKeyFile);
  // Neither failed attempt may leave a session file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
  std::string none;
  EXPECT_EQ(s.Crypto.Make(7, none, none, none, 0), kCryptoBadOperation);
}

// Every outcome of operations 4 and 5 in one table: the plain size, what happens to the
// encrypted file in between, and the code the decryption must give.
struct TCase {
  const char* name;
  int size;
  // Edits the encrypted bytes in place; a null function leaves the file as it was written.
  std::function<void(std::string&)> tamper;
  int decryptCode;
};

TEST(CryptoComponent, EncryptsAndDecryptsFileToFileAndRefusesAnythingAltered) {
  // The cuts at chunk borders are the subtle cases. Cutting 33 * kChunk + 5 to kStart + 16 *
  // kSealedChunk leaves 16 chunks that are each genuine, so only the absence of a chunk marked as
  // final gives the cut away. An appended byte is the reverse: everything up to the final chunk is
  // right, but data follows it.
  const std::vector<TCase> cases = {
      {"empty", 0, nullptr, 0},
      {"one byte", 1, nullptr, 0},
      {"exactly one chunk", kChunk, nullptr, 0},
      {"several chunks and a partial one", 3 * kChunk + 1000, nullptr, 0},
      // The disk is read in blocks of 16 chunks: across and exactly at their borders.
      {"exactly one block", 16 * kChunk, nullptr, 0},
      {"several blocks", 33 * kChunk + 5, nullptr, 0},
      {"cut at a block border", 33 * kChunk + 5,
       [](std::string& e) { e.resize(kStart + 16 * kSealedChunk); }, 11},
      {"byte appended to a whole block", 16 * kChunk, [](std::string& e) { e.push_back('x'); }, 11},
      {"magic changed", 100, [](std::string& e) { e[0] = 'X'; }, 11},
      {"stream header changed", 100, [](std::string& e) { e[10] ^= 1; }, 11},
      {"byte in a chunk changed", 2 * kChunk, [](std::string& e) { e[kStart + kChunk + 5] ^= 1; },
       11},
      {"cut inside the last chunk", 2 * kChunk + 10, [](std::string& e) { e.pop_back(); }, 11},
      {"cut after a whole chunk", 2 * kChunk + 10,
       [](std::string& e) { e.resize(kStart + kSealedChunk); }, 11},
      {"only the header left", 10, [](std::string& e) { e.resize(kStart); }, 11},
      {"byte appended", 2 * kChunk, [](std::string& e) { e.push_back('x'); }, 11},
      {"chunks swapped", 2 * kChunk + 10,
       [](std::string& e) {
         // Both chunks are full ones, as the plain size is 2 * kChunk + 10, so swapping them moves
         // nothing else. Each is still authentic by itself; it is the order that the stream must
         // reject.
         const std::string first = e.substr(kStart, kSealedChunk);
         e.replace(kStart, kSealedChunk, e.substr(kStart + kSealedChunk, kSealedChunk));
         e.replace(kStart + kSealedChunk, kSealedChunk, first);
       },
       11},
  };
  TempDir dir;
  Session s(dir);
  ASSERT_EQ(s.KeyCode, 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = Bytes(c.size);
    const std::string src = dir / "plain.bin", enc = dir / "plain.bin.zie", out = dir / "out.bin";
    WriteFileBytes(src, plain);
    // The output of the previous case must go, or the check that a refused file leaves no output
    // would find the old one.
    std::filesystem::remove(out);
    ASSERT_EQ(s.Make(kMakeEncryptFile, src, enc), 0);
    std::string encrypted = ReadFileBytes(enc);
    EXPECT_EQ(encrypted.substr(0, 4), "TZE2");
    if (c.tamper) c.tamper(encrypted);
    WriteFileBytes(enc, encrypted);
    EXPECT_EQ(s.Make(kMakeDecryptFile, enc, out), c.decryptCode);
    if (c.decryptCode == 0) {
      EXPECT_EQ(ReadFileBytes(out), plain);
    } else {
      // No partial output is allowed either, even when many good chunks come before the bad place.
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
  // No temporary file stayed behind.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(e.path().filename().string().find(".tz"), std::string::npos) << e.path();
}

TEST(CryptoComponent, FileErrorsHaveTheirCodes) {
  TempDir dir;
  // Two sessions in one folder with different keys; enc below is encrypted under the key of s.
  Session s(dir), other(dir, "b");
  ASSERT_EQ(other.KeyCode, 0);
  const std::string src = dir / "p.txt", enc = dir / "p.txt.zie";
  WriteFileBytes(src, Bytes(5000));
  ASSERT_EQ(s.Make(kMakeEncryptFile, src, enc), 0);
  std::filesystem::create_directory(dir / "folder");
  WriteFileBytes(dir / "kept.txt", "old");

  // The strings are not const because the component takes them by reference. Code 1 is expected
  // when the source cannot be read, 8 when the target cannot be written and 11 when the content
  // does not decrypt.
  struct {
    const char* name;
    TSodiumCrypto* crypto;
    int op;
    std::string source, target;
    int code;
  } cases[] = {
      {"another session's key", &other.Crypto, kMakeDecryptFile, enc, dir / "o.txt", 11},
      {"missing source", &s.Crypto, kMakeEncryptFile, dir / "none.txt", dir / "o.zie", 1},
      {"folder as source", &s.Crypto, kMakeDecryptFile, dir / "folder", dir / "o.txt", 1},
      {"target in a missing folder", &s.Crypto, kMakeEncryptFile, src, dir / "no/o.zie", 8},
      {"missing folder on decryption", &s.Crypto, kMakeDecryptFile, enc, dir / "no/o.txt", 8},
      {"unmapped drive", &s.Crypto, kMakeEncryptFile, src, "q:\\o.zie", 8},
      {"existing target stays on failure", &other.Crypto, kMakeDecryptFile, enc, dir / "kept.txt",
       11},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same name and direction that Session::Make used for enc, so with the other session only
    // the key differs and code 11 must come from that.
    std::string name = "plain.bin";
    EXPECT_EQ(c.crypto->Make(c.op, c.source, c.target, name, kFileToClient), c.code);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "o.txt"));
  // A failed decryption must not touch a target that was there before, neither emptying nor
  // deleting it.
  EXPECT_EQ(ReadFileBytes(dir / "kept.txt"), "old");

  // After operation 10 (and before any operation 2) there is no key to work with.
  EXPECT_EQ(s.Make(kMakeForgetKey, "", ""), 0);
  EXPECT_EQ(s.Make(kMakeEncryptFile, src, dir / "again.zie"), kCryptoNoSessionKey);
  EXPECT_EQ(s.Make(kMakeDecryptFile, enc, dir / "again.txt"), kCryptoNoSessionKey);
}

// A file of the session opens only as what it was written as: the same remote name (its last
// part, in any case) travelling the same way. Another file of the session served in its place,
// the client's own upload served back, and a file of the unbound first version all fail as
// tampered files do.
TEST(CryptoComponent, FilesAreBoundToTheirRemoteNameAndWay) {
  struct {
    const char* name;
    TFileTravel wroteWay;
    const char* wroteName;
    TFileTravel readWay;
    const char* readName;
    int code;
  } cases[] = {
      {"as written", kFileToClient, "texts/cenik.txt", kFileToClient, "texts/cenik.txt", 0},
      {"another folder, other case", kFileToClient, "/obchod/texts/cenik.txt", kFileToClient,
       "TEXTS\\Cenik.TXT", 0},
      {"another file of the session", kFileToClient, "export/sklad.csv", kFileToClient,
       "texts/cenik.txt", 11},
      {"the client's upload served back", kFileToServer, "texts/cenik.txt", kFileToClient,
       "texts/cenik.txt", 11},
      {"a download sent up again", kFileToClient, "orders/o.txt", kFileToServer, "orders/o.txt",
       11},
      {"name with a suffix", kFileToClient, "cenik.txt", kFileToClient, "cenik.txt.bak", 11},
  };
  TempDir dir;
  Session s(dir);
  ASSERT_EQ(s.KeyCode, 0);
  const std::string src = dir / "p.txt", enc = dir / "p.zie", out = dir / "o.txt";
  WriteFileBytes(src, Bytes(3 * kChunk + 7));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    // The same plain file is encrypted anew for each case, so the name and the direction are all
    // that varies.
    std::string a = src, b = enc, name = c.wroteName;
    ASSERT_EQ(s.Crypto.Make(kMakeEncryptFile, a, b, name, c.wroteWay), 0);
    std::string readName = c.readName, e = enc, o = out;
    EXPECT_EQ(s.Crypto.Make(kMakeDecryptFile, e, o, readName, c.readWay), c.code);
    // The output was removed at the start of the round, so it can exist only if this decryption
    // wrote it.
    EXPECT_EQ(std::filesystem::exists(out), c.code == 0);
  }
}

TEST(FileCipher, AFileOfTheFirstVersionIsRefused) {
  TempDir dir;
  TSessionKey key;
  crypto_secretstream_xchacha20poly1305_keygen(key.data());
  // The first version: magic "TZE1" and chunks with no associated data.
  crypto_secretstream_xchacha20poly1305_state state;
  unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
  // This call fills the header, which the reader needs to start the stream, so it is stored in
  // front of the sealed data.
  crypto_secretstream_xchacha20poly1305_init_push(&state, header, key.data());
  const std::string plain = "objednávka";
  std::string sealed(plain.size() + crypto_secretstream_xchacha20poly1305_ABYTES, '\0');
  crypto_secretstream_xchacha20poly1305_push(
      &state, reinterpret_cast<unsigned char*>(sealed.data()), nullptr,
      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nullptr, 0,
      crypto_secretstream_xchacha20poly1305_TAG_FINAL);
  WriteFileBytes(dir / "old.zie",
                 "TZE1" + std::string(reinterpret_cast<char*>(header), sizeof header) + sealed);
  // The associated data that a current file with this name would have, so the refusal is not
  // caused by a wrong name.
  const std::string ad = FileAssociatedData(TFileDirection::ToClient, "old.txt");
  EXPECT_EQ(DecryptFileWithKey(key, dir / "old.zie", dir / "old.txt", ad), 11);
  EXPECT_FALSE(std::filesystem::exists(dir / "old.txt"));
  // Renamed to the new version it is still no file of it.
  std::string bytes = ReadFileBytes(dir / "old.zie");
  // Turns "TZE1" into "TZE2". The magic now matches, but the chunk was sealed without associated
  // data, so its authentication fails and the code is again 11.
  bytes[3] = '2';
  WriteFileBytes(dir / "old.zie", bytes);
  EXPECT_EQ(DecryptFileWithKey(key, dir / "old.zie", dir / "old.txt", ad), 11);
}

TEST(CryptoComponent, ErrorTextsCoverTheWholeTable) {
  EXPECT_EQ(CryptoErrorText(-1), "Chybná funkce.");
  EXPECT_EQ(CryptoErrorText(11), "Chyba při dešifrování souboru.");
  EXPECT_EQ(CryptoErrorText(14), "Nelze zapisovat do souboru");
  EXPECT_EQ(CryptoErrorText(105), "Server odmítnul klíč seance.");
  EXPECT_EQ(CryptoErrorText(106), "Spojení nebylo inicializováno.");
  // Codes just outside the two ranges, and one in the gap between them, give an empty text instead
  // of an error. The loops below then require a text for every code from -1 to 14 and from 101 to
  // 106.
  for (int code : {-2, 15, 100, 107}) EXPECT_EQ(CryptoErrorText(code), "") << code;
  for (int code = -1; code <= 14; ++code) EXPECT_NE(CryptoErrorText(code), "") << code;
  for (int code = 101; code <= 106; ++code) EXPECT_NE(CryptoErrorText(code), "") << code;
}

}  // namespace

namespace {

TEST(SecureSession, CheckTextIsTheTimeAndARandomNumberWithinFiftyCharacters) {
  const std::string a = TSecureSession::MakeCheckText(), b = TSecureSession::MakeCheckText();
  for (const std::string& text : {a, b}) {
    EXPECT_THAT(text, ::testing::MatchesRegex(".*[0-9].* - [0-9]+"));
    // The limit is measured after conversion to Windows-1250, where each character takes one byte;
    // in UTF-8 an accented letter would count more than once.
    EXPECT_LE(Utf8ToCp1250(text).size(), kCheckTextLimit);
  }
  EXPECT_NE(a, b);  // one chance in a hundred million of a false alarm
}

}  // namespace
