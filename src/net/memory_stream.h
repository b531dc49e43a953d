#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TPendingFile;

// The bytes of one transfer, with a read/write position like a file's. Small contents (an
// HTTP answer, a listing) are held in memory; a file of any size is not: an upload sends it
// from its file (LoadFromFile), and a download is written as it arrives into the pending file
// of its target (ReceiveInto).
// What a transfer holds in memory is one block, whatever the size of the file.
class TMemoryStream {
 public:
  TMemoryStream();
  ~TMemoryStream();
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  std::size_t Size() const;
  std::size_t Position() const { return position_; }
  void SetPosition(std::size_t position);
  // Empties the stream; a stream receiving into a file keeps doing so, into an empty file.
  void Clear();
  // Room for an expected size in memory (std::bad_alloc when it cannot be had); nothing for a
  // stream that receives into a file.
  void Reserve(std::size_t size);

  // Writes at the position (overwriting, then growing) and moves past the bytes written.
  void Write(const void* data, std::size_t count);
  // Copies up to count bytes from the position and moves past them; the number copied.
  std::size_t Read(void* data, std::size_t count);

  // For filling the stream at its end (the position must be there): room for at least count
  // more bytes, then Append of the number actually written there. Into a file, the room is a
  // block of memory that Append writes out (EFileError when the file does not take it).
  char* AppendSpace(std::size_t count);
  void Append(std::size_t count);
  // Bytes that can follow in memory without the stream growing.
  std::size_t SpareCapacity() const;

  // The whole content, whatever the position. For a stream kept in a file this reads the file
  // into memory: meant for small contents only.
  std::string_view Bytes() const;
  // The content from the position on, for sending in place.
  const char* Current() const { return Bytes().data() + position_; }
  void SetBytes(std::string_view bytes);

  // Names as util/files.h takes them; EFileError when the file cannot be opened or read.
  //
  // The file stays in its file: an upload sends it from there (see FileDescriptor). The first
  // other use of the stream reads it in.
  void LoadFromFile(const std::string& path);
  // The content written to path through a temporary file.
  void SaveToFile(const std::string& path);

  // From now on (until StopReceiving, a load or new bytes) the content is file: writes append
  // to it, and the position starts at its end. The stream neither names, keeps nor commits the
  // file; whoever owns it does, after StopReceiving.
  void ReceiveInto(TPendingFile& file);
  bool ReceivingIntoFile() const { return receiving_ != nullptr; }
  // The stream is an empty one in memory again; the file is left as it is.
  void StopReceiving();

  // The open file of a loaded file (-1 otherwise): the stream's content is that file, and a
  // sender reads it from the position on and moves the position past what it sent. It stays
  // open until the stream is cleared, loaded again or read in.
  int FileDescriptor() const { return fileFd_; }
  const std::string& FilePath() const { return filePath_; }
  // Size() without reading a file in: its size when it was opened.
  std::size_t ExpectedSize() const { return fileFd_ >= 0 ? fileExpected_ : Size(); }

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
  std::string_view ReceivedBytes() const;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t position_ = 0;

  // A loaded file not read in yet: open, with its size when it was opened.
  int fileFd_ = -1;
  std::string filePath_;
  std::size_t fileExpected_ = 0;

  // A stream receiving into a file: the file (position and size are then the file's; data_ is
  // only the block being received), and a copy of its bytes made when something asked for them
  // in memory.
  TPendingFile* receiving_ = nullptr;
  mutable std::string receivedCopy_;
};
