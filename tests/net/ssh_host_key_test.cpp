// The fingerprints an operator writes for an SSH server, in the forms the tools show them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/ssh_host_key.h"
#include "support/expect_error.h"

using namespace testing_support;
using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

// One digest as ssh-keygen -l and as openssl show it (the pair checked with Python's base64).
constexpr const char* kOpenSsh = "SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8";
// The same 32 bytes as kOpenSsh, as upper-case pairs joined by colons. FingerprintText has to
// return exactly this spelling, so letter case and separators count.
constexpr const char* kHex =
    "9D:38:5B:83:A9:17:52:92:56:1A:5E:C4:D4:81:8E:0A:CA:51:A2:64:F1:74:20:11:2E:F8:8A:C3:A1:39:"
    "49:8F";

TEST(SshHostKeyPins, OpenSshAndHexFormsNameTheSameKey) {
  const auto fromOpenSsh = ParseSshHostKeyPins(kOpenSsh);
  const auto fromHex = ParseSshHostKeyPins(std::string("sha256/") + kHex);
  ASSERT_EQ(fromOpenSsh.size(), 1u);
  EXPECT_EQ(fromOpenSsh, fromHex);
  EXPECT_EQ(FingerprintText(fromOpenSsh[0]), kHex);
  // Two spellings of one digest stay two entries, since the parser does not drop duplicates; the
  // semicolon at the end adds no third.
  EXPECT_EQ(ParseSshHostKeyPins(std::string(kOpenSsh) + ", " + kHex + ";").size(), 2u);
  EXPECT_TRUE(ParseSshHostKeyPins(" ").empty());
}

TEST(SshHostKeyPins, AnythingElseIsRefusedNamingTheKey) {
  // The third text is in the hex form but holds 3 bytes instead of 32. A prefix with no digest is
  // an error too, unlike the blank setting above, which means no pins.
  for (const char* text : {"SHA256:tooShort", "MD5:aa:bb", "9E:D8:5B", "SHA256:" /* empty */}) {
    SCOPED_TRACE(text);
    ExpectError<ETcpIpError>([&] { ParseSshHostKeyPins(text); },
                             AllOf(HasSubstr(kSshHostKeyPinKey), HasSubstr("ssh-keygen -l")));
  }
}

TEST(SshHostKey, TheRefusalNamesBothFormsAndTheStoredLineIsOpenSshs) {
  TSshHostKey key;
  key.Type = "ssh-ed25519";
  // The explicit length keeps the leading zero bytes, which would otherwise end the string at
  // once: 4 length bytes and 11 characters make 15. As 15 divides by 3, the base64 expected below
  // has 20 characters and no padding.
  key.Blob = std::string("\0\0\0\x0bssh-ed25519", 15);
  key.Host = KnownHostsName("shop.cz", 2222);
  key.Fingerprint = ParseSshHostKeyPins(kOpenSsh)[0];
  EXPECT_EQ(key.FingerprintTexts(), std::string(kHex) + " (" + kOpenSsh + ")");
  EXPECT_EQ(key.KnownHostsLine(), "[shop.cz]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5");
  EXPECT_EQ(KnownHostsName("shop.cz", 22), "shop.cz");
  // With no pins and an unknown host the key is refused; a matching pin outweighs even Changed, as
  // the last check shows.
  const auto error = ExpectError<ESshHostKeyRefused>(
      [&] { JudgeHostKey(key, {}, TKnownHost::Unknown); },
      AllOf(HasSubstr("Klíč SSH serveru [shop.cz]:2222 nebyl přijat"), HasSubstr(kOpenSsh),
            HasSubstr(kHex)));
  EXPECT_NO_THROW(JudgeHostKey(key, {key.Fingerprint}, TKnownHost::Changed));
}

}  // namespace
