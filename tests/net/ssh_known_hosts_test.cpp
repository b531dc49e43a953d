// The known_hosts file as an administrator's tools write it: what it says of a presented key,
// and which key types it holds for a server.
#include "net/ssh_known_hosts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/expect_error.h"
#include "support/process.h"

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Keys made with ssh-keygen on the development machine; kA is the one the server presents.
const std::string kA = "AAAAC3NzaC1lZDI1NTE5AAAAIPmW8O/xfHxaH1kKidtf8bQUZT9M10VEw+HxzMTr5ZwI";
// A second key of the same type as kA. A line holding it for the presented host therefore means a
// changed key, not an unknown one.
const std::string kB = "AAAAC3NzaC1lZDI1NTE5AAAAIFJz04jVVC4MCA2ZwTndIYlFcmRzGkhRdf5i0PYReU5U";
// A key blob starts with the name of its own type, here ecdsa-sha2-nistp256. The tests below use
// that to build lines whose type field and blob disagree.
const std::string kEcdsa =
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBHEOH/Sab9GSB2k9J5U5iFFjb8ZpPzoQuS6r60/"
    "6WAylSTkDOwzvZu9KaojoyKqyX+nsLKYP3v3qZNPNbN4m0mQ=";
const std::string kRsa =
    "AAAAB3NzaC1yc2EAAAADAQABAAAAgQDLnaNcIzXe1biSTt1yO7WUnRbUx8TSyx6nArOZCCTy4KnWeaX7Ejq9R844Xf70"
    "kLNJEpEBkfzLM/+bXKKqMl/22mb1jGF02pIOfrzoDdo/nzmOrWXn8+Pt8NgsFFdGpNg5Q9BWAU7+Nhq91wn4b+"
    "sR5tVBMEG0F/zoxOe5vrid8Q==";
// What ssh-keygen -H -f made of "shop.cz" and "[shop.cz]:2222".
const std::string kHashedShop = "|1|EbW2Bok2kZsmNKxOoxu+RsZR6ak=|3w2R0W8duijEMwIcJz8SZ5Y3Rv0=";
// The fields between the bars are the kind of hash, the salt and the hash of the name, the last
// two in base64. The name hashed here includes the brackets and the port, so it differs from the
// plain host's.
const std::string kHashedShopPort = "|1|W1YmCNOqlnd1FjRx11tpeOUuasM=|IPgr7j7uLPjL3q1OODYhAmtD1LI=";

// The blanks on both sides separate the fields, so host + kEd + key is a complete line without its
// line end.
const std::string kEd = " ssh-ed25519 ";

// Builds the key a server would present under the given name. The blob is kA for whichever host is
// asked, so in the cases below a line with kA can match and a line with kB cannot.
TSshHostKey PresentedKey(const std::string& host) {
  TSshHostKey key;
  key.Type = "ssh-ed25519";
  // Base64 turns 4 characters into 3 bytes, so the 68 characters of kA need 51. The room must be
  // there before decoding, because EVP_DecodeBlock writes straight into the buffer.
  key.Blob.resize(kA.size() / 4 * 3);
  // EVP_DecodeBlock counts padding as decoded zero bytes, so its result is the true length just
  // for text without "=". A key such as kEcdsa would come out too long here.
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(key.Blob.data()),
                                reinterpret_cast<const unsigned char*>(kA.data()),
                                static_cast<int>(kA.size()));
  key.Blob.resize(static_cast<std::size_t>(n));  // kA carries no padding
  key.Host = host;
  return key;
}

// One known_hosts text and the verdict expected when kA is presented under Host. What labels the
// case in a failure message.
struct TCase {
  const char* What;
  std::string Host;
  std::string File;
  TKnownHost Expected;
};

class KnownHosts : public ::testing::Test {
 protected:
  // The path is the same for each call, so a later text takes the place of an earlier one and a
  // test can go through many files in turn.
  std::string Write(const std::string& text) {
    const std::string path = dir_ / "known_hosts";
    WriteFileBytes(path, text);
    return path;
  }
  // Checks each case against a freshly written file. The trace carries both label and host,
  // because several cases in a table differ in nothing but those and the text.
  void ExpectAll(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.What) + " / " + c.Host);
      EXPECT_EQ(CheckKnownHosts(Write(c.File), PresentedKey(c.Host)), c.Expected);
    }
  }
  TempDir dir_;
};

