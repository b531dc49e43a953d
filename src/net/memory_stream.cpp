#include "net/memory_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/paths.h"
#include "util/files.h"

namespace {

// Files of hundreds of megabytes are held whole; in pages of 4 KiB that is a page fault every
// 4 KiB, which costs more than receiving the data. Large pages cut that down.
void PreferLargePages(char* data, std::size_t size) {
  constexpr std::uintptr_t kLarge = 2u << 20;
  if (size < 4 * kLarge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void TMemoryStream::Reserve(std::size_t size) {
  if (size <= data_.capacity()) return;
  data_.reserve(size);
  PreferLargePages(data_.data(), data_.capacity());
}

void TMemoryStream::Write(const void* data, std::size_t count) {
  if (count == 0) return;
  if (position_ == data_.size()) {
    data_.append(static_cast<const char*>(data), count);
  } else {
    if (position_ + count > data_.size()) data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, data, count);
  }
  position_ += count;
}

std::size_t TMemoryStream::Read(void* data, std::size_t count) {
  std::size_t n = data_.size() - position_;
  if (n > count) n = count;
  if (n > 0) std::memcpy(data, data_.data() + position_, n);
  position_ += n;
  return n;
}

// Read straight into a buffer of the file's size: a file of hundreds of megabytes must not
// be held twice while a growing buffer is copied.
void TMemoryStream::LoadFromFile(const std::string& path) {
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    throw EFileError("Cannot open file " + path);
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  PreferLargePages(bytes.data(), bytes.capacity());
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  char more[65536];
  for (;;) {
    // Past the expected size only a file that grew meanwhile gives more.
    const bool full = have == bytes.size();
    const ssize_t n =
        full ? ::read(fd, more, sizeof more) : ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw EFileError("Read error on file " + path);
    }
    if (n == 0) break;
    if (full) bytes.append(more, static_cast<std::size_t>(n));
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  SetBytes(std::move(bytes));
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  WriteFileAtomic(path, data_);
}
