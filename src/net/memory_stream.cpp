#include "net/memory_stream.h"

#include <cstring>

#include "util/files.h"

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

void TMemoryStream::LoadFromFile(const std::string& path) {
  SetBytes(ReadFileBytes(path));
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  WriteFileAtomic(path, data_);
}
