#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

// The bytes of one transfer (a file being downloaded or uploaded, an HTTP body) held in memory,
// with a read/write position like a file's.
//
// Files of hundreds of megabytes are held whole, so the storage is managed here rather than
// by a std::string: a large buffer is mapped in large pages and grows without being copied,
// data can be received straight into it, and nothing is zero-filled only to be overwritten.
class TMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream();
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  std::size_t Size() const {
    Settle();
    return size_;
  }
  std::size_t Position() const { return position_; }
  void SetPosition(std::size_t position);
  // Empties the stream; the room already there is kept for the next transfer.
  void Clear() {
    if (fileFd_ >= 0) CloseFile();
    size_ = 0;
    position_ = 0;
    filled_.store(0, std::memory_order_relaxed);
  }
  // Room for an expected size, so that a large download is not moved while it grows
  // (std::bad_alloc when it cannot be had). The pages of a large room are made ready in the
  // background a short way ahead of the data.
  void Reserve(std::size_t size);

  // Writes at the position (overwriting, then growing) and moves past the bytes written.
  void Write(const void* data, std::size_t count);
  // Copies up to count bytes from the position and moves past them; the number copied.
  std::size_t Read(void* data, std::size_t count);

  // For filling the stream in place at its end (the position must be there): room for at
  // least count more bytes, then Append of the number actually written there.
  char* AppendSpace(std::size_t count);
  void Append(std::size_t count) {
    size_ += count;
    position_ = size_;
    filled_.store(size_, std::memory_order_relaxed);
  }
  // Bytes that can follow without the stream growing.
  std::size_t SpareCapacity() const {
    Settle();
    return capacity_ - size_;
  }

  // The whole content, whatever the position.
  std::string_view Bytes() const {
    Settle();
    return {data_, size_};
  }
  // The content from the position on, for sending in place.
  const char* Current() const {
    Settle();
    return data_ + position_;
  }
  void SetBytes(std::string_view bytes);

  // Names as util/files.h takes them; EFileError when the file cannot be opened or read.
  //
  // A large file stays in its file at first: an upload sends it from there (see
  // FileDescriptor). The first other use of the stream reads it in.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  // The open file of a large file loaded but not read in (-1 otherwise): the stream's content
  // is that file, and a sender reads it from the position on and moves the position past what
  // it sent. It stays open until the stream is cleared, loaded again or read in.
  int FileDescriptor() const { return fileFd_; }
  const std::string& FilePath() const { return filePath_; }
  // Size() without reading a file in: its size when it was opened.
  std::size_t ExpectedSize() const { return fileFd_ >= 0 ? fileExpected_ : size_; }

 private:
  void Settle() const {
    if (fileFd_ >= 0) const_cast<TMemoryStream*>(this)->ReadInFile();
  }
  void ReadInFile();
  void ReadWholeFile(int fd, const std::string& path, std::size_t expected);
  void ReadToEnd(int fd, const std::string& path);
  void CloseFile();
  void Grow(std::size_t needed);
  void Reallocate(std::size_t capacity);
  void StartPrefault(std::size_t from, std::size_t to);
  void StopPrefault();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t position_ = 0;
  bool mapped_ = false;  // data_ is a mapping of its own, not from the heap
  std::thread prefault_;
  std::atomic<bool> stopPrefault_{false};
  std::atomic<std::size_t> filled_{0};  // size_, for the thread that makes pages ready ahead

  // A large file loaded but not read in yet: open, with its size when it was opened.
  int fileFd_ = -1;
  std::string filePath_;
  std::size_t fileExpected_ = 0;
};
