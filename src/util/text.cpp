#include "util/text.h"

#include <algorithm>
#include <array>

#include "util/cp1250.h"

namespace {

// Searches longer than this go through the wildcard search, as they always have.
constexpr std::size_t kPlainSearchLimit = 50;

char UpChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// 0-based start index for a 1-based "from" where 0 (and anything below) counts as 1.
std::size_t StartIndex(int from) {
  return from < 1 ? 0 : static_cast<std::size_t>(from - 1);
}

bool IsTrimmed(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

int StrPosition(const std::string& sub, const std::string& text, int from) {
  const std::size_t start = StartIndex(from);
  if (sub.empty() || start >= text.size()) return 0;
  const std::size_t p = text.find(sub, start);
  return p == std::string::npos ? 0 : static_cast<int>(p + 1);
}

// Horspool search: the skip of a text character is the distance from its last occurrence in
// sub (before the final position) to the end, but never more than the distance from the last
// "?" to the end, because a "?" lines up with any character.
int StrPositionQ(const std::string& sub, const std::string& text, int from) {
  const std::size_t start = StartIndex(from);
  const std::size_t m = sub.size();
  if (m == 0 || start >= text.size() || text.size() - start < m) return 0;

  std::size_t maxSkip = m;
  for (std::size_t k = 0; k + 1 < m; ++k)
    if (sub[k] == '?') maxSkip = m - 1 - k;
  std::array<std::size_t, 256> skip;
  skip.fill(maxSkip);
  for (std::size_t k = 0; k + 1 < m; ++k) {
    std::size_t& s = skip[static_cast<unsigned char>(sub[k])];
    s = std::min(s, m - 1 - k);
  }

  for (std::size_t pos = start; pos + m <= text.size();) {
    std::size_t k = m;
    while (k > 0 && (sub[k - 1] == '?' || sub[k - 1] == text[pos + k - 1])) --k;
    if (k == 0) return static_cast<int>(pos + 1);
    pos += skip[static_cast<unsigned char>(text[pos + m - 1])];
  }
  return 0;
}

std::string Replace(const std::string& text, const std::string& old, const std::string& neu) {
  if (old.empty()) return text;
  const bool plain = old.size() <= kPlainSearchLimit;
  std::string result;
  std::size_t done = 0;  // text[0, done) is already in result
  for (;;) {
    const int from = static_cast<int>(done) + 1;
    const int p = plain ? StrPosition(old, text, from) : StrPositionQ(old, text, from);
    if (p == 0) break;
    result.append(text, done, p - 1 - done);
    result += neu;
    done = p - 1 + old.size();
  }
  result.append(text, done, std::string::npos);
  return result;
}

std::string ReplaceMV(const std::string& text, const std::string& old, const std::string& neu,
                      int& count, int start, bool caseSensitive, bool all) {
  count = 0;
  if (old.empty()) return text;
  // Letter case only ever changes ASCII letters, so positions in the copies are positions in
  // text.
  const std::string hay = caseSensitive ? text : UpperCase(text);
  const std::string needle = caseSensitive ? old : UpperCase(old);
  std::string result;
  std::size_t done = 0;
  int from = start < 1 ? 1 : start;
  for (;;) {
    const int p = StrPositionQ(needle, hay, from);
    if (p == 0) break;
    result.append(text, done, p - 1 - done);
    result += neu;
    done = p - 1 + old.size();
    ++count;
    if (!all) break;
    from = static_cast<int>(done) + 1;
  }
  result.append(text, done, std::string::npos);
  return result;
}

bool SplitNameValue(const std::string& text, std::string& name, std::string& value) {
  const std::size_t eq = text.find('=');
  if (eq != std::string::npos && text.find_first_of("\"(") > eq) {
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
  }
  name.clear();
  value = text;
  return false;
}

void SplitToList(const std::string& text, const std::string& separator,
                 std::vector<std::string>& list) {
  list.clear();
  const std::string t = Trim(text);
  if (t.empty()) return;
  if (separator.empty()) {
    list.push_back(t);
    return;
  }
  std::size_t begin = 0;
  for (;;) {
    const std::size_t p = t.find(separator, begin);
    if (p == std::string::npos) break;
    list.push_back(t.substr(begin, p - begin));
    begin = p + separator.size();
  }
  list.push_back(t.substr(begin));
}

std::string LeftStr(const std::string& text, int n) {
  if (n <= 0) return {};
  return text.substr(0, static_cast<std::size_t>(n));
}

std::string RightStr(const std::string& text, int n) {
  if (n <= 0) return {};
  const auto k = static_cast<std::size_t>(n);
  return k >= text.size() ? text : text.substr(text.size() - k);
}

std::string TrimBlanks(const std::string& text) {
  const std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const std::size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

std::string TrimLeft(const std::string& text) {
  std::size_t b = 0;
  while (b < text.size() && IsTrimmed(text[b])) ++b;
  return text.substr(b);
}

std::string TrimRight(const std::string& text) {
  std::size_t e = text.size();
  while (e > 0 && IsTrimmed(text[e - 1])) --e;
  return text.substr(0, e);
}

std::string Trim(const std::string& text) {
  return TrimLeft(TrimRight(text));
}

std::string UpperCase(const std::string& text) {
  std::string s = text;
  for (char& c : s) c = UpChar(c);
  return s;
}

std::string LowerCase(const std::string& text) {
  std::string s = text;
  for (char& c : s) c = LowChar(c);
  return s;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpChar(a[i]) != UpChar(b[i])) return false;
  return true;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    ++i;
    if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
    start = i;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string URLEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : Utf8ToCp1250(text)) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == ' ' || b == '"' || b == '+' || b >= 128) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string IntToStr(long long v) {
  return std::to_string(v);
}

namespace {

// Decimal with an optional sign after leading blanks, or hexadecimal after "$" or "0x" (a
// hexadecimal value fills the 32 bits, so $FFFFFFFF is -1).
bool ParseInt(const std::string& s, int& out) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  unsigned long long v = 0;
  const unsigned long long limit = base == 16 ? 0xFFFFFFFFull : 0x80000000ull;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && UpChar(c) >= 'A' && UpChar(c) <= 'F')
      d = UpChar(c) - 'A' + 10;
    else
      return false;
    v = v * base + static_cast<unsigned>(d);
    if (v > limit) return false;
  }
  if (base == 10 && !negative && v > 0x7FFFFFFFull) return false;
  const auto bits = static_cast<unsigned>(v);
  out = static_cast<int>(negative ? 0u - bits : bits);
  return true;
}

}  // namespace

int StrToInt(const std::string& s) {
  int v = 0;
  if (!ParseInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
  return v;
}

int StrToIntDef(const std::string& s, int def) {
  int v = 0;
  return ParseInt(s, v) ? v : def;
}
