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

  std::size_t Size() const { return size_; }
  std::size_t Position() const { return position_; }
  void SetPosition(std::size_t position) { position_ = position < size_ ? position : size_; }
  // Empties the stream; the room already there is kept for the next transfer.
  void Clear() {
    size_ = 0;
    position_ = 0;
    filled_.store(0, std::memory_order_relaxed);
  }
  // Room for an expected size, so a large download is not moved while it grows. The pages of
  // a large room are made ready in the background meanwhile (std::bad_alloc when it cannot
  // be had).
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
  std::size_t SpareCapacity() const { return capacity_ - size_; }
  // The bytes from the position on, for sending them in place.
  const char* Current() const { return data_ + position_; }

  // The whole content, whatever the position.
  std::string_view Bytes() const { return {data_, size_}; }
  void SetBytes(std::string_view bytes);

  // Names as util/files.h takes them; EFileError when the file cannot be read or written.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

 private:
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
};
