#include "secure/file_cipher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "secure/crypto_errors.h"

namespace {

constexpr std::size_t kSealedChunkSize = kChunkSize + crypto_secretstream_xchacha20poly1305_ABYTES;
constexpr std::size_t kHeaderSize = crypto_secretstream_xchacha20poly1305_HEADERBYTES;

// Reads until size bytes or the end of the file; -1 on a read error.
long long ReadFull(int fd, unsigned char* buffer, std::size_t size) {
  std::size_t have = 0;
  while (have < size) {
    const ssize_t n = read(fd, buffer + have, size - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(have);
}

bool WriteFull(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The source open for reading and the target's temporary file open for writing; the temporary
// file goes away unless Commit renamed it into place.
class TFilePair {
 public:
  int Open(const std::string& source, const std::string& target) {
    in_ = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_ < 0) return kCryptoCannotOpen;
    struct stat st;
    if (fstat(in_, &st) != 0 || S_ISDIR(st.st_mode)) return kCryptoCannotOpen;
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    char hex[2 * sizeof random + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    temp_ = target + ".tz" + hex + ".tmp";
    out_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out_ < 0) {
      temp_.clear();
      return kCryptoCannotCreate;
    }
    target_ = target;
    return kCryptoOk;
  }
  int In() const { return in_; }
  int Out() const { return out_; }
  int Commit() {
    const bool closed = close(out_) == 0;
    out_ = -1;
    if (!closed) return kCryptoCannotWrite;
    if (rename(temp_.c_str(), target_.c_str()) != 0) return kCryptoCannotCreate;
    temp_.clear();
    return kCryptoOk;
  }
  ~TFilePair() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (!temp_.empty()) unlink(temp_.c_str());
  }

 private:
  int in_ = -1;
  int out_ = -1;
  std::string temp_;
  std::string target_;
};

// Both sides work a block of chunks at a time, straight between the disk's buffers and the
// cipher: one system call per chunk, or a copy of every byte, costs more than the cipher.
constexpr std::size_t kChunksPerBlock = 16;
constexpr std::size_t kPlainBlockSize = kChunksPerBlock * kChunkSize;
constexpr std::size_t kSealedBlockSize = kChunksPerBlock * kSealedChunkSize;

// Seals plain[0, size) as whole chunks (one empty chunk for an empty file) into sealed; the
// block's last chunk carries the final tag when last. Returns the sealed size, 0 on failure.
std::size_t SealBlock(crypto_secretstream_xchacha20poly1305_state& state,
                      const unsigned char* plain, std::size_t size, bool last,
                      unsigned char* sealed) {
  std::size_t written = 0;
  for (std::size_t offset = 0;; offset += kChunkSize) {
    const std::size_t length = std::min(kChunkSize, size - offset);
    const bool final = last && offset + length == size;
    unsigned long long sealedSize = 0;
    if (crypto_secretstream_xchacha20poly1305_push(
            &state, sealed + written, &sealedSize, plain + offset, length, nullptr, 0,
            final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0) != 0)
      return 0;
    written += sealedSize;
    if (offset + length >= size) break;
  }
  return written;
}

int EncryptChunks(crypto_secretstream_xchacha20poly1305_state& state, int in, int out) {
  std::vector<unsigned char> current(kPlainBlockSize), next(kPlainBlockSize),
      sealed(kSealedBlockSize);
  long long n = ReadFull(in, current.data(), kPlainBlockSize);
  if (n < 0) return kCryptoCannotRead;
  int result = kCryptoOk;
  for (;;) {
    // A full block is the last only when nothing follows it: read ahead to know.
    long long following = 0;
    if (static_cast<std::size_t>(n) == kPlainBlockSize) {
      following = ReadFull(in, next.data(), kPlainBlockSize);
      if (following < 0) {
        result = kCryptoCannotRead;
        break;
      }
    }
    const bool last = following == 0;
    const std::size_t size =
        SealBlock(state, current.data(), static_cast<std::size_t>(n), last, sealed.data());
    if (size == 0) {
      result = kCryptoEncryptFailed;
      break;
    }
    if (!WriteFull(out, sealed.data(), size)) {
      result = kCryptoCannotWrite;
      break;
    }
    if (last) break;
    current.swap(next);
    n = following;
  }
  sodium_memzero(current.data(), current.size());
  sodium_memzero(next.data(), next.size());
  return result;
}

// Opens the chunks of one block into plain; plainSize receives their size and final whether
// the final chunk was among them (then it must end the block).
int OpenBlock(crypto_secretstream_xchacha20poly1305_state& state, const unsigned char* sealed,
              std::size_t size, unsigned char* plain, std::size_t& plainSize, bool& final) {
  plainSize = 0;
  final = false;
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t length = std::min(kSealedChunkSize, size - offset);
    unsigned long long opened = 0;
    unsigned char tag = 0;
    if (length < crypto_secretstream_xchacha20poly1305_ABYTES ||
        crypto_secretstream_xchacha20poly1305_pull(&state, plain + plainSize, &opened, &tag,
                                                   sealed + offset, length, nullptr, 0) != 0)
      return kCryptoDecryptFailed;
    plainSize += opened;
    offset += length;
    if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
      final = true;
      return offset == size ? kCryptoOk : kCryptoDecryptFailed;  // nothing after the end
    }
    if (length < kSealedChunkSize) return kCryptoDecryptFailed;  // a cut file
  }
  return kCryptoOk;
}

