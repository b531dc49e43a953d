#include "net/memory_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/paths.h"
#include "util/files.h"

namespace {

// Large pages cut the page faults of a buffer of hundreds of megabytes by a factor of 512;
// buffers from this size on are mapped on their own, aligned for them.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kMapFrom = std::size_t{1} << 20;
// The pages made ready ahead of the data in one step.
constexpr std::size_t kPrefaultStep = std::size_t{8} << 20;
// How far the pages are made ready ahead of the data, and for how long without new data.
constexpr std::size_t kPrefaultAhead = std::size_t{64} << 20;
constexpr std::chrono::seconds kPrefaultPatience{2};
// Files from this size on are loaded in the background, by two threads, in steps of this size.
constexpr std::size_t kBackgroundLoadFrom = std::size_t{16} << 20;
constexpr std::size_t kLoadStep = std::size_t{4} << 20;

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
  if (fileFd_ >= 0) CloseFile();
  if (loading_) AbandonLoad();
  StopPrefault();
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
// download costs about as much as receiving the data. A second thread takes the first touch
// ahead of the data, so that the clearing runs beside the transfer, not in front of it. It
// keeps only a short way ahead: the size a server announces is no reason to take all that
// memory before the data comes, and it gives up when the data stop coming.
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
  // Sending a loading file moves only over what is there already.
  if (loading_ && position <= frontLoaded_.load(std::memory_order_acquire)) {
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
  if (S_ISREG(st.st_mode) && expected >= kBackgroundLoadFrom) {
    // Taking and first touching hundreds of megabytes of memory costs more than an upload
    // sent from the page cache: nothing is read until something needs the bytes themselves.
    fileFd_ = fd;
    filePath_ = path;
    fileExpected_ = expected;
    position_ = 0;
    return;
  }
  try {
    // One byte more than the size lets the end be seen without growing.
    if (expected + 1 > capacity_) Reallocate(expected + 1);
    ReadToEnd(fd, path);
  } catch (...) {
    ::close(fd);
    Clear();
    throw;
  }
  ::close(fd);
  position_ = 0;
}

// Read straight into room of the file's size: a file of hundreds of megabytes must not be
// held twice while a growing buffer is copied.
void TMemoryStream::ReadInFile() {
  const int fd = fileFd_;
  const std::size_t position = position_;
  const std::size_t expected = fileExpected_;
  fileFd_ = -1;
  try {
    if (expected + 1 > capacity_) Reallocate(expected + 1);
    if (StartLoad(fd, filePath_, expected)) {
      // Sending goes on from where it was, as far as the loading threads have come.
      position_ = position;
      return;
    }
    ReadToEnd(fd, filePath_);
  } catch (...) {
    ::close(fd);
    Clear();
    throw;
  }
  ::close(fd);
  position_ = std::min(position, size_);
}

void TMemoryStream::CloseFile() {
  ::close(fileFd_);
  fileFd_ = -1;
}

// Most of the time of a load goes to the first touch of the new pages, not to copying: two
// threads share that out, each reading its half, and the stream can be sent from while they
// do. False when the threads cannot be had (the caller reads the file itself).
bool TMemoryStream::StartLoad(int fd, const std::string& path, std::size_t expected) {
  loadFd_ = fd;
  loadPath_ = path;
  loadExpected_ = expected;
  loadHalf_ = RoundUp(expected / 2, kLargePage);
  frontLoaded_ = 0;
  frontDone_ = false;
  backDone_ = false;
  loadFailed_ = false;
  backLoaded_ = 0;
  char* const base = data_;
  const std::size_t half = loadHalf_;
  const std::size_t end = capacity_;
  // Reads [from, to) until the file ends; the bytes read, -1 on an error.
  auto part = [this, fd, base](std::size_t from, std::size_t to, bool tell) -> std::ptrdiff_t {
    std::size_t at = from;
    while (at < to && !stopLoad_) {
      const ssize_t n =
          ::pread(fd, base + at, std::min(kLoadStep, to - at), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      at += static_cast<std::size_t>(n);
      if (tell) {
        frontLoaded_.store(at, std::memory_order_release);
        SignalLoadEvent();
      }
    }
    return static_cast<std::ptrdiff_t>(at - from);
  };
  try {
    // Past the size the file had when opened: the room left, for a file that grew since.
    loadBack_ = std::thread([this, part, half, end] {
      const std::ptrdiff_t n = part(half, end, false);
      if (n < 0) loadFailed_ = true;
      backLoaded_ = n < 0 ? 0 : static_cast<std::size_t>(n);
      backDone_.store(true, std::memory_order_release);
      SignalLoadEvent();
    });
    loadFront_ = std::thread([this, part, half] {
      if (part(0, half, true) < 0) loadFailed_ = true;
      frontDone_.store(true, std::memory_order_release);
      SignalLoadEvent();
    });
  } catch (const std::system_error&) {
    stopLoad_ = true;
    if (loadBack_.joinable()) loadBack_.join();
    stopLoad_ = false;
    loadFd_ = -1;
    return false;
  }
  loading_ = true;
  position_ = 0;
  return true;
}

void TMemoryStream::SignalLoadEvent() {
  loadEvents_.fetch_add(1, std::memory_order_release);
  loadEvents_.notify_all();
}

void TMemoryStream::WaitLoadEvent(unsigned seen) {
  loadEvents_.wait(seen, std::memory_order_acquire);
}

std::size_t TMemoryStream::ReadyFromPosition() {
  if (fileFd_ >= 0) ReadInFile();
  while (loading_) {
    const unsigned seen = loadEvents_.load(std::memory_order_acquire);
    if (position_ < loadHalf_) {
      const std::size_t front = frontLoaded_.load(std::memory_order_acquire);
      if (front > position_) return front - position_;
    }
    if (frontDone_.load(std::memory_order_acquire) && backDone_.load(std::memory_order_acquire)) {
      FinishLoad();
      break;
    }
    WaitLoadEvent(seen);
  }
  return size_ - position_;
}

void TMemoryStream::FinishLoad() {
  for (;;) {
    const unsigned seen = loadEvents_.load(std::memory_order_acquire);
    if (frontDone_.load(std::memory_order_acquire) && backDone_.load(std::memory_order_acquire))
      break;
    WaitLoadEvent(seen);
  }
  loadFront_.join();
  loadBack_.join();
  loading_ = false;
  const int fd = loadFd_;
  loadFd_ = -1;
  try {
    if (loadFailed_) throw EFileError("Read error on file " + loadPath_);
    const std::size_t front = frontLoaded_;
    // A file that ended within the front half is what the front half read.
    size_ = front < loadHalf_ ? front : loadHalf_ + backLoaded_;
    filled_.store(size_, std::memory_order_relaxed);
    if (size_ == capacity_) {
      if (::lseek(fd, static_cast<off_t>(size_), SEEK_SET) < 0)
        throw EFileError("Read error on file " + loadPath_);
      ReadToEnd(fd, loadPath_);
    }
  } catch (...) {
    ::close(fd);
    size_ = 0;
    position_ = 0;
    filled_.store(0, std::memory_order_relaxed);
    throw;
  }
  ::close(fd);
  if (position_ > size_) position_ = size_;
}

void TMemoryStream::AbandonLoad() {
  stopLoad_ = true;
  loadFront_.join();
  loadBack_.join();
  stopLoad_ = false;
  loading_ = false;
  ::close(loadFd_);
  loadFd_ = -1;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  WriteFileAtomic(path, Bytes());
}