using enum TKnownHost;

// A matching line wins wherever it stands, even after one with another key for the same host.
// Changed needs a line of the presented type: a host known just by its ECDSA key gives Unknown for
// an Ed25519 one.
TEST_F(KnownHosts, TheHostsLinesOfTheKeysTypeDecide) {
  ExpectAll({
      {"the key", "shop.cz", "shop.cz" + kEd + kA + "\n", Match},
      {"one of several keys", "shop.cz", "shop.cz" + kEd + kB + "\nshop.cz" + kEd + kA + " x\n",
       Match},
      {"another key", "shop.cz", "shop.cz" + kEd + kB + "\n", Changed},
      {"another host", "shop.cz", "www.shop.cz" + kEd + kB + "\n", Unknown},
      {"another type only", "shop.cz", "shop.cz ecdsa-sha2-nistp256 " + kEcdsa + "\n", Unknown},
      {"another type beside", "shop.cz",
       "shop.cz ecdsa-sha2-nistp256 " + kEcdsa + "\nshop.cz" + kEd + kA, Match},
      {"empty file", "shop.cz", "", Unknown},
  });
}

TEST_F(KnownHosts, HostPatternsFollowOpenSsh) {
  ExpectAll({
      {"names differ in case", "shop.cz", "Shop.CZ" + kEd + kA, Match},
      {"presented in capitals", "SHOP.cz", "shop.cz" + kEd + kA, Match},
      {"one of a list", "shop.cz", "www.cz,shop.cz,1.2.3.4" + kEd + kA, Match},
      {"port 22 line, other port", "[shop.cz]:2222", "shop.cz" + kEd + kB, Unknown},
      {"port line, port 22", "shop.cz", "[shop.cz]:2222" + kEd + kB, Unknown},
      {"port line", "[shop.cz]:2222", "[shop.cz]:2222" + kEd + kA, Match},
      {"star", "shop.cz", "*.cz" + kEd + kB, Changed},
      {"star in the middle", "shop.cz", "s*p.c?" + kEd + kA, Match},
      {"question mark", "shop.cz", "sho?.cz" + kEd + kA, Match},
      {"question mark is one character", "shop.cz", "sh?.cz" + kEd + kB, Unknown},
      {"star elsewhere", "shop.cz", "*.sk,shop.*.cz" + kEd + kB, Unknown},
      {"any port", "[shop.cz]:2222", "[shop.cz]:*" + kEd + kA, Match},
      {"negated host", "shop.cz", "*.cz,!shop.cz" + kEd + kA, Unknown},
      {"negation first", "shop.cz", "!shop.cz,*.cz" + kEd + kB, Unknown},
      {"negated wildcard", "shop.cz", "*,!*.cz" + kEd + kB, Unknown},
      {"another host negated", "shop.cz", "*.cz,!www.cz" + kEd + kA, Match},
      {"negation alone", "shop.cz", "!www.cz" + kEd + kA, Unknown},
  });
}

