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

// The disk is read and written in blocks of several chunks: one system call per chunk costs
// more than the cipher does.
constexpr std::size_t kIoBlockSize = 16 * kChunkSize;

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

// A file read a block at a time and handed out in pieces of any size.
class TBlockReader {
 public:
  explicit TBlockReader(int fd) : fd_(fd), block_(kIoBlockSize) {}
  // Up to size bytes, fewer only at the end of the file; -1 on a read error.
  long long Read(unsigned char* data, std::size_t size) {
    std::size_t have = 0;
    while (have < size) {
      if (pos_ == end_) {
        const long long n = ReadFull(fd_, block_.data(), block_.size());
        if (n < 0) return -1;
        if (n == 0) break;
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      const std::size_t take = std::min(size - have, end_ - pos_);
      std::memcpy(data + have, block_.data() + pos_, take);
      pos_ += take;
      have += take;
    }
    return static_cast<long long>(have);
  }
  ~TBlockReader() { sodium_memzero(block_.data(), block_.size()); }

 private:
  int fd_;
  std::vector<unsigned char> block_;
  std::size_t pos_ = 0, end_ = 0;
};

// A file written a block at a time; Flush writes what is left.
class TBlockWriter {
 public:
  explicit TBlockWriter(int fd) : fd_(fd) { block_.reserve(kIoBlockSize); }
  bool Write(const unsigned char* data, std::size_t size) {
    if (block_.size() + size > kIoBlockSize && !Flush()) return false;
    block_.insert(block_.end(), data, data + size);
    return true;
  }
  bool Flush() {
    const bool ok = WriteFull(fd_, block_.data(), block_.size());
    sodium_memzero(block_.data(), block_.size());
    block_.clear();
    return ok;
  }
  ~TBlockWriter() { sodium_memzero(block_.data(), block_.size()); }

 private:
  int fd_;
  std::vector<unsigned char> block_;
};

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

int EncryptChunks(crypto_secretstream_xchacha20poly1305_state& state, TBlockReader& in,
                  TBlockWriter& out) {
  std::vector<unsigned char> current(kChunkSize), next(kChunkSize), sealed(kSealedChunkSize);
  long long n = in.Read(current.data(), kChunkSize);
  if (n < 0) return kCryptoCannotRead;
  for (;;) {
    // A full chunk is the last only when nothing follows it: read ahead to know.
    long long following = 0;
    if (static_cast<std::size_t>(n) == kChunkSize) {
      following = in.Read(next.data(), kChunkSize);
      if (following < 0) return kCryptoCannotRead;
    }
    const bool last = following == 0;
    unsigned long long sealedSize = 0;
    if (crypto_secretstream_xchacha20poly1305_push(
            &state, sealed.data(), &sealedSize, current.data(), static_cast<std::size_t>(n),
            nullptr, 0, last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0) != 0)
      return kCryptoEncryptFailed;
    if (!out.Write(sealed.data(), sealedSize)) return kCryptoCannotWrite;
    if (last) break;
    current.swap(next);
    n = following;
  }
  sodium_memzero(current.data(), current.size());
  sodium_memzero(next.data(), next.size());
  return out.Flush() ? kCryptoOk : kCryptoCannotWrite;
}

int DecryptChunks(crypto_secretstream_xchacha20poly1305_state& state, TBlockReader& in,
                  TBlockWriter& out) {
  std::vector<unsigned char> sealed(kSealedChunkSize), plain(kChunkSize);
  int result = kCryptoOk;
  for (;;) {
    const long long n = in.Read(sealed.data(), kSealedChunkSize);
    if (n < 0) return kCryptoCannotRead;
    if (static_cast<std::size_t>(n) < crypto_secretstream_xchacha20poly1305_ABYTES)
      return kCryptoDecryptFailed;  // cut before the final chunk
    unsigned long long plainSize = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), &plainSize, &tag,
                                                   sealed.data(), static_cast<std::size_t>(n),
                                                   nullptr, 0) != 0)
      return kCryptoDecryptFailed;
    if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
      // Nothing may follow the final chunk.
      unsigned char extra;
      const long long more = in.Read(&extra, 1);
      if (more < 0) return kCryptoCannotRead;
      if (more > 0) return kCryptoDecryptFailed;
    } else if (static_cast<std::size_t>(n) < kSealedChunkSize) {
      return kCryptoDecryptFailed;  // a short chunk that is not the last: the file was cut
    }
    if (!out.Write(plain.data(), plainSize)) {
      result = kCryptoCannotWrite;
      break;
    }
    if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) break;
  }
  sodium_memzero(plain.data(), plain.size());
  if (result == kCryptoOk && !out.Flush()) result = kCryptoCannotWrite;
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
  TBlockReader in(files.In());
  TBlockWriter out(files.Out());
  int code = kCryptoOk;
  if (!out.Write(reinterpret_cast<const unsigned char*>(kFileMagic), kFileMagicSize) ||
      !out.Write(header, sizeof header))
    code = kCryptoCannotWrite;
  if (code == kCryptoOk) code = EncryptChunks(state, in, out);
  sodium_memzero(&state, sizeof state);
  return code == kCryptoOk ? files.Commit() : code;
}

int DecryptFileWithKey(const TSessionKey& key, const std::string& source,
                       const std::string& target) {
  if (sodium_init() < 0) return kCryptoCannotInit;
  TFilePair files;
  if (const int code = files.Open(source, target)) return code;
  TBlockReader in(files.In());
  TBlockWriter out(files.Out());
  unsigned char start[kFileMagicSize + kHeaderSize];
  const long long n = in.Read(start, sizeof start);
  if (n < 0) return kCryptoCannotRead;
  if (static_cast<std::size_t>(n) < sizeof start ||
      std::memcmp(start, kFileMagic, kFileMagicSize) != 0)
    return kCryptoDecryptFailed;
  crypto_secretstream_xchacha20poly1305_state state;
  if (crypto_secretstream_xchacha20poly1305_init_pull(&state, start + kFileMagicSize, key.data()) !=
      0)
    return kCryptoDecryptFailed;
  const int code = DecryptChunks(state, in, out);
  sodium_memzero(&state, sizeof state);
  return code == kCryptoOk ? files.Commit() : code;
}
