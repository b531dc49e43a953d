#pragma once

#include <string>

#include "net/memory_stream.h"

// Where one download lands on disk. The data are written as they arrive into a pending file
// beside the file they become (for an encrypted download: the encrypted file it is decrypted
// from), which takes that name only once the request has returned whole; a download that
// fails, or is dropped, leaves nothing under the name. Single and batch downloads save their
// files through this.
class TDownloadFile {
 public:
  // path: the file the data become, already resolved; "" keeps them in memory.
  explicit TDownloadFile(std::string path);
  TDownloadFile(const TDownloadFile&) = delete;
  TDownloadFile& operator=(const TDownloadFile&) = delete;

  const std::string& Path() const { return path_; }
  // What the FTP request writes into.
  TMemoryStream& Sink() { return sink_; }
  // The whole file under its name, with its missing folders made.
  void Save();
  // The pending file removed; nothing is written.
  void Discard() { sink_.DiscardFile(); }

 private:
  std::string path_;
  TMemoryStream sink_;
};
