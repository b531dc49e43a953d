/*
 * Turns the operator's text of fingerprints into 32-byte digests and a digest back into text.
 * ParseTlsPins cuts the text at separators and ParseOne converts each piece or throws, so one bad
 * entry rejects the whole list.
 */
#include "net/tls_pins.h"

#include "net/tcpip_errors.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The colon is not a separator, since it may stand between the pairs of one fingerprint.
bool IsSeparator(char c) {
  return c == ',' || c == ';' || c == ' ' || c == '\t';
}

// The longest text an error message repeats: the setting may be anything.
std::string Shown(const std::string& part) {
  return part.size() > 80 ? part.substr(0, 80) + "…" : part;
}

TSha256 ParseOne(const std::string& part) {
  std::string digits = part;
  if (digits.size() >= 7 &&
      (digits.compare(0, 7, "sha256/") == 0 || digits.compare(0, 7, "SHA256/") == 0 ||
       digits.compare(0, 7, "SHA256:") == 0 || digits.compare(0, 7, "sha256:") == 0))
    digits.erase(0, 7);
  TSha256 digest{};
  std::size_t filled = 0;
  int high = -1;
  for (char c : digits) {
    // Allowed only between whole pairs: in "A:B" the colon meets a pending high digit and makes
    // the entry invalid.
    if (c == ':' && high < 0) continue;
    const int v = HexValue(c);
    if (v < 0 || filled == digest.size()) {
      // One more than the digest holds, a count that the check after the loop always rejects.
      filled = digest.size() + 1;
      break;
    }
    if (high < 0) {
      high = v;
    } else {
      // "AB" gives 10 * 16 + 11 = 171.
      digest[filled++] = static_cast<std::uint8_t>(high * 16 + v);
      high = -1;
    }
  }
  if (filled != digest.size() || high >= 0)
    throw ETcpIpError(std::string("Chybný otisk certifikátu v klíči ") + kTlsPinKey + ": '" +
                      Shown(part) + "' (očekává se 64 šestnáctkových číslic otisku SHA-256)");
  return digest;
}

}  // namespace

std::vector<TSha256> ParseTlsPins(const std::string& text) {
  std::vector<TSha256> pins;
  std::size_t start = 0;
  while (start < text.size()) {
    if (IsSeparator(text[start])) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    pins.push_back(ParseOne(text.substr(start, end - start)));
    start = end;
  }
  // Empty for a text of separators alone, which leaves the decision to the authorities.
  return pins;
}

std::string FingerprintText(const TSha256& digest) {
  static const char* kHex = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : digest) {
    if (!text.empty()) text += ':';
    // High half first: 171 becomes "AB". A whole digest makes 95 characters, 64 digits and 31
    // colons, which ParseOne accepts.
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}
