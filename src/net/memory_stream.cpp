#include "net/memory_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pending_file.h"

namespace {

// The most a read of a file into memory asks for in one call.
constexpr std::size_t kReadCall = std::size_t{1} << 30;

}  // namespace

TMemoryStream::TMemoryStream() = default;

TMemoryStream::~TMemoryStream() {
  if (fileFd_ >= 0) CloseFile();
  std::free(data_);
}

void TMemoryStream::Reallocate(std::size_t capacity) {
  void* p = std::realloc(data_, capacity);
  if (p == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
  capacity_ = capacity;
}

void TMemoryStream::Grow(std::size_t needed) {
  if (needed <= capacity_) return;
  Reallocate(std::max({needed, capacity_ + capacity_ / 2, std::size_t{4096}}));
}

std::size_t TMemoryStream::Size() const {
  if (ReceivingIntoFile()) return receiving_->Size();
  Settle();
  return size_;
}

void TMemoryStream::Clear() {
  if (fileFd_ >= 0) CloseFile();
  if (receiving_) receiving_->Truncate();
  receivedCopy_.clear();
  size_ = 0;
  position_ = 0;
}

void TMemoryStream::Reserve(std::size_t size) {
  if (ReceivingIntoFile()) return;
  Settle();
  if (size > capacity_) Reallocate(size);
}

void TMemoryStream::SetPosition(std::size_t position) {
  // A file still in its file may have grown since it was opened: the send from it finds its end.
  if (fileFd_ >= 0) {
    position_ = position;
    return;
  }
  position_ = std::min(position, Size());
}

void TMemoryStream::Write(const void* data, std::size_t count) {
  if (ReceivingIntoFile()) {
    // A file being received only grows at its end.
    receiving_->Append(data, count);
    receivedCopy_.clear();
    position_ = receiving_->Size();
    return;
  }
  Settle();
  if (count == 0) return;
  Grow(position_ + count);
  std::memcpy(data_ + position_, data, count);
  position_ += count;
  if (position_ > size_) size_ = position_;
}

std::size_t TMemoryStream::Read(void* data, std::size_t count) {
  if (ReceivingIntoFile()) {
    const std::string_view bytes = ReceivedBytes();
    const std::size_t n = std::min(count, bytes.size() - std::min(position_, bytes.size()));
    if (n > 0) std::memcpy(data, bytes.data() + position_, n);
    position_ += n;
    return n;
  }
  Settle();
  std::size_t n = size_ - position_;
  if (n > count) n = count;
  if (n > 0) std::memcpy(data, data_ + position_, n);
  position_ += n;
  return n;
}

char* TMemoryStream::AppendSpace(std::size_t count) {
  if (ReceivingIntoFile()) {
    // The block is the whole buffer: what came before is in the file already.
    if (count > capacity_) Reallocate(count);
    return data_;
  }
  Settle();
  Grow(size_ + count);
  return data_ + size_;
}

void TMemoryStream::Append(std::size_t count) {
  if (ReceivingIntoFile()) {
    receiving_->Append(data_, count);
    receivedCopy_.clear();
    position_ = receiving_->Size();
    return;
  }
  size_ += count;
  position_ = size_;
}

std::size_t TMemoryStream::SpareCapacity() const {
  if (ReceivingIntoFile()) return 0;
  Settle();
  return capacity_ - size_;
}

std::string_view TMemoryStream::Bytes() const {
  if (ReceivingIntoFile()) return ReceivedBytes();
  Settle();
  return {data_, size_};
}

std::string_view TMemoryStream::ReceivedBytes() const {
  if (receivedCopy_.size() == receiving_->Size()) return receivedCopy_;
  receivedCopy_.resize(receiving_->Size());
  std::size_t at = 0;
  while (at < receivedCopy_.size()) {
    const ssize_t n = ::pread(receiving_->Fd(), receivedCopy_.data() + at,
                              receivedCopy_.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EFileError("Read error on file " + receiving_->Target());
    at += static_cast<std::size_t>(n);
  }
  return receivedCopy_;
}

void TMemoryStream::SetBytes(std::string_view bytes) {
  StopReceiving();
  Clear();
  Write(bytes.data(), bytes.size());
  position_ = 0;
}

void TMemoryStream::ReceiveInto(TPendingFile& file) {
  StopReceiving();
  Clear();
  receiving_ = &file;
  position_ = file.Size();
}

void TMemoryStream::StopReceiving() {
  receiving_ = nullptr;
  receivedCopy_.clear();
  position_ = 0;
}

void TMemoryStream::ReadToEnd(int fd, const std::string& path) {
  for (;;) {
    // A file that grows meanwhile is read to its new end.
    const std::size_t room = std::max(capacity_ - size_, std::size_t{65536});
    char* at = AppendSpace(room);
    const ssize_t n = ::read(fd, at, std::min(room, kReadCall));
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
  StopReceiving();
  Clear();
  if (S_ISREG(st.st_mode)) {
    // Nothing is read in until something needs the bytes themselves: an upload is sent from
    // the file block by block.
    fileFd_ = fd;
    filePath_ = path;
    fileExpected_ = static_cast<std::size_t>(st.st_size);
    return;
  }
  ReadWholeFile(fd, path, 0);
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
// growing). The file is closed either way; on an error the stream is left empty.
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

void TMemoryStream::SaveToFile(const std::string& path) {
  WriteFileAtomic(path, Bytes());
}