// A host presented as Shop.CZ still matches, so the name has to be lowered before it is hashed.
// Sizes are checked as well: dropping the last 4 characters leaves 18 of the hash's 20 bytes, and
// the salt EbW2Bok2 decodes to 6 bytes instead of 20. Such lines count as not naming the host, so
// their kB does not give Changed.
TEST_F(KnownHosts, HashedNamesAsSshKeygenWritesThem) {
  ExpectAll({
      {"hashed name", "shop.cz", kHashedShop + kEd + kA + "\n", Match},
      {"hashed name in capitals", "Shop.CZ", kHashedShop + kEd + kA + "\n", Match},
      {"hashed name, another key", "shop.cz", kHashedShop + kEd + kB + "\n", Changed},
      {"hashed port", "[shop.cz]:2222", kHashedShopPort + kEd + kA + "\n", Match},
      {"hashed port, port 22", "shop.cz", kHashedShopPort + kEd + kB + "\n", Unknown},
      {"hashed name, another host", "www.cz", kHashedShop + kEd + kB + "\n", Unknown},
      // ssh takes a hashed name only alone, as ssh-keygen -H writes it.
      {"hashed in a list", "shop.cz", "www.cz," + kHashedShop + kEd + kB + "\n", Unknown},
      {"hashed, then a list", "shop.cz", kHashedShop + ",www.cz" + kEd + kB + "\n", Unknown},
      {"hash of another kind", "shop.cz", "|2" + kHashedShop.substr(2) + kEd + kB, Unknown},
      {"hash cut short", "shop.cz", kHashedShop.substr(0, kHashedShop.size() - 4) + kEd + kB,
       Unknown},
      {"salt of another size", "shop.cz", "|1|EbW2Bok2|3w2R0W8duijEMwIcJz8SZ5Y3Rv0=" + kEd + kB,
       Unknown},
  });
}

// A revoked line for the host that holds the presented key gives Changed, although a plain line
// further down lists the same key. An authority's line is no statement about the host's own key:
// it yields neither Match nor Changed.
TEST_F(KnownHosts, MarkedLines) {
  ExpectAll({
      {"certificate authority", "shop.cz", "@cert-authority *.cz" + kEd + kA + "\n", Unknown},
      {"authority beside the key", "shop.cz",
       "@cert-authority shop.cz" + kEd + kB + "\nshop.cz" + kEd + kA, Match},
      {"authority is no other key", "shop.cz", "@cert-authority shop.cz" + kEd + kB, Unknown},
      {"revoked key", "shop.cz", "@revoked *" + kEd + kA + "\nshop.cz" + kEd + kA, Changed},
      {"another key revoked", "shop.cz", "@revoked *" + kEd + kB + "\nshop.cz" + kEd + kA, Match},
      {"revoked for another host", "shop.cz", "@revoked www.cz" + kEd + kA + "\nshop.cz" + kEd + kA,
       Match},
      {"unknown marker", "shop.cz", "@trusted shop.cz" + kEd + kA, Unknown},
  });
}

// A line that cannot be read must not count as another key for the host, or a damaged file would
// report Changed. Where good follows, the search has to go on to it and find the match.
TEST_F(KnownHosts, LinesThatCannotBeReadArePassedOver) {
  // The newline in front ends the broken line it is appended to; without it both would run
  // together into one.
  const std::string good = "\nshop.cz" + kEd + kA + "\n";
  const std::string other = "shop.cz" + kEd;
  ExpectAll({
      {"not base64", "shop.cz", other + "!!!not-base64!!!" + good, Match},
      {"base64 cut short", "shop.cz", other + kB.substr(0, kB.size() - 1), Unknown},
      {"padding inside", "shop.cz", other + "AAAA=AAA", Unknown},
      {"blob of another type", "shop.cz", other + kEcdsa, Unknown},
      {"blob too short", "shop.cz", other + "AAAA", Unknown},
      {"no key", "shop.cz", other + good, Match},
      {"host alone", "shop.cz", "shop.cz\n@revoked\n@revoked shop.cz" + good, Match},
      {"binary", "shop.cz", std::string("\0\xff\x01 \t\r\r\n", 8) + good, Match},
      {"comment", "shop.cz", "# shop.cz" + kEd + kB + "\n   # x\n\n \t\n", Unknown},
      {"blanks around fields", "shop.cz", "  shop.cz\t ssh-ed25519\t" + kA + "  \t", Match},
  });
}

// The carriage return must be taken off before the key is decoded, since it would otherwise be
// part of the base64 text. The third case shows that a CRLF line is really read: it gives Changed,
// not Unknown.
TEST_F(KnownHosts, WindowsLineEnds) {
  ExpectAll({
      {"CRLF", "shop.cz", "# keys\r\nshop.cz" + kEd + kB + "\r\nshop.cz" + kEd + kA + "\r\n",
       Match},
      {"CRLF, last line", "shop.cz", "shop.cz" + kEd + kA + "\r\n", Match},
      {"CRLF, another key", "shop.cz", "shop.cz" + kEd + kB + "\r\n", Changed},
  });
}

