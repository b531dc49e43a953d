/*
 * Reads and writes small files whole, and key files on top of that. ReadKeyFile loads the text
 * through ReadSmallFile and accepts it only if title, base64 and key length all match;
 * WriteKeyFile builds the same layout and hands it to WriteFileWithMode, which replaces the target
 * by a rename. The key file functions wipe their text on leaving.
 */
#include "secure/key_files.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Wipes a text that held key material when it goes out of scope.
struct TWipe {
  std::string& text;
  ~TWipe() {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
  }
};

}  // namespace

// The suffix goes on the full path, so the file shares the target's folder and a rename need not
// cross file systems. Eight random bytes give 16 hex digits, plus one place for the terminator.
std::string TempNameBeside(const std::string& path) {
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  char hex[2 * sizeof random + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return path + ".tz" + hex + ".tmp";
}

bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One byte over the limit reveals a larger file: with 4096, reaching 4097 bytes means refusal,
  // while exactly 4096 passes.
  bytes.assign(limit + 1, '\0');
  std::size_t have = 0;
  bool ok = true;
  while (have <= limit) {
    const ssize_t n = read(fd, bytes.data() + have, limit + 1 - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  close(fd);
  if (!ok || have > limit) {
    // clear() only resets the length, so the partly read bytes are overwritten first.
    sodium_memzero(bytes.data(), bytes.size());
    bytes.clear();
    return false;
  }
  bytes.resize(have);
  return true;
}

bool WriteFileWithMode(const std::string& path, const std::string& bytes, unsigned mode) {
  const std::string temp = TempNameBeside(path);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The mode asked for, whatever the umask says: a secret must not become readable by others,
  // and fchmod cannot widen beyond what is asked.
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // close stands first so that the descriptor is released even after an earlier step failed.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool ReadKeyFile(const std::string& path, const char* title, unsigned char* key, std::size_t size) {
  std::string text;
  TWipe wipe{text};
  if (!ReadSmallFile(path, kKeyFileLimit, text)) return false;
  const std::string head = std::string(title) + "\n";
  std::size_t start = 0;
  if (text.rfind(head, 0) == 0) {
    start = head.size();
  } else if (text.rfind(std::string(title) + "\r\n", 0) == 0) {
    // One more for the "\r" that head lacks.
    start = head.size() + 1;
  } else {
    return false;
  }
  std::size_t end = text.find_first_of("\r\n", start);
  if (end == std::string::npos) end = text.size();
  // Only line ends may follow the key; a second line of text refuses the file.
  if (text.find_first_not_of("\r\n", end) != std::string::npos) return false;
  std::size_t decoded = 0;
  const char* last = nullptr;
  if (sodium_base642bin(key, size, text.data() + start, end - start, nullptr, &decoded, &last,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // The decoder may stop early at a foreign character and still report success, so the end
  // position is checked as well as the size.
  return decoded == size && last == text.data() + end;
}

bool WriteKeyFile(const std::string& path, const char* title, const unsigned char* key,
                  std::size_t size, unsigned mode) {
  std::string encoded(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  TWipe wipeEncoded{encoded};
  sodium_bin2base64(encoded.data(), encoded.size(), key, size, sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating zero: a 32-byte key takes 45 bytes, of which 44
  // stay.
  encoded.resize(encoded.find('\0'));
  std::string text = std::string(title) + "\n" + encoded + "\n";
  TWipe wipeText{text};
  return WriteFileWithMode(path, text, mode);
}
