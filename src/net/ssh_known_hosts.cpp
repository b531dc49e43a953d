#include "net/ssh_known_hosts.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>

#include "util/text.h"

namespace {

constexpr std::size_t kSha1Bytes = 20;

// A line that names a key: "[marker] hostpatterns keytype base64key [comment]".
struct TEntry {
  std::string_view Marker;  // "@revoked", "@cert-authority" ... or empty
  std::string_view Hosts;
  std::string_view Type;
  std::string Blob;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view NextField(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && IsBlank(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  const std::string_view field = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return field;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// A key blob opens with its type's name: a line whose blob names another type is damaged, and
// must not make a key of the named type look changed.
bool BlobIsOfType(const std::string& blob, std::string_view type) {
  if (blob.size() < 4) return false;
  std::size_t length = 0;
  for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(blob[i]);
  return length == type.size() && blob.size() - 4 >= length && blob.compare(4, length, type) == 0;
}

std::optional<TEntry> ParseEntry(std::string_view line) {
  TEntry entry;
  std::string_view first = NextField(line);
  if (first.empty() || first[0] == '#') return std::nullopt;
  if (first[0] == '@') {
    entry.Marker = first;
    first = NextField(line);
  }
  entry.Hosts = first;
  entry.Type = NextField(line);
  const std::string_view key = NextField(line);
  if (entry.Hosts.empty() || entry.Type.empty() || !DecodeKeyBase64(key, entry.Blob) ||
      !BlobIsOfType(entry.Blob, entry.Type))
    return std::nullopt;
  return entry;
}

// '*' stands for any run of characters, '?' for one; name is in lower case. Backtracks only to
// the last '*', so a hostile pattern costs at most its length times the name's.
bool WildcardMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "|1|base64(salt)|base64(HMAC-SHA1(salt, name))", as ssh-keygen -H hides the names.
bool HashedNameMatches(std::string_view pattern, std::string_view name) {
  if (!pattern.starts_with("|1|")) return false;
  pattern.remove_prefix(3);
  const std::size_t bar = pattern.find('|');
  std::string salt, hash;
  if (bar == std::string_view::npos || !DecodeKeyBase64(pattern.substr(0, bar), salt) ||
      !DecodeKeyBase64(pattern.substr(bar + 1), hash) || salt.size() != kSha1Bytes ||
      hash.size() != kSha1Bytes)
    return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
           reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest,
           &length) == nullptr)
    return false;
  return length == kSha1Bytes && CRYPTO_memcmp(digest, hash.data(), length) == 0;
}

// As OpenSSH has it: a hashed name stands alone; otherwise the line is for the host when a
// pattern of the list names it and no negated one does.
bool HostsName(std::string_view patterns, std::string_view name) {
  if (patterns.starts_with('|')) return HashedNameMatches(patterns, name);
  bool named = false;
  while (true) {
    const std::size_t comma = patterns.find(',');
    std::string_view pattern = patterns.substr(0, comma);
    const bool negated = pattern.starts_with('!');
    if (negated) pattern.remove_prefix(1);
    if (!pattern.empty() && WildcardMatches(pattern, name)) {
      if (negated) return false;
      named = true;
    }
    if (comma == std::string_view::npos) return named;
    patterns.remove_prefix(comma + 1);
  }
}

template <class Visit>
void ForEachEntry(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (const std::optional<TEntry> entry = ParseEntry(line)) visit(*entry);
  }
}

ETcpIpError Unreadable(const std::string& file) {
  return ETcpIpError("Soubor " + file + " nelze přečíst");
}

// Up to one byte past the limit: enough to tell a file that is over it, even one still growing.
bool ReadUpToLimit(int fd, std::string& text) {
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return true;
}

// The file's text; nothing when there is no such file. Only a regular file is read, opened
// without waiting, so that a pipe in its place cannot hold the connection up.
std::optional<std::string> ReadKnownHostsFile(const std::string& file) {
  if (file.empty()) return std::nullopt;
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) throw Unreadable(file);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw Unreadable(file);
  }
  const bool tooBig = static_cast<unsigned long long>(st.st_size) > kKnownHostsMaxBytes;
  std::string text(tooBig ? 0 : kKnownHostsMaxBytes + 1, '\0');
  const bool readAll = tooBig || ReadUpToLimit(fd, text);
  close(fd);
  if (!readAll) throw Unreadable(file);
  if (tooBig || text.size() > kKnownHostsMaxBytes)
    throw ETcpIpError("Soubor " + file + " je větší než " + std::to_string(kKnownHostsMaxBytes) +
                      " bajtů; známé klíče serverů se z něj nečtou");
  return text;
}

}  // namespace

// OpenSSL's decoder alone would take stray whitespace and count the padding as bytes.
bool DecodeKeyBase64(std::string_view text, std::string& bytes) {
  if (text.empty() || text.size() % 4 != 0 || text.size() > INT_MAX) return false;
  std::size_t pad = 0;
  while (pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  const std::string_view body = text.substr(0, text.size() - pad);
  if (!std::all_of(body.begin(), body.end(), IsBase64Char)) return false;
  bytes.resize(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) != bytes.size()) return false;
  bytes.resize(bytes.size() - pad);
  return true;
}

TKnownHost CheckKnownHostsText(const std::string& text, const TSshHostKey& key) {
  const std::string host = LowerCase(key.Host);
  bool held = false, other = false, revoked = false;
  ForEachEntry(text, [&](const TEntry& entry) {
    if (entry.Type != key.Type || !HostsName(entry.Hosts, host)) return;
    const bool same = entry.Blob == key.Blob;
    if (entry.Marker == "@revoked")
      revoked = revoked || same;
    else if (entry.Marker.empty())
      (same ? held : other) = true;
  });
  // A revoked key stays refused whatever else vouches for it, as ssh refuses it.
  if (revoked) return TKnownHost::Changed;
  if (held) return TKnownHost::Match;
  return other ? TKnownHost::Changed : TKnownHost::Unknown;
}

std::vector<std::string> KnownHostKeyTypesText(const std::string& text, const std::string& host) {
  const std::string name = LowerCase(host);
  std::vector<std::string> types;
  ForEachEntry(text, [&](const TEntry& entry) {
    if (!entry.Marker.empty() || !HostsName(entry.Hosts, name)) return;
    if (std::find(types.begin(), types.end(), entry.Type) == types.end())
      types.emplace_back(entry.Type);
  });
  return types;
}

TKnownHost CheckKnownHosts(const std::string& file, const TSshHostKey& key) {
  const std::optional<std::string> text = ReadKnownHostsFile(file);
  return text ? CheckKnownHostsText(*text, key) : TKnownHost::Unknown;
}

std::vector<std::string> KnownHostKeyTypes(const std::string& file, const std::string& host) {
  const std::optional<std::string> text = ReadKnownHostsFile(file);
  return text ? KnownHostKeyTypesText(*text, host) : std::vector<std::string>{};
}