// A missing file and an empty path are ordinary states and raise nothing, in contrast to a path
// that exists but is no regular file.
TEST_F(KnownHosts, NoFileMeansUnknown) {
  EXPECT_EQ(CheckKnownHosts(dir_ / "none", PresentedKey("shop.cz")), Unknown);
  EXPECT_EQ(CheckKnownHosts("", PresentedKey("shop.cz")), Unknown);
  EXPECT_THAT(KnownHostKeyTypes(dir_ / "none", "shop.cz"), IsEmpty());
}

TEST_F(KnownHosts, TheFileIsReadUpToItsBound) {
  const std::string line = "shop.cz" + kEd + kA + "\n";
  // One readable line and a comment of "#" fill the file to exactly kKnownHostsMaxBytes. The bound
  // itself is still allowed.
  std::string text = line + std::string(kKnownHostsMaxBytes - line.size(), '#');
  EXPECT_EQ(CheckKnownHosts(Write(text), PresentedKey("shop.cz")), Match);
  // One byte more is an error for both functions. The key stands at the very start, so reading
  // just the first part of the file would have given Match instead.
  text += "#";
  ExpectError<ETcpIpError>([&] { CheckKnownHosts(Write(text), PresentedKey("shop.cz")); },
                           HasSubstr(std::to_string(kKnownHostsMaxBytes)));
  ExpectError<ETcpIpError>([&] { KnownHostKeyTypes(Write(text), "shop.cz"); },
                           HasSubstr(std::to_string(kKnownHostsMaxBytes)));
}

TEST_F(KnownHosts, WhatIsNoFileCannotBeRead) {
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A pipe without a writer would hold the read up for good; it is refused at once.
  for (const std::string& path : {dir_.Path().string(), fifo}) {
    SCOPED_TRACE(path);
    ExpectError<ETcpIpError>([&] { CheckKnownHosts(path, PresentedKey("shop.cz")); },
                             HasSubstr("nelze přečíst"));
  }
}

TEST_F(KnownHosts, KeyTypesComeInTheFilesOrderOnce) {
  // For shop.cz the first three lines give nothing: another host, an authority, a revoked key.
  // Then ECDSA and Ed25519 are taken. The negated line and the one whose blob contradicts its type
  // are skipped, the hashed ECDSA line repeats a known type, and ssh-rsa comes from the last line.
  const std::vector<std::string> lines = {
      "other.cz ssh-rsa " + kRsa,
      "@cert-authority shop.cz ssh-rsa " + kRsa,
      "@revoked shop.cz ssh-ed25519 " + kA,
      "shop.cz ecdsa-sha2-nistp256 " + kEcdsa + "\r",
      "*.cz" + kEd + kB,
      "shop.cz,!shop.cz ssh-rsa " + kRsa,
      "shop.cz ssh-rsa " + kEcdsa,
      kHashedShop + " ecdsa-sha2-nistp256 " + kEcdsa,
      "[shop.cz]:2222 ssh-rsa " + kRsa,
      kHashedShop + " ssh-rsa " + kRsa,
  };
  std::string text;
  // The fourth line already ends in a carriage return, so the file mixes CRLF with plain line
  // ends.
  for (const std::string& line : lines) text += line + "\n";
  const std::string file = Write(text);
  EXPECT_THAT(KnownHostKeyTypes(file, "shop.cz"),
              ElementsAre("ecdsa-sha2-nistp256", "ssh-ed25519", "ssh-rsa"));
  // The star pattern "*.cz" does not cover this name, which ends in ":2222", so the line written
  // for the port is the sole source.
  EXPECT_THAT(KnownHostKeyTypes(file, "[shop.cz]:2222"), ElementsAre("ssh-rsa"));
  EXPECT_THAT(KnownHostKeyTypes(file, "www.sk"), IsEmpty());
}

}  // namespace
