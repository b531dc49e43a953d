#include "secure/file_cipher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <new>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "secure/crypto_errors.h"
#include "secure/key_files.h"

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

// The source open for reading and the target's temporary file open for writing; the temporary
// file goes away unless Commit renamed it into place.
class TFilePair {
 public:
  int Open(const std::string& source, const std::string& target) {
    in_ = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_ < 0) return kCryptoCannotOpen;
    struct stat st;
    if (fstat(in_, &st) != 0 || S_ISDIR(st.st_mode)) return kCryptoCannotOpen;
    temp_ = TempNameBeside(target);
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
// cipher: one system call per chunk, or a copy of every byte, costs more than the cipher. The
// next block is read and the previous one written by helper threads while the cipher works on
// the current one, so the disk's time hides behind the cipher's; each side keeps two blocks.
constexpr std::size_t kChunksPerBlock = 16;
constexpr std::size_t kPlainBlockSize = kChunksPerBlock * kChunkSize;
constexpr std::size_t kSealedBlockSize = kChunksPerBlock * kSealedChunkSize;

// A block buffer that is wiped when it goes: it may have held plain text.
struct TBlock {
  explicit TBlock(std::size_t size) : Bytes(size) {}
  ~TBlock() { sodium_memzero(Bytes.data(), Bytes.size()); }
  unsigned char* Data() { return Bytes.data(); }
  std::vector<unsigned char> Bytes;
};

// Where the last chunk of a block of size bytes starts (an empty file has one empty chunk).
std::size_t LastChunkOffset(std::size_t size) {
  return size == 0 ? 0 : (size - 1) / kChunkSize * kChunkSize;
}

// The stream's state and the associated data every chunk carries.
struct TStream {
  crypto_secretstream_xchacha20poly1305_state state;
  const std::string& ad;
  const unsigned char* Ad() const { return reinterpret_cast<const unsigned char*>(ad.data()); }
};

bool SealChunk(TStream& stream, const unsigned char* plain, std::size_t size, bool final,
               unsigned char* sealed, std::size_t& written) {
  unsigned long long sealedSize = 0;
  if (crypto_secretstream_xchacha20poly1305_push(
          &stream.state, sealed + written, &sealedSize, plain, size, stream.Ad(), stream.ad.size(),
          final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0) != 0)
    return false;
  written += sealedSize;
  return true;
}

int EncryptChunks(TStream& state, int in, int out) {
  TBlock plain[2] = {TBlock(kPlainBlockSize), TBlock(kPlainBlockSize)};
  TBlock sealed[2] = {TBlock(kSealedBlockSize), TBlock(kSealedBlockSize)};
  // Declared after the blocks: leaving early waits for the helpers before the blocks go.
  std::future<long long> ahead;
  std::future<bool> writing;
  int cur = 0;
  long long n = ReadFull(in, plain[cur].Data(), kPlainBlockSize);
  if (n < 0) return kCryptoCannotRead;
  for (;;) {
    const std::size_t size = static_cast<std::size_t>(n);
    // A full block is the last only when nothing follows it: read ahead to know.
    if (size == kPlainBlockSize)
      ahead = std::async(std::launch::async, ReadFull, in, plain[1 - cur].Data(), kPlainBlockSize);
    const std::size_t lastChunk = LastChunkOffset(size);
    std::size_t written = 0;
    bool sealedAll = true;
    for (std::size_t offset = 0; sealedAll && offset < lastChunk; offset += kChunkSize)
      sealedAll = SealChunk(state, plain[cur].Data() + offset, kChunkSize, false,
                            sealed[cur].Data(), written);
    const long long following = ahead.valid() ? ahead.get() : 0;
    if (following < 0) return kCryptoCannotRead;
    const bool last = following == 0;
    if (!sealedAll || !SealChunk(state, plain[cur].Data() + lastChunk, size - lastChunk, last,
                                 sealed[cur].Data(), written))
      return kCryptoEncryptFailed;
    if (writing.valid() && !writing.get()) return kCryptoCannotWrite;
    writing = std::async(std::launch::async,
                         [=, data = sealed[cur].Data()] { return WriteAll(out, data, written); });
    if (last) break;
    cur = 1 - cur;
    n = following;
  }
  return writing.get() ? kCryptoOk : kCryptoCannotWrite;
}

// Opens the chunks of one block into plain; plainSize receives their size and final whether
// the final chunk was among them (then it must end the block).
int OpenBlock(TStream& stream, const unsigned char* sealed, std::size_t size, unsigned char* plain,
              std::size_t& plainSize, bool& final) {
  plainSize = 0;
  final = false;
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t length = std::min(kSealedChunkSize, size - offset);
    unsigned long long opened = 0;
    unsigned char tag = 0;
    if (length < crypto_secretstream_xchacha20poly1305_ABYTES ||
        crypto_secretstream_xchacha20poly1305_pull(&stream.state, plain + plainSize, &opened, &tag,
                                                   sealed + offset, length, stream.Ad(),
                                                   stream.ad.size()) != 0)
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

int DecryptChunks(TStream& state, int in, int out) {
  TBlock sealed[2] = {TBlock(kSealedBlockSize), TBlock(kSealedBlockSize)};
  TBlock plain[2] = {TBlock(kPlainBlockSize), TBlock(kPlainBlockSize)};
  // Declared after the blocks: leaving early waits for the helpers before the blocks go.
  std::future<long long> ahead;
  std::future<bool> writing;
  int cur = 0;
  long long n = ReadFull(in, sealed[cur].Data(), kSealedBlockSize);
  for (;;) {
    if (n < 0) return kCryptoCannotRead;
    if (n == 0) return kCryptoDecryptFailed;  // cut before the final chunk
    if (static_cast<std::size_t>(n) == kSealedBlockSize)
      ahead =
          std::async(std::launch::async, ReadFull, in, sealed[1 - cur].Data(), kSealedBlockSize);
    std::size_t plainSize = 0;
    bool final = false;
    const int code = OpenBlock(state, sealed[cur].Data(), static_cast<std::size_t>(n),
                               plain[cur].Data(), plainSize, final);
    if (code != kCryptoOk) return code;
    if (writing.valid() && !writing.get()) return kCryptoCannotWrite;
    writing = std::async(std::launch::async,
                         [=, data = plain[cur].Data()] { return WriteAll(out, data, plainSize); });
    const long long following =
        ahead.valid() ? ahead.get() : ReadFull(in, sealed[1 - cur].Data(), kSealedBlockSize);
    if (final) {
      // Nothing may follow the final chunk.
      if (following != 0) return following < 0 ? kCryptoCannotRead : kCryptoDecryptFailed;
      break;
    }
    cur = 1 - cur;
    n = following;
  }
  return writing.get() ? kCryptoOk : kCryptoCannotWrite;
}

// The helper threads or the blocks cannot be had: the machine is out of resources.
template <typename F>
int Guarded(F work) {
  try {
    return work();
  } catch (const std::system_error&) {
    return kCryptoOutOfMemory;
  } catch (const std::bad_alloc&) {
    return kCryptoOutOfMemory;
  }
}

}  // namespace

std::string FileAssociatedData(TFileDirection direction, const std::string& remoteName) {
  std::string name = remoteName.substr(remoteName.find_last_of("/\\") + 1);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::string(kFileMagic) +
         (direction == TFileDirection::ToServer ? " to-server " : " to-client ") + name;
}

int EncryptFileWithKey(const TSessionKey& key, const std::string& source, const std::string& target,
                       const std::string& associatedData) {
  if (sodium_init() < 0) return kCryptoCannotInit;
  TFilePair files;
  if (const int code = files.Open(source, target)) return code;
  TStream state{{}, associatedData};
  unsigned char header[kHeaderSize];
  if (crypto_secretstream_xchacha20poly1305_init_push(&state.state, header, key.data()) != 0)
    return kCryptoEncryptFailed;
  unsigned char start[kFileMagicSize + kHeaderSize];
  std::memcpy(start, kFileMagic, kFileMagicSize);
  std::memcpy(start + kFileMagicSize, header, kHeaderSize);
  int code = WriteAll(files.Out(), start, sizeof start) ? kCryptoOk : kCryptoCannotWrite;
  if (code == kCryptoOk)
    code = Guarded([&] { return EncryptChunks(state, files.In(), files.Out()); });
  sodium_memzero(&state.state, sizeof state.state);
  return code == kCryptoOk ? files.Commit() : code;
}

int DecryptFileWithKey(const TSessionKey& key, const std::string& source, const std::string& target,
                       const std::string& associatedData) {
  if (sodium_init() < 0) return kCryptoCannotInit;
  TFilePair files;
  if (const int code = files.Open(source, target)) return code;
  unsigned char start[kFileMagicSize + kHeaderSize];
  const long long n = ReadFull(files.In(), start, sizeof start);
  if (n < 0) return kCryptoCannotRead;
  if (static_cast<std::size_t>(n) < sizeof start ||
      std::memcmp(start, kFileMagic, kFileMagicSize) != 0)
    return kCryptoDecryptFailed;
  TStream state{{}, associatedData};
  if (crypto_secretstream_xchacha20poly1305_init_pull(&state.state, start + kFileMagicSize,
                                                      key.data()) != 0)
    return kCryptoDecryptFailed;
  const int code = Guarded([&] { return DecryptChunks(state, files.In(), files.Out()); });
  sodium_memzero(&state.state, sizeof state.state);
  return code == kCryptoOk ? files.Commit() : code;
}