int DecryptChunks(crypto_secretstream_xchacha20poly1305_state& state, int in, int out) {
  std::vector<unsigned char> sealed(kSealedBlockSize), plain(kPlainBlockSize);
  int result = kCryptoOk;
  for (bool final = false; !final && result == kCryptoOk;) {
    const long long n = ReadFull(in, sealed.data(), kSealedBlockSize);
    if (n < 0) {
      result = kCryptoCannotRead;
    } else if (n == 0) {
      result = kCryptoDecryptFailed;  // cut before the final chunk
    } else {
      std::size_t plainSize = 0;
      result = OpenBlock(state, sealed.data(), static_cast<std::size_t>(n), plain.data(), plainSize,
                         final);
      if (result == kCryptoOk && !WriteFull(out, plain.data(), plainSize))
        result = kCryptoCannotWrite;
    }
  }
  if (result == kCryptoOk) {
    // Nothing may follow the final chunk.
    unsigned char extra;
    const long long more = ReadFull(in, &extra, 1);
    if (more != 0) result = more < 0 ? kCryptoCannotRead : kCryptoDecryptFailed;
  }
  sodium_memzero(plain.data(), plain.size());
  return result;
}

}  // namespace

int EncryptFileWithKey(const TSessionKey& key, const std::string& source,
                       const std::string& target) {
  if (sodium_init() < 0) return kCryptoCannotInit;
  TFilePair files;
  if (const int code = files.Open(source, target)) return code;
  crypto_secretstream_xchacha20poly1305_state state;
  unsigned char header[kHeaderSize];
  if (crypto_secretstream_xchacha20poly1305_init_push(&state, header, key.data()) != 0)
    return kCryptoEncryptFailed;
  unsigned char start[kFileMagicSize + kHeaderSize];
  std::memcpy(start, kFileMagic, kFileMagicSize);
  std::memcpy(start + kFileMagicSize, header, kHeaderSize);
  int code = WriteFull(files.Out(), start, sizeof start) ? kCryptoOk : kCryptoCannotWrite;
  if (code == kCryptoOk) code = EncryptChunks(state, files.In(), files.Out());
  sodium_memzero(&state, sizeof state);
  return code == kCryptoOk ? files.Commit() : code;
}

int DecryptFileWithKey(const TSessionKey& key, const std::string& source,
                       const std::string& target) {
  if (sodium_init() < 0) return kCryptoCannotInit;
  TFilePair files;
  if (const int code = files.Open(source, target)) return code;
  unsigned char start[kFileMagicSize + kHeaderSize];
  const long long n = ReadFull(files.In(), start, sizeof start);
  if (n < 0) return kCryptoCannotRead;
  if (static_cast<std::size_t>(n) < sizeof start ||
      std::memcmp(start, kFileMagic, kFileMagicSize) != 0)
    return kCryptoDecryptFailed;
  crypto_secretstream_xchacha20poly1305_state state;
  if (crypto_secretstream_xchacha20poly1305_init_pull(&state, start + kFileMagicSize, key.data()) !=
      0)
    return kCryptoDecryptFailed;
  const int code = DecryptChunks(state, files.In(), files.Out());
  sodium_memzero(&state, sizeof state);
  return code == kCryptoOk ? files.Commit() : code;
}
