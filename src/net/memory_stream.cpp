#include "net/memory_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Large pages cut the page faults of a buffer of hundreds of megabytes by a factor of 512;
// buffers from this size on are mapped on their own, aligned for them.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kMapFrom = std::size_t{1} << 20;
// The pages made ready ahead of the data in one step, how far ahead at most, and for how long
// without new data.
constexpr std::size_t kPrefaultStep = std::size_t{8} << 20;
constexpr std::size_t kPrefaultAhead = std::size_t{64} << 20;
constexpr std::chrono::seconds kPrefaultPatience{2};
// Files from this size on stay in their file until something needs their bytes in memory.
constexpr std::size_t kKeepInFileFrom = std::size_t{16} << 20;

std::size_t RoundUp(std::size_t n, std::size_t unit) {
  return (n + unit - 1) / unit * unit;
}

char* MapAligned(std::size_t length) {
  void* p = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto raw = reinterpret_cast<std::uintptr_t>(p);
  const auto aligned = RoundUp(raw, kLargePage);
  if (aligned > raw) ::munmap(p, aligned - raw);
  ::munmap(reinterpret_cast<void*>(aligned + length), raw + kLargePage - aligned);
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

}  // namespace

TMemoryStream::~TMemoryStream() {
  StopPrefault();
  if (fileFd_ >= 0) CloseFile();
  if (mapped_)
    ::munmap(data_, capacity_);
  else
    std::free(data_);
}

void TMemoryStream::StopPrefault() {
  if (!prefault_.joinable()) return;
  stopPrefault_ = true;
  prefault_.join();
  stopPrefault_ = false;
}

// Every new page of a mapping is cleared by the system on its first touch, which for a large
// download costs about as much as receiving the data (far more where a virtual machine's host
// supplies the memory only then). A second thread takes the first touch ahead of the data, so
// that it runs beside the transfer, not in front of it. It keeps only a short way ahead, since
// the size a server announces is no reason to take all that memory before the data comes, and
// it gives up when the data stop coming.
void TMemoryStream::StartPrefault(std::size_t from, std::size_t to) {
  StopPrefault();
  char* const base = data_;
  try {
    prefault_ = std::thread([this, base, from, to] {
      using namespace std::chrono;
      std::size_t seen = filled_;
      auto progress = steady_clock::now();
      for (std::size_t at = from; at < to && !stopPrefault_;) {
        const std::size_t filled = filled_.load(std::memory_order_relaxed);
        if (filled != seen) {
          seen = filled;
          progress = steady_clock::now();
        }
        if (at > filled + kPrefaultAhead) {
          if (steady_clock::now() - progress > kPrefaultPatience) break;
          std::this_thread::sleep_for(milliseconds(1));
          continue;
        }
        if (::madvise(base + at, std::min(kPrefaultStep, to - at), MADV_POPULATE_WRITE) != 0) break;
        at += kPrefaultStep;
      }
    });
  } catch (const std::system_error&) {
    // Without a second thread the pages are made ready as the data comes.
  }
}

void TMemoryStream::Reallocate(std::size_t capacity) {
  StopPrefault();
  if (capacity < kMapFrom && !mapped_) {
    void* p = std::realloc(data_, capacity);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return;
  }
  capacity = RoundUp(capacity, kLargePage);
  if (mapped_) {
    // The pages move with the mapping; nothing is copied.
    void* p = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
  } else {
    char* p = MapAligned(capacity);
    if (size_ > 0) std::memcpy(p, data_, size_);
    std::free(data_);
    data_ = p;
    mapped_ = true;
  }
  capacity_ = capacity;
}

void TMemoryStream::Grow(std::size_t needed) {
  if (needed <= capacity_) return;
  Reallocate(std::max({needed, capacity_ + capacity_ / 2, std::size_t{4096}}));
}

void TMemoryStream::Reserve(std::size_t size) {
  Settle();
  if (size <= capacity_) return;
  Reallocate(size);
  if (mapped_) StartPrefault(RoundUp(size_, 4096), capacity_);
}

void TMemoryStream::SetPosition(std::size_t position) {
  // A file still in its file may have grown since it was opened: the send from it finds its end.
  if (fileFd_ >= 0) {
    position_ = position;
    return;
  }
  Settle();
  position_ = position < size_ ? position : size_;
}

void TMemoryStream::Write(const void* data, std::size_t count) {
  Settle();
  if (count == 0) return;
  Grow(position_ + count);
  std::memcpy(data_ + position_, data, count);
  position_ += count;
  if (position_ > size_) size_ = position_;
  filled_.store(size_, std::memory_order_relaxed);
}

std::size_t TMemoryStream::Read(void* data, std::size_t count) {
  Settle();
  std::size_t n = size_ - position_;
  if (n > count) n = count;
  if (n > 0) std::memcpy(data, data_ + position_, n);
  position_ += n;
  return n;
}

char* TMemoryStream::AppendSpace(std::size_t count) {
  Settle();
  Grow(size_ + count);
  return data_ + size_;
}

void TMemoryStream::SetBytes(std::string_view bytes) {
  Clear();
  Write(bytes.data(), bytes.size());
  position_ = 0;
}

void TMemoryStream::ReadToEnd(int fd, const std::string& path) {
  for (;;) {
    // A file that grows meanwhile is read to its new end.
    const std::size_t room = std::max(SpareCapacity(), std::size_t{65536});
    char* at = AppendSpace(room);
    const ssize_t n = ::read(fd, at, std::min(room, std::size_t{1} << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFileError("Read error on file " + path);
    if (n == 0) break;
    Append(static_cast<std::size_t>(n));
  }
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    throw EFileError("Cannot open file " + path);
  }
  Clear();
  const auto expected = static_cast<std::size_t>(st.st_size);
  if (S_ISREG(st.st_mode) && expected >= kKeepInFileFrom) {
    // Taking and first touching hundreds of megabytes of memory costs more than an upload
    // sent from the file: nothing is read in until something needs the bytes themselves.
    fileFd_ = fd;
    filePath_ = path;
    fileExpected_ = expected;
    position_ = 0;
    return;
  }
  ReadWholeFile(fd, path, expected);
  position_ = 0;
}

void TMemoryStream::ReadInFile() {
  const std::size_t position = position_;
  const int fd = fileFd_;
  fileFd_ = -1;
  ReadWholeFile(fd, filePath_, fileExpected_);
  position_ = std::min(position, size_);
}

// Read straight into room of the file's size (one byte more lets the end be seen without
// growing): a file of hundreds of megabytes must not be held twice while a growing buffer is
// copied. The file is closed either way; on an error the stream is left empty.
void TMemoryStream::ReadWholeFile(int fd, const std::string& path, std::size_t expected) {
  try {
    if (expected + 1 > capacity_) Reallocate(expected + 1);
    ReadToEnd(fd, path);
  } catch (...) {
    ::close(fd);
    Clear();
    throw;
  }
  ::close(fd);
}

void TMemoryStream::CloseFile() {
  ::close(fileFd_);
  fileFd_ = -1;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  WriteFileAtomic(path, Bytes());
}
