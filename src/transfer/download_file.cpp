#include "transfer/download_file.h"

#include "platform/files.h"
#include "util/file_names.h"

TDownloadFile::TDownloadFile(std::string path) : path_(std::move(path)) {
  if (!path_.empty()) sink_.ContinueIntoFile(path_);
}

TDownloadFile::~TDownloadFile() {
  if (stamped_ && sink_.Size() > 0) sink_.KeepFile();
}

void TDownloadFile::Save() {
  ForceDirectories(ExtractFilePath(path_));
  sink_.SaveToFile(path_);
  stamped_ = false;
}

void TDownloadFile::Discard() {
  sink_.DiscardFile();
  stamped_ = false;
}

long long TDownloadFile::HeldOf(const std::string& stamp, long long size) {
  const auto held = static_cast<long long>(sink_.Size());
  stamped_ = !stamp.empty() && sink_.ReceivingIntoFile();
  if (stamped_ && held > 0 && held < size && sink_.FileStamp() == stamp) return held;
  // Bytes of another file, or of one that changed since: the file starts afresh, and the
  // stamp goes on before its first byte.
  sink_.Clear();
  sink_.StampFile(stamp);
  return 0;
}

void TDownloadFile::DropHeld() {
  sink_.Clear();
}
