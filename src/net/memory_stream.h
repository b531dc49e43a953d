#pragma once

#include <cstddef>
#include <string>
#include <utility>

// The bytes of one transfer (a file being downloaded or uploaded, an HTTP body) held in memory,
// with a read/write position like a file's.
class TMemoryStream {
 public:
  std::size_t Size() const { return data_.size(); }
  std::size_t Position() const { return position_; }
  void SetPosition(std::size_t position) {
    position_ = position < data_.size() ? position : data_.size();
  }
  void Clear() {
    data_.clear();
    position_ = 0;
  }
  // Room for an expected size, so a large download is not copied while it grows.
  void Reserve(std::size_t size);

  // Writes at the position (overwriting, then growing) and moves past the bytes written.
  void Write(const void* data, std::size_t count);
  // Copies up to count bytes from the position and moves past them; the number copied.
  std::size_t Read(void* data, std::size_t count);

  // The whole content, whatever the position.
  const std::string& Bytes() const { return data_; }
  void SetBytes(std::string bytes) {
    data_ = std::move(bytes);
    position_ = 0;
  }

  // Names as util/files.h takes them; EFileError when the file cannot be read or written.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

 private:
  std::string data_;
  std::size_t position_ = 0;
};
