// The formats of the encrypted exchange as an independent implementation (PyNaCl) reads and
// writes them: the session key file and the check text, and encrypted files both ways.
#include <gtest/gtest.h>

#include "secure/crypto_component.h"
#include "secure/sodium_crypto.h"
#include "support/process.h"

using testing_support::ChildProcess;
using testing_support::FixturePath;
using testing_support::kPython;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Runs the PyNaCl side; returns its exit code and the lines it printed before "DONE".
int Nacl(const std::vector<std::string>& args, std::vector<std::string>* lines = nullptr) {
  std::vector<std::string> argv = {kPython, FixturePath("nacl_format.py")};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess p(argv);
  try {
    for (std::string line = p.ReadLine(); line != "DONE"; line = p.ReadLine())
      if (lines) lines->push_back(line);
  } catch (const std::exception&) {
    // The script ended without "DONE": its exit code says why.
  }
  return p.Wait();
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

TEST(FormatCrossCheck, PyNaClReadsTheSessionKeyAndFilesAndWritesFilesTheComponentReads) {
  TempDir dir;
  ASSERT_EQ(Nacl({"keygen", dir / "server.pub", dir / "server.sec"}), 0);

  TSodiumCrypto crypto;
  std::string kind = "Microsoft Internet Information Server", none1, none2;
  ASSERT_EQ(crypto.Make(kMakeSetUp, kind, none1, none2, 0), 0);
  std::string pub = dir / "server.pub", session = dir / "Session.Key";
  std::string check = "16.12.2026 14:05:09 - 31415926 Žluťoučký";  // sent in Windows-1250
  ASSERT_EQ(crypto.Make(kMakeSessionKey, pub, session, check, 0), 0);

  std::vector<std::string> lines;
  ASSERT_EQ(
      Nacl({"open-session", dir / "server.pub", dir / "server.sec", session, dir / "key"}, &lines),
      0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "CHECK " + Hex("16.12.2026 14:05:09 - 31415926 \x8e\x6c\x75\x9d\x6f\x75\xe8\x6b\xfd"));

  // More chunks than the component reads at a time, and a partial one, each way.
  std::string plain(17 * 65536 + 777, '\0');
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + i / 300);
  WriteFileBytes(dir / "plain.bin", plain);
  // Each file bound to its remote name and way: what the program sends, the server reads only
  // under that name; what the server offers, the program reads only as a download.
  std::string src = dir / "plain.bin", ours = dir / "ours.zie", name = "orders/Objednávka.txt";
  ASSERT_EQ(crypto.Make(kMakeEncryptFile, src, ours, name, kFileToServer), 0);
  ASSERT_EQ(
      Nacl({"decrypt", dir / "key", "to-server", "objednávka.txt", ours, dir / "theirs_plain.bin"}),
      0);
  EXPECT_EQ(ReadFileBytes(dir / "theirs_plain.bin"), plain);
  EXPECT_EQ(Nacl({"decrypt", dir / "key", "to-client", "objednávka.txt", ours, dir / "x"}), 11);
  EXPECT_EQ(Nacl({"decrypt", dir / "key", "to-server", "faktura.txt", ours, dir / "x"}), 11);

  ASSERT_EQ(Nacl({"encrypt", dir / "key", "to-client", "CENIK.txt", src, dir / "theirs.ief"}), 0);
  std::string theirs = dir / "theirs.ief", back = dir / "back.bin", price = "texts/cenik.txt";
  ASSERT_EQ(crypto.Make(kMakeDecryptFile, theirs, back, price, kFileToClient), 0);
  EXPECT_EQ(ReadFileBytes(back), plain);
  std::string other = "texts/sklad.csv";
  EXPECT_EQ(crypto.Make(kMakeDecryptFile, theirs, back, other, kFileToClient), 11);

  // An empty file: a single, empty final chunk on both sides.
  WriteFileBytes(dir / "empty", "");
  ASSERT_EQ(Nacl({"encrypt", dir / "key", "to-client", "e", dir / "empty", dir / "empty.ief"}), 0);
  std::string emptyEnc = dir / "empty.ief", emptyOut = dir / "empty.out", e = "e";
  ASSERT_EQ(crypto.Make(kMakeDecryptFile, emptyEnc, emptyOut, e, kFileToClient), 0);
  EXPECT_EQ(ReadFileBytes(emptyOut), "");
}

}  // namespace
