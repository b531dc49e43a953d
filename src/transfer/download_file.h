#pragma once

#include <memory>
#include <string>

#include "net/memory_stream.h"
#include "net/remote_client.h"
#include "platform/pending_file.h"

// Where one download lands on disk. The data are written as they arrive into the pending file
// of the file they become (for an encrypted download: the encrypted file it is decrypted
// from), which takes that name only once the request has returned whole; a download that
// fails leaves nothing under the name, and one that brings no byte creates nothing, not even
// a missing folder. Single and batch downloads save their files through this.
//
// A download that fails after its first bytes keeps its pending file, stamped with what the
// server said of the remote file, and the next download of that file to the same target (in
// this run or a later one) continues it while the remote file is unchanged (see
// TFtpResumable). A file dropped (Discard) or that the server said nothing of is removed.
class TDownloadFile : public TFtpResumable {
 public:
  // path: the file the data become, already resolved; "" keeps them in memory.
  explicit TDownloadFile(std::string path);
  ~TDownloadFile() override;
  TDownloadFile(const TDownloadFile&) = delete;
  TDownloadFile& operator=(const TDownloadFile&) = delete;

  const std::string& Path() const { return path_; }
  // What the request writes into.
  TMemoryStream& Sink() { return sink_; }
  // The whole file under its name, with its missing folders made.
  void Save();
  // The pending file removed; nothing is written.
  void Discard();

  long long HeldOf(const std::string& stamp, long long size) override;
  void DropHeld() override;

 private:
  std::string path_;
  std::unique_ptr<TPendingFile> file_;  // outlives the sink writing into it
  TMemoryStream sink_;
  bool stamped_ = false;  // the pending file says what it is the beginning of
};
