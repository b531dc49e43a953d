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
    if (loading_) AbandonLoad();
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
  std::size_t SpareCapacity() const {
    Settle();
    return capacity_ - size_;
  }

  // The whole content, whatever the position.
  std::string_view Bytes() const {
    Settle();
    return {data_, size_};
  }
  void SetBytes(std::string_view bytes);

  // Names as util/files.h takes them; EFileError when the file cannot be opened or read.
  //
  // A large file stays in the file at first: an upload sends it from there (see
  // SendFileDescriptor). The first other use of the stream reads it in, in the background:
  // ReadyFromPosition and Current send its beginning while the rest comes in, and every other
  // use waits for the whole file (and raises the read error, if one came).
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  // For sending in place: the bytes from the position on that are there already, waiting
  // for a loading file until some are or the file has ended (0 at the end).
  std::size_t ReadyFromPosition();
  const char* Current() const { return data_ + position_; }
  // Size() without waiting for a loading file: its size when it was opened.
  std::size_t ExpectedSize() const {
    return fileFd_ >= 0 ? fileExpected_ : loading_ ? loadExpected_ : size_;
  }

  // The open file of a large file loaded but not read in (-1 otherwise), for sending straight
  // from the page cache: the stream's content is that file from the position on, and the
  // sender moves the position past what it sent. It stays open until the stream is cleared,
  // loaded again or read in. Its name is FilePath().
  int SendFileDescriptor() const { return fileFd_; }
  const std::string& FilePath() const { return filePath_; }

 private:
  void Settle() const {
    if (fileFd_ >= 0) const_cast<TMemoryStream*>(this)->ReadInFile();
    if (loading_) const_cast<TMemoryStream*>(this)->FinishLoad();
  }
  void ReadInFile();
  void CloseFile();
  bool StartLoad(int fd, const std::string& path, std::size_t expected);
  void ReadToEnd(int fd, const std::string& path);
  void FinishLoad();
  void AbandonLoad();
  void WaitLoadEvent(unsigned seen);
  void SignalLoadEvent();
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

  // A file being loaded in the background: the front half [0, loadHalf_) by one thread, which
  // tells how far it has come, the rest by another, which tells only when it is done.
  bool loading_ = false;
  int loadFd_ = -1;
  std::string loadPath_;
  std::size_t loadHalf_ = 0;
  std::size_t loadExpected_ = 0;
  std::thread loadFront_;
  std::thread loadBack_;
  std::atomic<std::size_t> frontLoaded_{0};
  std::atomic<bool> frontDone_{false};
  std::atomic<bool> backDone_{false};
  std::atomic<bool> loadFailed_{false};
  std::atomic<bool> stopLoad_{false};
  std::size_t backLoaded_ = 0;           // written by the back thread before backDone_
  std::atomic<unsigned> loadEvents_{0};  // counts the above changing, for waiting on them
};
