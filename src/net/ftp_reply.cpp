/*
 * Turns the text of FTP replies into values and builds the address arguments of PORT and EPRT.
 * Lines go into a TFtpReplyReader until Add returns true; the text it keeps, without the code, is
 * what the Parse functions take. These return false on malformed text and write their output only
 * on success. The reader is the only state here and serves one reply: the next needs a fresh one.
 */
#include "net/ftp_reply.h"

#include <arpa/inet.h>

#include <cstring>

#include "net/ip_misc.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// False for an empty string; with the length check beside each call, this keeps std::stoi and
// std::stoll from throwing.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// A number 0..max written in decimal digits only (blanks around it allowed).
bool SmallNumber(std::string s, int max, int& value) {
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (!AllDigits(s) || s.size() > 3) return false;
  value = std::stoi(s);
  return value <= max;
}

}  // namespace

bool TFtpReplyReader::Add(const std::string& line) {
  ++lines_;
  if (lines_ == 1) {
    std::string first = line.empty() ? std::string(kUnreadableReplyLine) : line;
    std::string digits = first.substr(0, 3);
    code_ = digits.size() == 3 && AllDigits(digits) ? std::stoi(digits) : kUnreadableReply;
    text_ = first.size() > 4 ? first.substr(4) : std::string();
    // An unreadable first line ends the reply even with "-" in fourth place: there is no code
    // whose closing line could be awaited.
    if (line.empty() || code_ == kUnreadableReply) return true;
    if (first.size() > 3 && first[3] == '-') {
      closing_ = digits + " ";
      return false;
    }
    return true;
  }
  if (line.empty()) return true;
  // After "220-Hello" both "220 Ready" and a bare "220" end the reply; "220-More" and "221 x" do
  // not.
  return line.compare(0, closing_.size(), closing_) == 0 || line == closing_.substr(0, 3);
}

bool ParsePasvReply(const std::string& text, TIPAddress& address, std::uint16_t& port) {
  auto open = text.find('(');
  if (open == std::string::npos) return false;
  auto close = text.find(')', open + 1);
  if (close == std::string::npos) return false;
  std::string inner = text.substr(open + 1, close - open - 1);
  // The position counts from 1, and one past the end means no fourth comma. For "10,0,0,5,195,80"
  // it is 9: host becomes "10,0,0,5", rest "195,80", and the port 195 * 256 + 80 = 50000.
  int fourth = PosOfOccurrence(",", inner, 4);
  if (fourth > static_cast<int>(inner.size())) return false;
  std::string host = inner.substr(0, fourth - 1);
  std::string rest = inner.substr(fourth);
  auto comma = rest.find(',');
  if (comma == std::string::npos) return false;
  int p1, p2;
  if (!SmallNumber(rest.substr(0, comma), 255, p1) || !SmallNumber(rest.substr(comma + 1), 255, p2))
    return false;
  int octets[4];
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    auto end = i < 3 ? host.find(',', start) : host.size();
    if (end == std::string::npos || !SmallNumber(host.substr(start, end - start), 255, octets[i]))
      return false;
    start = end + 1;
  }
  // The first octet goes first in memory, which is network byte order on any machine; port is a
  // plain number in host order.
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(octets[0]), static_cast<unsigned char>(octets[1]),
      static_cast<unsigned char>(octets[2]), static_cast<unsigned char>(octets[3])};
  static_assert(sizeof(TIPAddress) == 4);
  TIPAddress a;
  std::memcpy(&a, bytes, 4);
  address = a;
  port = static_cast<std::uint16_t>(p1 * 256 + p2);
  return true;
}

std::string PortArgument(TIPAddress address, std::uint16_t port) {
  std::string text = AddressToText(address);
  for (char& c : text)
    if (c == '.') c = ',';
  return text + "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
}

bool ParseEpsvReply(const std::string& text, std::uint16_t& port) {
  const auto open = text.find('(');
  if (open == std::string::npos || open + 4 >= text.size()) return false;
  const char d = text[open + 1];
  // Delimiters are printable characters other than digits (RFC 2428).
  if (d < 33 || d > 126 || (d >= '0' && d <= '9')) return false;
  if (text[open + 2] != d || text[open + 3] != d) return false;
  const auto end = text.find(d, open + 4);
  if (end == std::string::npos || end + 1 >= text.size() || text[end + 1] != ')') return false;
  const std::string digits = text.substr(open + 4, end - open - 4);
  // Five digits at most keep std::stoi in range; 70000 passes here and fails the range check
  // below.
  if (digits.empty() || digits.size() > 5 || !AllDigits(digits)) return false;
  const int value = std::stoi(digits);
  if (value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

std::string EprtArgument(const TIPv6Address& address, std::uint16_t port) {
  return "|2|" + AddressV6ToText(address) + "|" + std::to_string(port) + "|";
}

bool ParseSizeReply(const std::string& text, long long& size) {
  std::string s = text;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  // Any eighteen digits fit a long long, so std::stoll cannot overflow; nineteen might not.
  if (!AllDigits(s) || s.size() > 18) return false;
  size = std::stoll(s);
  return true;
}

bool ParseAnnouncedSize(const std::string& text, long long& size) {
  const std::size_t end = text.rfind(" bytes)");
  if (end == std::string::npos) return false;
  // Searching backwards from " bytes)" passes over parentheses in the file name: "f(1).bin (1234
  // bytes)" gives 1234.
  const std::size_t open = text.rfind('(', end);
  if (open == std::string::npos) return false;
  return ParseSizeReply(text.substr(open + 1, end - open - 1), size);
}
